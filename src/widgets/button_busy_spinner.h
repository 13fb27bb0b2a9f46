#pragma once

#include "widgets/busy_spinner.h"

#include <QString>
#include <optional>

class AppButton;

// A small spinner laid over a button while the button's work runs (a dialog's confirm button
// while its server call is in flight): in place of the label, or, given a busy text, where the
// button's leading icon was, beside that text. When to use: the confirm button of a dialog with
// a busy state; the button keeps its size, so the row does not jump.
//
//   auto* spinner = new ButtonBusySpinner(confirm);
//   spinner->setBusy(true, texts.confirm());                    // label hidden, spinner turning
//   spinner->setBusy(true, texts.start(), texts.starting());    // spinner and "Starting..."
class ButtonBusySpinner : public BusySpinner
{
    Q_OBJECT
public:
    explicit ButtonBusySpinner(AppButton* button);

    bool isBusy() const { return _busy; }
    // While busy the button shows the spinner (and `busyLabel` when one is given); otherwise
    // `label` with its own icon.
    void setBusy(bool busy, const QString& label, const QString& busyLabel = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    AppButton* _button;
    bool _busy = false;
    bool _besideText = false;
    // The icon set only to keep the spinner's place, taken away again when the work ends.
    bool _placeholderIcon = false;
};
