#include "widgets/retranslate_hook.h"

#include "core/localization/app_localizations.h"

#include <QEvent>
#include <QWidget>

RetranslateHook::RetranslateHook(QWidget* widget, std::function<void()> retranslate)
    : QObject(widget), _widget(widget), _retranslate(std::move(retranslate))
{
    widget->installEventFilter(this);
}

RetranslateHook* RetranslateHook::install(QWidget* widget, std::function<void()> retranslate)
{
    auto* hook = new RetranslateHook(widget, std::move(retranslate));
    hook->run();
    return hook;
}

void RetranslateHook::run()
{
    _language = AppLocalizations::of(_widget).localeName();
    if (_retranslate)
        _retranslate();
}

bool RetranslateHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _widget) {
        // A widget built outside its window reads the language of no scope; it is right once
        // shown inside one. Later shows cost nothing while the language stays.
        if (event->type() == QEvent::LanguageChange
            || (event->type() == QEvent::Show && AppLocalizations::of(_widget).localeName() != _language))
            run();
    }
    return QObject::eventFilter(watched, event);
}
