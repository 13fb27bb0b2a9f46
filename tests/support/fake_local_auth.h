#pragma once

#include "core/services/app_lock/local_auth_backend.h"
#include "core/services/app_lock/security_service.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>

// Local authentication whose answers the test sets. A held prompt stays open until the test
// calls release() (or the service cancels it).
class FakeLocalAuth : public QObject, public LocalAuthBackend
{
    Q_OBJECT
public:
    bool supported = true;
    bool queryable = false;
    QList<BiometricType> enrolled;
    bool failLists = false;
    // False for an in-window prompt: pauses during and after it are real.
    bool leavesForeground = true;
    bool keepsPasswordPath = false;
    // What an immediate prompt answers; `prompt` replaces it when set.
    bool answer = false;
    std::function<QCoro::Task<bool>(const LocalAuthRequest&)> prompt;
    bool holdPrompts = false;
    // Holds the list of enrolled kinds until releaseLists().
    bool holdLists = false;

    int prompts = 0;
    int cancels = 0;
    LocalAuthRequest lastRequest;
    bool promptOpen = false;

    // Installs a fresh fake into the security service (the process's unless given) and
    // answers it.
    static std::shared_ptr<FakeLocalAuth> install(SecurityService& service = SecurityService::instance())
    {
        auto fake = std::make_shared<FakeLocalAuth>();
        service.setLocalAuth(fake);
        return fake;
    }
    // The service back on the platform's local authentication with no pause recorded, for
    // tests that go through the process's service.
    static void uninstall(SecurityService& service = SecurityService::instance())
    {
        service.setLocalAuth(nullptr);
        service.clearPausedAt();
    }

    // Answers the open prompt; nothing when none is open.
    void release(bool verified)
    {
        if (!promptOpen)
            return;
        promptOpen = false;
        emit released(verified);
    }

    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    QCoro::Task<bool> canCheckBiometrics() override
    {
        if (failLists)
            throw std::runtime_error("biometric query failed");
        co_return queryable;
    }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override
    {
        if (failLists)
            throw std::runtime_error("biometric query failed");
        if (holdLists)
            co_await qCoro(this, &FakeLocalAuth::listsReleased);
        // A copy: co_return of a member moves it out, and the next query would see none.
        co_return QList<BiometricType>(enrolled);
    }
    QCoro::Task<bool> authenticate(LocalAuthRequest request) override
    {
        ++prompts;
        lastRequest = request;
        if (prompt) {
            auto answered = prompt(request);
            co_return co_await std::move(answered);
        }
        if (!holdPrompts)
            co_return answer;
        promptOpen = true;
        const bool verified = co_await qCoro(this, &FakeLocalAuth::released);
        co_return verified;
    }
    bool promptLeavesForeground() const override { return leavesForeground; }
    bool keepsPasswordPathOpen() const override { return keepsPasswordPath; }
    void cancelPrompt() override
    {
        ++cancels;
        release(false);
    }

    void releaseLists() { emit listsReleased(); }

signals:
    void released(bool verified);
    void listsReleased();
};
