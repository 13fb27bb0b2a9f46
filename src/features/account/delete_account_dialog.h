#pragma once

#include "widgets/danger_confirm_dialog.h"

#include <QCoro/QCoroTask>
#include <optional>

class AccountDialogOperations;
class CheckRow;
class QLabel;
class SecretLineEdit;

// Deletes the signed-in user's cloud account after the user has read what that means, ticked
// the agreement and entered the login password. The records on the device stay. A refused
// deletion leaves the user signed in; only the server's confirmation signs the device out. A
// session the server no longer takes ends signed out with the account kept: the dialog says so
// and confirms nothing more.
class DeleteAccountDialog : public DangerConfirmDialog
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;

    explicit DeleteAccountDialog(AccountDialogOperations* operations, QWidget* parent = nullptr);

    // True when the account was deleted, false from Cancel, none from Escape.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, AccountDialogOperations* operations);

    bool isConfirmEnabled() const;

    QCoro::Task<void> handleConfirmDelete();

private:
    void retranslate();
    void refresh() override;
    QString describeFailure(std::exception_ptr failure) const override;
    void closeIfSettled();

    AccountDialogOperations* _operations;

    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QList<QLabel*> _points;
    CheckRow* _agree = nullptr;
    QLabel* _prompt = nullptr;
    SecretLineEdit* _password = nullptr;
    QLabel* _error = nullptr;
    // Whether a deletion was sent from here, and the count of settled deletions before it.
    bool _attempted = false;
    int _settledBefore = 0;
    // The server refused the deletion's session (401): signed out, the account not deleted.
    bool _sessionEnded = false;
};
