#pragma once

#include "widgets/qt_translations_loader.h"

#include <QObject>

// Turns a language change into a redraw of every open window: on each change announced by
// AppLocaleNotifier it brings Qt's own translations in line with the screens' language and
// posts QEvent::LanguageChange to every top-level widget (Qt hands it down to all children,
// where each widget's RetranslateHook calls its retranslate(), which re-reads the texts from
// AppLocalizations::of(this)). A change of the
// system's languages does the same while the user follows the system. The root view owns
// one for the life of the app.
class LanguageChangeBroadcaster : public QObject
{
    Q_OBJECT

public:
    explicit LanguageChangeBroadcaster(QObject* parent = nullptr);

    const QtTranslationsLoader& qtTranslations() const { return qtTranslations_; }

public slots:
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtTranslationsLoader qtTranslations_;
};
