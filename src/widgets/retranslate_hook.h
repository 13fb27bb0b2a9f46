#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Calls a widget's retranslate() on every language change and when it is first shown (or
// shown again after the language changed while it was out of any window), so texts and fonts
// follow the language of the scope the widget is shown in. When to use: every widget that
// sets texts; install it once at the end of the constructor, when the controls exist, instead
// of overriding event(). Installing runs retranslate() once at once.
//
//   RetranslateHook::install(this);   // calls this->retranslate() now and on each change
class RetranslateHook : public QObject
{
    Q_OBJECT
public:
    static RetranslateHook* install(QWidget* widget, std::function<void()> retranslate);
    template <typename W>
    static RetranslateHook* install(W* widget)
    {
        return install(widget, [widget] { widget->retranslate(); });
    }

    // Calls retranslate now and remembers the language it was done in.
    void run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RetranslateHook(QWidget* widget, std::function<void()> retranslate);

    QWidget* _widget;
    std::function<void()> _retranslate;
    // The language the texts were last set in; empty before the first run.
    QString _language;
};
