#pragma once

#include "core/services/platform/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppLockState;
class AppLockView;
class OverlayHost;
class OverlayLayer;
class SecurityService;

// The app lock around the navigator. It locks at start when the lock is on, when the app is
// paused or hidden with a timeout of 0, and on a return after the timeout; it unlocks through
// the security service's prompt. While locked, the lock view is an above-all layer of the
// window's overlay host with an opaque background, and everything beneath it (the guarded
// child and any open dialog or palette) is hidden: not painted, out of reach of pointer,
// keys and shortcuts, and invisible to accessibility; tickers rest (AppLockState). Only
// verification prompts stay above it, also one opened before the lock engaged, and a prompt
// of another part of the app that verifies the user while locked unlocks as the lock's own
// does: the lock never leaves the user without a visible way in. After a recorded pause the
// foreground hook runs once, as soon as the app is back and unlocked.
class AuthGuard : public QWidget
{
    Q_OBJECT
public:
    using ForegroundHook = std::function<QCoro::Task<void>()>;

    // Observes `lifecycle` (none: no pause ever locks) and tells `lockState` whether it covers
    // the window. Takes the child. The lock setting is read at once, so a locked start never
    // shows the child.
    AuthGuard(QWidget* child, SecurityService& security, AppLockState& lockState, AppLifecycle* lifecycle,
              ForegroundHook hook = {}, QWidget* parent = nullptr);
    ~AuthGuard() override;

    QWidget* child() const { return _child; }
    // None while there is no session.
    void setForegroundHook(ForegroundHook hook);
    bool hasForegroundHook() const { return static_cast<bool>(_hook); }

    // The guard around `widget`: an ancestor, or the guard of the overlay host the widget's
    // layer opened in (dialogs and sheets are siblings of the guard, not its children).
    static AuthGuard* of(const QWidget* widget);

    // Locks at once and starts the prompt.
    void lock();
    // Reads the language and the verification method's name again (after the lock switch
    // changed or local data was cleared); does not lock or unlock.
    QCoro::Task<void> refreshBiometricSettings();

    bool isLocked() const { return _isLocked; }
    bool isAuthenticating() const { return _isAuthenticating; }
    bool isZh() const { return _isZh; }
    QString biometricName() const { return _biometricName; }
    // The error box's text in the lock's language: the retry text after a refusal, the error
    // after a failure; none before an attempt and while one runs.
    std::optional<QString> errorText() const;
    AppLockView* lockView() const;

signals:
    void lockedChanged(bool locked);
    // The foreground hook was started (once per recorded pause, after the unlock).
    void foregroundHookStarted();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLifecycleChanged(AppLifecycle::State state);
    QCoro::Task<void> _initialCheck();
    QCoro::Task<void> _checkResumeLock();
    QCoro::Task<void> _triggerUnlock();
    QCoro::Task<void> onLanguageMaybeChanged();
    void _runPendingForegroundSync();
    static QCoro::Task<void> runHook(ForegroundHook hook);
    void engageLock();
    void unlockVerified();
    void onPromptEndedElsewhere(bool verified);
    void setLocked(bool locked);
    // Shows or removes the lock layer and hides or restores what lies beneath.
    void applyLock();
    void updateLockView();
    void hideBeneath();
    void restoreBeneath();
    bool appIsZh() const;

    SecurityService& _securityService;
    AppLockState& _lockState;
    QPointer<QWidget> _child;
    ForegroundHook _hook;
    bool _isLocked = false;
    bool _isAuthenticating = false;
    bool _wasPaused = false;
    bool _pendingForegroundSync = false;
    // A prompt was asked for before the lock view was up.
    bool _unlockWhenShown = false;
    bool _isZh = true;
    QString _biometricName;
    // The last attempt's failure: empty for a refusal, else the error's own text.
    std::optional<QString> _failure;

    QPointer<OverlayHost> _host;
    QPointer<OverlayLayer> _lockLayer;
    QPointer<AppLockView> _lockView;
    // Layers the lock hid, shown again on unlock.
    QList<QPointer<QWidget>> _hiddenBeneath;
    QMetaObject::Connection _layersConnection;
};
