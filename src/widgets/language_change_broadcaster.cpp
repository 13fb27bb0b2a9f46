#include "widgets/language_change_broadcaster.h"

#include "core/localization/app_locale_notifier.h"
#include "core/localization/app_locale_state.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

LanguageChangeBroadcaster::LanguageChangeBroadcaster(QObject* parent)
    : QObject(parent)
{
    qtTranslations_.apply(AppLocaleState::uiIsZh());
    connect(AppLocaleNotifier::instance(), &AppLocaleNotifier::localeChanged, this, &LanguageChangeBroadcaster::apply);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool LanguageChangeBroadcaster::eventFilter(QObject* watched, QEvent* event)
{
    // The system's languages changed; the screens follow them unless the user chose one.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange && !AppLocaleState::overrideLocale())
        apply();
    return QObject::eventFilter(watched, event);
}

void LanguageChangeBroadcaster::apply()
{
    qtTranslations_.apply(AppLocaleState::uiIsZh());
    // Posted, not sent: every window redraws once in the next pass of the event loop, and
    // Qt folds repeated LanguageChange events for one widget into one.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        QCoreApplication::postEvent(window, new QEvent(QEvent::LanguageChange));
}
