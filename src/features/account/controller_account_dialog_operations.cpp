/*
 * Serves the account dialogs by passing each question or request straight to the session
 * controller it was built with, keeping no account state of its own beside the sign-in operations
 * it lends out for SMS codes.
 */
#include "features/account/controller_account_dialog_operations.h"

#include "features/session/session_controller.h"

ControllerAccountDialogOperations::ControllerAccountDialogOperations(SessionController& session)
    : _session(session), _signIn(session)
{
}

QString ControllerAccountDialogOperations::phone() const
{
    // Signed out and signed in without a phone number both give an empty string, so a caller
    // cannot tell them apart from this value.
    const std::optional<AuthUser>& user = _session.user();
    return user && user->phone ? *user->phone : QString();
}

bool ControllerAccountDialogOperations::isOffline() const
{
    return _session.isOffline();
}

AccountDialogOperations::LocalDataCounts ControllerAccountDialogOperations::localDataCounts() const
{
    // What clearing destroys: every row, whichever account's key seals it.
    const SessionController::HeldRecordCounts held = _session.heldRecordCounts();
    LocalDataCounts counts;
    // With 12 rows held, 3 of them archived, the dialog gets records 12 and archived 3: archived
    // rows are passed on as reported, not subtracted from the total.
    counts.records = held.total;
    counts.archived = held.archived;
    counts.sealed = held.sealed;
    counts.passkeys = held.passkeys;
    return counts;
}

QCoro::Task<void> ControllerAccountDialogOperations::changePassword(QString newPassword,
                                                                    std::optional<QString> oldPassword,
                                                                    std::optional<QString> smsCode)
{
    return _session.changePassword(std::move(newPassword), std::move(oldPassword), std::move(smsCode));
}

QCoro::Task<void> ControllerAccountDialogOperations::clearLocalData()
{
    return _session.clearLocalData();
}

QCoro::Task<void> ControllerAccountDialogOperations::deleteAccount(QString password)
{
    return _session.deleteAccount(std::move(password));
}

int ControllerAccountDialogOperations::deletionsSettled() const
{
    return _session.deletionsSettled();
}

void ControllerAccountDialogOperations::onSessionChanged(QObject* receiver, std::function<void()> callback)
{
    // The receiver is the connection's context: when it is destroyed Qt drops the connection, so a
    // callback that captures a dialog does not run after that dialog.
    QObject::connect(&_session, &SessionController::changed, receiver, std::move(callback));
}
