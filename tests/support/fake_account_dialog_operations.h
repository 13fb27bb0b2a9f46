#pragma once

#include "features/account/account_dialog_operations.h"
#include "support/fake_sign_in_operations.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>

// The account dialogs' operations without a session: records each call and answers what the
// test set. A held call waits until the test releases it.
class FakeAccountDialogOperations : public AccountDialogOperations
{
public:
    struct PasswordChange
    {
        QString newPassword;
        std::optional<QString> oldPassword;
        std::optional<QString> smsCode;
    };

    QString phoneNumber;
    bool offline = false;
    LocalDataCounts counts;
    // Thrown by the next change, clear or deletion.
    std::function<void()> failure;
    bool hold = false;
    FakeSignInOperations sms;

    QList<PasswordChange> changes;
    int clears = 0;
    QStringList deletions;

    QString phone() const override { return phoneNumber; }
    bool isOffline() const override { return offline; }
    LocalDataCounts localDataCounts() const override { return counts; }

    QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword,
                                     std::optional<QString> smsCode) override
    {
        changes.append({newPassword, oldPassword, smsCode});
        co_await finish();
    }
    SignInOperations* smsOperations() override { return &sms; }
    QCoro::Task<void> clearLocalData() override
    {
        ++clears;
        co_await finish();
    }
    QCoro::Task<void> deleteAccount(QString password) override
    {
        deletions << password;
        co_await finish();
    }
    int deletionsSettled() const override { return settled; }
    void onSessionChanged(QObject* receiver, std::function<void()> callback) override
    {
        sessionChanged = [receiver = QPointer<QObject>(receiver), callback = std::move(callback)] {
            if (receiver)
                callback();
        };
    }

    // A deletion found done later, as the session tells it.
    int settled = 0;
    std::function<void()> sessionChanged;
    void settleDeletion()
    {
        ++settled;
        if (sessionChanged)
            sessionChanged();
    }

private:
    QCoro::Task<void> finish()
    {
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failure)
            failure();
    }
};
