#pragma once

#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class AppButton;
class ButtonBusySpinner;
class QLabel;
class QVBoxLayout;

// A dialog that asks the user to confirm an action that cannot be undone (clearing data,
// deleting the account, switching encryption off): its own content in a scrolling column, then
// Cancel and a red confirm button that turns a spinner while the action runs. A failure stays
// in the dialog as its error text; success closes it with true. When to use: the base of every
// such dialog; the subclass adds its content to column(), sets the confirm label in refresh()
// and starts the action with runConfirmed().
//
//   class WipeDialog : public DangerConfirmDialog { ... };
//   WipeDialog::WipeDialog() : DangerConfirmDialog(QStringLiteral("wipe"), 400) { column()->addWidget(...); }
class DangerConfirmDialog : public DialogCard
{
    Q_OBJECT
public:
    bool isBusy() const { return _busy; }
    std::optional<QString> errorText() const { return _errorText; }

    struct ShowOptions
    {
        QString layerName;
        int maxWidth = 400;
        // Neither a tap outside nor Escape while the action runs closes it.
        bool guarded = false;
        // Takes the keyboard focus once shown.
        QWidget* focus = nullptr;
    };
    // True when the action ran, false from Cancel (or the subclass's own answer), none when it
    // was dismissed.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, DangerConfirmDialog* dialog, ShowOptions options);

protected:
    // `name` names the dialog `<name>_dialog` and its buttons `<name>_cancel` and
    // `<name>_confirm`.
    DangerConfirmDialog(const QString& name, int maxWidth, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return _column; }
    AppButton* cancelButton() const { return _cancelButton; }
    AppButton* confirmButton() const { return _confirmButton; }
    // A round danger sign and a bold centred title at the top of the column, for a dialog
    // without a header.
    QLabel* addHeading(AppIcon icon, const QString& titleName);

    void setErrorText(std::optional<QString> text) { _errorText = std::move(text); }
    // The cancel label and both buttons' fonts, in the dialog's language.
    void retranslateButtons();
    // Cancel is usable while idle; the confirm button as given, showing `confirmLabel` or the
    // spinner while busy.
    void refreshButtons(bool confirmEnabled, const QString& confirmLabel);
    virtual void refresh() = 0;
    // The text a failure of the action shows.
    virtual QString describeFailure(std::exception_ptr failure) const;
    // Closes the dialog with `value`.
    virtual void closeWith(bool value);

    // Runs `action` with the dialog busy. A failure leaves the dialog idle with its text; after
    // success the dialog closes with true. Gives the host it was shown in after success (for a
    // toast), else null; the dialog may be gone when it returns.
    QCoro::Task<QPointer<QWidget>> runConfirmed(std::function<QCoro::Task<void>()> action);

private:
    bool _busy = false;
    std::optional<QString> _errorText;
    QVBoxLayout* _column;
    AppButton* _cancelButton;
    AppButton* _confirmButton;
    ButtonBusySpinner* _confirmSpinner;
};
