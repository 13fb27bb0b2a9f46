#pragma once

#include "features/backup/backup_dialog_configs.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class ButtonBusySpinner;
class DialogCard;
class ImportStrategyChoice;
class InlineMessage;
class QLabel;
class SecretLineEdit;

// Asks for the password of a backup this device could not open, and merge or overwrite.
// Any non-empty password is taken when no check is given. With a check, the file is opened
// while the dialog is open (the confirm button turning a spinner meanwhile): a password that
// does not open it leaves the dialog open with the reason, the field emptied and focused, so
// the user tries again without picking the file anew.
class ImportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    // Tries the typed answer on the chosen file; the reason to show when the password did not
    // open it, none to close the dialog with the answer.
    using PasswordCheck = std::function<QCoro::Task<std::optional<QString>>(ImportConfig)>;

    static QCoro::Task<std::optional<ImportConfig>> show(QWidget* context, PasswordCheck check = {});

    explicit ImportPasswordDialog(PasswordCheck check = {}, QWidget* parent = nullptr);
    void retranslate();

private:
    QCoro::Task<void> submit();
    void setChecking(bool checking);

    PasswordCheck _check;
    bool _checking = false;

    DialogCard* _card;
    ImportStrategyChoice* _strategy;
    QLabel* _passwordLabel;
    SecretLineEdit* _passwordEdit;
    InlineMessage* _passwordError;
    AppButton* _cancel;
    AppButton* _primary;
    ButtonBusySpinner* _spinner;
};
