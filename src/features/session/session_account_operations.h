#pragma once

#include "features/session/session_controller.h"

// The session's sign-in and account operations: password and SMS sign-in, password reset,
// the hand-over of the local records to the account that has just signed in, log-out,
// clearing local data and deleting the account.
class SessionAccountOperations
{
public:
    using ConfirmSwitch = SessionController::ConfirmSwitch;

    explicit SessionAccountOperations(SessionController& session);

    QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch);
    QCoro::Task<void> loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch);
    // A reset signs the user in; another account than the last synchronised one is asked about.
    QCoro::Task<void> resetPassword(QString code, QString newPassword, QString phone, ConfirmSwitch confirmSwitch);
    // Runs inside the caller's busy wrapper; sends no notification itself.
    QCoro::Task<void> handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch);
    // Signs out locally even when the server cannot be reached; the records stay.
    QCoro::Task<void> logout();
    QCoro::Task<void> clearLocalData();
    // A refused deletion leaves the session as it was: user, token and event stream.
    QCoro::Task<void> deleteAccount(QString password);

private:
    // Sign-in through `signIn`, then the hand-over; identifier is what the form prefills.
    QCoro::Task<void> signInAndHandOver(QString identifier, std::function<QCoro::Task<AuthUser>()> signIn,
                                        ConfirmSwitch confirmSwitch);
    // Pieces of the sign-out that log-out and account deletion share.
    QCoro::Task<void> leaveServerSession();
    QCoro::Task<void> dropSignedInState();
    QCoro::Task<void> finishSignOut(bool wasVaultEncrypted);
    // Empties the sign-in prefill and forgets whose data the store holds.
    QCoro::Task<void> forgetLastAccount();

    SessionController& _session;
};
