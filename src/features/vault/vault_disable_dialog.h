#pragma once

#include "widgets/danger_confirm_dialog.h"

#include <QCoro/QCoroTask>
#include <optional>

class AppButton;
class InlineMessage;
class QLabel;
class SecretLineEdit;
class VaultEncryptionOperations;

// Switches end-to-end encryption of the vault off again, proven with the master password or,
// after the mode link, with the recovery key. The session decrypts every record and stores it
// on the server in the ordinary form.
class VaultDisableDialog : public DangerConfirmDialog
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;

    explicit VaultDisableDialog(VaultEncryptionOperations* operations, QWidget* parent = nullptr);

    // True after a successful disable, false after Cancel or the close button, none after a
    // tap outside or Escape.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, VaultEncryptionOperations* operations);

    bool isRecoveryMode() const { return _recoveryMode; }

    // The link: switches the mode, clears the error and empties the field.
    void toggleMode();
    QCoro::Task<void> handleConfirmDisable();

    // The failure's text with every "ApiException:" and then "Exception:" removed, trimmed.
    static QString failureText(std::exception_ptr failure);

protected:
    QString describeFailure(std::exception_ptr failure) const override;
    // Hidden when it was shown outside a layer.
    void closeWith(bool value) override;

private:
    void retranslate();
    void refresh() override;

    VaultEncryptionOperations* _operations;
    bool _recoveryMode = false;

    InlineMessage* _warning = nullptr;
    QLabel* _fieldLabel = nullptr;
    SecretLineEdit* _field = nullptr;
    AppButton* _modeLink = nullptr;
    InlineMessage* _error = nullptr;
};
