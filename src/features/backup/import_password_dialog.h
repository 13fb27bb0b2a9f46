#pragma once

#include "features/backup/backup_dialog_configs.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class ImportStrategyChoice;
class InlineMessage;
class QLabel;
class SecretLineEdit;

// Asks for the password of a backup this device could not open, and merge or overwrite.
// Any non-empty password is taken; a wrong one shows only when decrypting.
class ImportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<ImportConfig>> show(QWidget* context);

    explicit ImportPasswordDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    void submit();

    DialogCard* _card;
    ImportStrategyChoice* _strategy;
    QLabel* _passwordLabel;
    SecretLineEdit* _passwordEdit;
    InlineMessage* _passwordError;
    AppButton* _cancel;
    AppButton* _primary;
};
