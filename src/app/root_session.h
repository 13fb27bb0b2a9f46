#pragma once

#include <QCoro/QCoroTask>

class QWidget;
class SessionController;
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// What the root view needs of the running session: the facts that choose its first page,
// the pages of the two routes, the offline choice of the sign-in page, and the work to do on
// each return to the foreground. It announces every visible change with changed().
class RootSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    virtual int recordCount() const = 0;
    virtual bool hasEnteredOfflineMode() const = 0;
    virtual void enterOfflineMode() = 0;

    // The user's theme choice: dark or light, none to follow the system.
    virtual std::optional<bool> prefersDarkTheme() const { return std::nullopt; }

    // The session controller the pages work on; none for a session without one.
    virtual SessionController* sessionController() const { return nullptr; }

    // The page of each route, made anew at every change of route; the root view owns it.
    virtual QWidget* buildHomePage() = 0;
    virtual QWidget* buildSignInPage() = 0;

    // Called at every rebuild of the first page (launch statistics follow the sign-in).
    virtual void notifyAuthChanged() {}
    // Launch report and event stream without waiting, then the resume sync.
    virtual QCoro::Task<void> onForeground() = 0;

    // The home screen shows when somebody is signed in, records exist or offline use was
    // chosen; otherwise the sign-in screen.
    bool showsHome() const { return isSignedIn() || recordCount() > 0 || hasEnteredOfflineMode(); }

signals:
    void changed();
};

// Starts the session (the bootstrap); a failure leaves the root view on its error page.
using RootSessionStarter = std::function<QCoro::Task<std::shared_ptr<RootSession>>()>;
