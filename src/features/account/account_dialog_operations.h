#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class SignInOperations;

// The session operations behind the account dialogs: changing the login password, clearing
// the data this device holds and deleting the cloud account. The session controller provides
// them; failures arrive as exceptions (ApiException for the server's own messages).
class AccountDialogOperations
{
public:
    struct LocalDataCounts
    {
        // Every record the device holds, archived ones and sealed ones included.
        int records = 0;
        int archived = 0;
        // Passkeys held by the records that open here.
        int passkeys = 0;
        // Records under an account's end-to-end key that this device cannot open now.
        int sealed = 0;
    };

    virtual ~AccountDialogOperations() = default;

    // The signed-in user's phone number; empty when signed out or the account has none.
    virtual QString phone() const = 0;
    virtual bool isOffline() const = 0;
    virtual LocalDataCounts localDataCounts() const = 0;

    // Old password and SMS code go along only when given; the session stays signed in.
    virtual QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword,
                                             std::optional<QString> smsCode) = 0;
    // What the SMS code request of the change-password dialog runs on; owned by this object.
    virtual SignInOperations* smsOperations() = 0;
    virtual QCoro::Task<void> clearLocalData() = 0;
    // The password as typed.
    virtual QCoro::Task<void> deleteAccount(QString password) = 0;
    // Moves on each time a deletion whose answer was lost is found done later (the server then
    // refuses the session); the callback runs whenever the session changes, until the receiver
    // is gone.
    virtual int deletionsSettled() const { return 0; }
    virtual void onSessionChanged(QObject* receiver, std::function<void()> callback)
    {
        Q_UNUSED(receiver);
        Q_UNUSED(callback);
    }
};
