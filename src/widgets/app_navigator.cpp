#include "widgets/app_navigator.h"

#include <QApplication>

namespace {
constexpr const char* keptPageProperty = "qd_navigator_kept_page";
constexpr const char* returnFocusProperty = "qd_navigator_return_focus";

bool isKept(const QWidget* page)
{
    return page->property(keptPageProperty).toBool();
}

// The first control of `page` that Tab reaches, or null.
QWidget* firstStop(QWidget* page)
{
    for (QWidget* w = page->nextInFocusChain(); w && w != page && page->isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page) && !w->focusProxy())
            return w;
    }
    return nullptr;
}
} // namespace

AppNavigator::AppNavigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("app_navigator"));
}

void AppNavigator::removePage(QWidget* page)
{
    removeWidget(page);
    page->hide();
    // Later: the page may be the one whose button asked for the change.
    if (!isKept(page))
        page->deleteLater();
}

void AppNavigator::setRoot(QWidget* page)
{
    while (count() > 0)
        removePage(widget(count() - 1));
    // The kept pages belonged to the first page that goes.
    for (QWidget* kept : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (kept != page && isKept(kept) && !isOpen(kept))
            kept->deleteLater();
    }
    addWidget(page);
    setCurrentWidget(page);
    emit pagesChanged();
}

void AppNavigator::push(QWidget* page)
{
    // The control that opened the page gets the focus back when it closes.
    if (QWidget* below = top(); below) {
        QWidget* focus = QApplication::focusWidget();
        below->setProperty(
            returnFocusProperty,
            QVariant::fromValue(QPointer<QObject>(focus && below->isAncestorOf(focus) ? focus : nullptr)));
    }
    addWidget(page);
    setCurrentWidget(page);
    // A page may put the focus where it wants it (a form into its first field); one that
    // keeps it itself starts on its first control, not as a whole with a ring round it.
    page->setFocus();
    if (QWidget* focus = page->focusWidget(); !focus || focus == page) {
        if (QWidget* first = firstStop(page))
            first->setFocus(Qt::TabFocusReason);
    }
    emit pagesChanged();
}

bool AppNavigator::pop()
{
    if (count() <= 1)
        return false;
    removePage(widget(count() - 1));
    setCurrentIndex(count() - 1);
    restoreFocus();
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
        restoreFocus();
        emit pagesChanged();
    }
}

void AppNavigator::restoreFocus()
{
    QWidget* page = top();
    if (!page)
        return;
    const auto kept = page->property(returnFocusProperty).value<QPointer<QObject>>();
    auto* control = qobject_cast<QWidget*>(kept.data());
    if (control && page->isAncestorOf(control) && control->isEnabled() && control->isVisibleTo(page))
        control->setFocus(Qt::OtherFocusReason);
}

QWidget* AppNavigator::root() const
{
    return count() > 0 ? widget(0) : nullptr;
}

QWidget* AppNavigator::top() const
{
    return count() > 0 ? widget(count() - 1) : nullptr;
}

bool AppNavigator::isOpen(const QWidget* page) const
{
    return page && indexOf(const_cast<QWidget*>(page)) >= 0;
}

void AppNavigator::keepWhenClosed(QWidget* page, bool keep)
{
    page->setProperty(keptPageProperty, keep);
}

AppNavigator* AppNavigator::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<AppNavigator*>(const_cast<QWidget*>(w)))
            return navigator;
    }
    return nullptr;
}
