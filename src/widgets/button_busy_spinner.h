#pragma once

#include "widgets/busy_spinner.h"

#include <QString>

class AppButton;

// A small spinner laid over a button in place of its label while the button's work runs (a
// dialog's confirm button while its server call is in flight). When to use: the confirm
// button of a dialog with a busy state; the button keeps its size, so the row does not jump.
//
//   auto* spinner = new ButtonBusySpinner(confirm);
//   spinner->setBusy(true, texts.confirm());   // label hidden, spinner turning
class ButtonBusySpinner : public BusySpinner
{
    Q_OBJECT
public:
    explicit ButtonBusySpinner(AppButton* button);

    bool isBusy() const { return _busy; }
    // While busy the button shows only the spinner; otherwise `label`.
    void setBusy(bool busy, const QString& label);

private:
    AppButton* _button;
    bool _busy = false;
};
