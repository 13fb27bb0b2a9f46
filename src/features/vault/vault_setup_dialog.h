#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <optional>

class AppButton;
class ButtonBusySpinner;
class CheckRow;
class ClipboardGuardService;
class InlineMessage;
class QLabel;
class SecretLineEdit;
class VaultEncryptionOperations;

// Turns on end-to-end encryption of the signed-in user's vault in two steps: a master password
// chosen and confirmed, then the recovery key the session made, shown until the user ticks
// that it is backed up. Not dismissible: once the vault is sealed the key must be seen. The key
// lives only in this dialog and leaves it only through the sensitive clipboard.
class VaultSetupDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 440;
    static constexpr int minPasswordLength = 8;

    // `clipboard` takes the recovery key as a sensitive copy.
    VaultSetupDialog(VaultEncryptionOperations* operations, ClipboardGuardService& clipboard, QWidget* parent = nullptr);
    ~VaultSetupDialog() override;

    // True once step 2 is finished, false from Cancel in step 1, none when closed otherwise.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, VaultEncryptionOperations* operations,
                                                 ClipboardGuardService& clipboard);

    int step() const { return _step; }
    bool isBusy() const { return _busy; }
    std::optional<QString> errorText() const { return _errorText; }

    QCoro::Task<void> handleStep1Submit();
    QCoro::Task<void> handleCopyRecoveryKey();
    void handleFinish();

protected:
    // Ctrl+C in step 2 copies the key through the sensitive clipboard, never the plain one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void retranslate();
    void refresh();
    void closeWith(bool value);

    VaultEncryptionOperations* _operations;
    ClipboardGuardService& _clipboard;
    int _step = 1;
    bool _busy = false;
    bool _backedUp = false;
    std::optional<QString> _errorText;
    std::optional<QString> _recoveryKey;

    QWidget* _step1 = nullptr;
    InlineMessage* _info = nullptr;
    QLabel* _passwordLabel = nullptr;
    SecretLineEdit* _passwordField = nullptr;
    QLabel* _confirmLabel = nullptr;
    SecretLineEdit* _confirmField = nullptr;
    QLabel* _error = nullptr;
    AppButton* _cancelButton = nullptr;
    AppButton* _nextButton = nullptr;
    ButtonBusySpinner* _nextSpinner = nullptr;

    QWidget* _step2 = nullptr;
    QLabel* _keyLabel = nullptr;
    AppButton* _copyButton = nullptr;
    InlineMessage* _warning = nullptr;
    CheckRow* _backedUpRow = nullptr;
    AppButton* _finishButton = nullptr;
};
