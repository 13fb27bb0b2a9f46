#pragma once

#include "features/backup/backup_dialog_configs.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class InlineMessage;
class OptionTile;
class QLabel;
class SecretLineEdit;

// Chooses between a device-bound backup and one protected by a password the user types
// twice. The fields are checked only when the main button is pressed.
class ExportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    // None when cancelled or dismissed.
    static QCoro::Task<std::optional<ExportConfig>> show(QWidget* context);

    explicit ExportPasswordDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    void refreshChoice();
    void submit();

    DialogCard* _card;
    QLabel* _choose;
    OptionTile* _device;
    OptionTile* _password;
    QWidget* _fields;
    QLabel* _passwordLabel;
    SecretLineEdit* _passwordEdit;
    InlineMessage* _passwordError;
    QLabel* _confirmLabel;
    SecretLineEdit* _confirmEdit;
    InlineMessage* _confirmError;
    AppButton* _cancel;
    AppButton* _primary;
};
