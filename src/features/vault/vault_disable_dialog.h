#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <optional>

class AppButton;
class ButtonBusySpinner;
class InlineMessage;
class QLabel;
class SecretLineEdit;
class VaultEncryptionOperations;

// Switches end-to-end encryption of the vault off again, proven with the master password or,
// after the mode link, with the recovery key. The session decrypts every record and stores it
// on the server in the ordinary form.
class VaultDisableDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;

    explicit VaultDisableDialog(VaultEncryptionOperations* operations, QWidget* parent = nullptr);

    // True after a successful disable, false after Cancel or the close button, none after a
    // tap outside or Escape.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, VaultEncryptionOperations* operations);

    bool isRecoveryMode() const { return _recoveryMode; }
    bool isBusy() const { return _busy; }
    std::optional<QString> errorText() const { return _errorText; }

    // The link: switches the mode, clears the error and empties the field.
    void toggleMode();
    QCoro::Task<void> handleConfirmDisable();

    // The failure's text with every "ApiException:" and then "Exception:" removed, trimmed.
    static QString failureText(std::exception_ptr failure);

private:
    void retranslate();
    void refresh();
    void closeWith(bool value);

    VaultEncryptionOperations* _operations;
    bool _recoveryMode = false;
    bool _busy = false;
    std::optional<QString> _errorText;

    InlineMessage* _warning = nullptr;
    QLabel* _fieldLabel = nullptr;
    SecretLineEdit* _field = nullptr;
    AppButton* _modeLink = nullptr;
    InlineMessage* _error = nullptr;
    AppButton* _cancelButton = nullptr;
    AppButton* _confirmButton = nullptr;
    ButtonBusySpinner* _confirmSpinner = nullptr;
};
