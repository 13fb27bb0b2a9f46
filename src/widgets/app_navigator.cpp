#include "widgets/app_navigator.h"

AppNavigator::AppNavigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("app_navigator"));
}

void AppNavigator::removePage(QWidget* page)
{
    removeWidget(page);
    // Later: the page may be the one whose button asked for the change.
    page->hide();
    page->deleteLater();
}

void AppNavigator::setRoot(QWidget* page)
{
    while (count() > 0)
        removePage(widget(count() - 1));
    addWidget(page);
    setCurrentWidget(page);
    emit pagesChanged();
}

void AppNavigator::push(QWidget* page)
{
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    emit pagesChanged();
}

bool AppNavigator::pop()
{
    if (count() <= 1)
        return false;
    removePage(widget(count() - 1));
    setCurrentIndex(count() - 1);
    emit pagesChanged();
    return true;
}

void AppNavigator::popToRoot()
{
    bool changed = false;
    while (count() > 1) {
        removePage(widget(count() - 1));
        changed = true;
    }
    if (changed) {
        setCurrentIndex(0);
        emit pagesChanged();
    }
}

QWidget* AppNavigator::root() const
{
    return count() > 0 ? widget(0) : nullptr;
}

QWidget* AppNavigator::top() const
{
    return count() > 0 ? widget(count() - 1) : nullptr;
}

AppNavigator* AppNavigator::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<AppNavigator*>(const_cast<QWidget*>(w)))
            return navigator;
    }
    return nullptr;
}
