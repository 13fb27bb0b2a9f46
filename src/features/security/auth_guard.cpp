#include "features/security/auth_guard.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/security_service.h"
#include "features/security/app_lock_view.h"
#include "widgets/focus_ring.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QDebug>

namespace {
// The lock speaks its own language setting, which may differ from the screens'.
AppLocalizations lockTexts(bool isZh)
{
    return AppLocalizations(isZh ? QStringLiteral("zh") : QStringLiteral("en"));
}
} // namespace
#include <QVBoxLayout>
#include <utility>

AuthGuard::AuthGuard(QWidget* child, SecurityService& security, AppLockState& lockState, AppLifecycle* lifecycle,
                     ForegroundHook hook, QWidget* parent)
    : QWidget(parent)
    , _securityService(security)
    , _lockState(lockState)
    , _child(child ? child : new QWidget)
    , _hook(std::move(hook))
{
    setObjectName(QStringLiteral("auth_guard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy = _child->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    _child->setSizePolicy(policy);
    layout->addWidget(_child);

    // Read synchronously, so with the lock on not even the first frame shows the child.
    _isZh = _securityService.isChineseLocaleSync();
    _isLocked = _securityService.isBiometricEnabledSync();
    if (_isLocked) {
        _child->hide();
        _lockState.setLocked(true);
    }

    if (lifecycle)
        connect(lifecycle, &AppLifecycle::stateChanged, this, &AuthGuard::onLifecycleChanged);
    // A prompt started elsewhere (settings, key manager) shows as "verifying" here too.
    connect(&_securityService, &SecurityService::authenticatingChanged, this, [this] { updateLockView(); });
    connect(&_securityService, &SecurityService::authenticationEnded, this, &AuthGuard::onPromptEndedElsewhere);
    // Follows the screens' language once shown, and every change of it after.
    RetranslateHook::install(this, [this] { onLanguageMaybeChanged(); });
    _initialCheck();
}

AuthGuard::~AuthGuard()
{
    if (_lockLayer)
        _lockLayer->finish();
    if (_isLocked)
        _lockState.setLocked(false);
}

std::optional<QString> AuthGuard::errorText() const
{
    if (!_failure)
        return std::nullopt;
    const AppLocalizations texts = lockTexts(_isZh);
    return _failure->isEmpty() ? texts.appLockRetry() : texts.appLockError(*_failure);
}

AppLockView* AuthGuard::lockView() const
{
    return _lockView;
}

void AuthGuard::setForegroundHook(ForegroundHook hook)
{
    _hook = std::move(hook);
}

AuthGuard* AuthGuard::of(const QWidget* widget)
{
    const QWidget* below = nullptr;
    for (const QWidget* current = widget; current; below = current, current = current->parentWidget()) {
        if (auto* guard = qobject_cast<AuthGuard*>(const_cast<QWidget*>(current)))
            return guard;
        // Layers open beside the host's page, so from a layer the guard is inside that page.
        const auto* host = qobject_cast<const OverlayHost*>(current);
        if (!host || !below || below == host->content())
            continue;
        if (QWidget* page = host->content()) {
            if (auto* guard = qobject_cast<AuthGuard*>(page))
                return guard;
            if (auto* guard = page->findChild<AuthGuard*>())
                return guard;
        }
    }
    return nullptr;
}

// ---- Start and language ----

QCoro::Task<void> AuthGuard::_initialCheck()
{
    QPointer<AuthGuard> self(this);
    auto enabledRead = _securityService.isBiometricEnabled();
    const bool enabled = co_await std::move(enabledRead);
    if (!self)
        co_return;
    auto settingsRead = refreshBiometricSettings();
    co_await std::move(settingsRead);
    if (!self)
        co_return;
    if (enabled)
        _failure.reset();
    setLocked(enabled);
    if (enabled)
        _triggerUnlock();
}

QCoro::Task<void> AuthGuard::refreshBiometricSettings()
{
    QPointer<AuthGuard> self(this);
    auto localeRead = _securityService.isChineseLocale();
    const bool zh = co_await std::move(localeRead);
    if (!self)
        co_return;
    auto nameRead = _securityService.getBiometricDisplayName(zh);
    const QString name = co_await std::move(nameRead);
    if (!self)
        co_return;
    _isZh = zh;
    _biometricName = name;
    updateLockView();
}

bool AuthGuard::appIsZh() const
{
    return AppLocalizations::of(this).localeName().startsWith(QLatin1String("zh"));
}

QCoro::Task<void> AuthGuard::onLanguageMaybeChanged()
{
    // Not yet in the window: there is no screen language to follow.
    if (!parentWidget())
        co_return;
    const bool zh = appIsZh();
    if (zh == _isZh)
        co_return;
    QPointer<AuthGuard> self(this);
    auto nameRead = _securityService.getBiometricDisplayName(zh);
    const QString name = co_await std::move(nameRead);
    if (!self)
        co_return;
    _isZh = zh;
    _biometricName = name;
    updateLockView();
}

void AuthGuard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyLock();
}

void AuthGuard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without an overlay host the lock view is a child covering the guard.
    if (_lockView && !_lockLayer)
        _lockView->setGeometry(rect());
}

bool AuthGuard::eventFilter(QObject* watched, QEvent* event)
{
    // A notice added to the host while locked shows itself after it was added: hide it then.
    // The host is the only object this filter is installed on, so watched is never compared
    // with _host (reading it while the host is destroyed would cast a dying object).
    if (event->type() == QEvent::ChildAdded && _isLocked)
        QMetaObject::invokeMethod(this, &AuthGuard::hideBeneath, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// ---- Lifecycle ----

void AuthGuard::onLifecycleChanged(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::paused || state == AppLifecycle::State::hidden) {
        if (!_securityService.recordAppPaused())
            return;
        _wasPaused = true;
        // With a timeout of 0 the window is covered while it is away; the prompt comes on return.
        if (!_isLocked && _securityService.isBiometricEnabledSync() && _securityService.getAutoLockTimeoutSecondsSync() <= 0)
            engageLock();
        return;
    }
    if (state != AppLifecycle::State::resumed)
        return;
    if (_wasPaused) {
        _wasPaused = false;
        _pendingForegroundSync = true;
    }
    if (_isLocked)
        _triggerUnlock();
    else
        _checkResumeLock();
}

QCoro::Task<void> AuthGuard::_checkResumeLock()
{
    QPointer<AuthGuard> self(this);
    auto decision = _securityService.shouldLockOnResume();
    const bool mustLock = co_await std::move(decision);
    if (!self)
        co_return;
    if (mustLock) {
        engageLock();
        _triggerUnlock();
    } else {
        _runPendingForegroundSync();
    }
}

void AuthGuard::_runPendingForegroundSync()
{
    if (!_pendingForegroundSync || _isLocked)
        return;
    _pendingForegroundSync = false;
    if (!_hook)
        return;
    emit foregroundHookStarted();
    runHook(_hook);
}

QCoro::Task<void> AuthGuard::runHook(ForegroundHook hook)
{
    try {
        co_await hook();
    } catch (const std::exception& e) {
        qDebug() << "[AuthGuard] Foreground hook failed:" << e.what();
    } catch (...) {
        qDebug() << "[AuthGuard] Foreground hook failed";
    }
}

// ---- Locking and unlocking ----

void AuthGuard::lock()
{
    engageLock();
    _triggerUnlock();
}

void AuthGuard::engageLock()
{
    _failure.reset();
    setLocked(true);
}

QCoro::Task<void> AuthGuard::_triggerUnlock()
{
    if (_isAuthenticating || _securityService.isAuthenticating())
        co_return;
    // The prompt opens above the lock view, so it waits until the view is up.
    if (_isLocked && !_lockView) {
        _unlockWhenShown = true;
        co_return;
    }
    QPointer<AuthGuard> self(this);
    _isAuthenticating = true;
    _failure.reset();
    updateLockView();
    try {
        // The failure texts are rendered in the lock's language when shown (errorText).
        auto prompt = _securityService.authenticate();
        const bool verified = co_await std::move(prompt);
        if (!self)
            co_return;
        if (verified) {
            unlockVerified();
        } else {
            _failure = QString();
        }
    } catch (const std::exception& e) {
        if (self)
            _failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    _isAuthenticating = false;
    updateLockView();
}

void AuthGuard::unlockVerified()
{
    _securityService.clearPausedAt();
    _failure.reset();
    _isAuthenticating = false;
    setLocked(false);
    _runPendingForegroundSync();
}

void AuthGuard::onPromptEndedElsewhere(bool verified)
{
    // This guard's own prompt is answered in _triggerUnlock.
    if (!_isLocked || _isAuthenticating)
        return;
    // A prompt another part of the app opened (the session restoring the vault key at
    // start) shows above the lock and verifies the same user: asking again would only make
    // the user type the password twice. A refusal leaves the button's retry.
    if (verified) {
        unlockVerified();
        return;
    }
    _failure = QString();
    updateLockView();
}

void AuthGuard::setLocked(bool locked)
{
    if (_isLocked != locked) {
        _isLocked = locked;
        _lockState.setLocked(locked);
        emit lockedChanged(locked);
    }
    applyLock();
}

void AuthGuard::applyLock()
{
    if (!_isLocked) {
        _unlockWhenShown = false;
        if (_lockLayer)
            _lockLayer->finish();
        else if (_lockView)
            _lockView->deleteLater();
        _lockLayer = nullptr;
        _lockView = nullptr;
        disconnect(_layersConnection);
        if (_host)
            _host->removeEventFilter(this);
        restoreBeneath();
        if (_child)
            _child->show();
        return;
    }
    if (_child)
        _child->hide();
    OverlayHost* host = OverlayHost::of(this);
    // Not yet placed in its window: the lock layer is pushed when the guard is shown.
    if (!host && !isVisible())
        return;
    if (!_lockView) {
        auto* view = new AppLockView;
        connect(view, &AppLockView::unlockRequested, this, [this] { _triggerUnlock(); });
        if (host) {
            _host = host;
            OverlayLayerOptions options;
            options.objectName = QStringLiteral("app_lock_layer");
            options.scrimColor = QColor(Qt::transparent);
            options.barrierDismissible = false;
            options.escapeDismissible = false;
            options.level = OverlayLevel::AboveAll;
            _lockLayer = host->push(view, options);
            _layersConnection = connect(host, &OverlayHost::layersChanged, this, &AuthGuard::hideBeneath);
            host->installEventFilter(this);
        } else {
            view->setParent(this);
            view->setGeometry(rect());
            view->show();
            view->raise();
        }
        _lockView = view;
    }
    hideBeneath();
    updateLockView();
    if (std::exchange(_unlockWhenShown, false))
        _triggerUnlock();
}

void AuthGuard::hideBeneath()
{
    if (!_isLocked || !_host || !_lockLayer)
        return;
    // Verification prompts stay, whenever they opened: they stack above the lock, and one
    // opened before the lock engaged (the session asking for the password at start) is the
    // way to unlock; hiding it would leave nothing on screen that unlocks. Everything else
    // in the host goes: layers beneath, normal layers opened later (they stack below the
    // lock anyway) and floating notices. The focus ring stays: it lies only on the focused
    // control, which is the lock's or a prompt's, and hidden it would leave the prompt's
    // field without its mark until the focus moved.
    for (QObject* object : _host->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget == _lockLayer || widget == _host->content() || widget->isHidden()
            || qobject_cast<FocusRing*>(widget))
            continue;
        if (auto* layer = qobject_cast<OverlayLayer*>(widget); layer && layer->level() == OverlayLevel::Prompt)
            continue;
        widget->hide();
        _hiddenBeneath.append(widget);
    }
}

void AuthGuard::restoreBeneath()
{
    for (const QPointer<QWidget>& widget : std::as_const(_hiddenBeneath)) {
        if (!widget)
            continue;
        // A layer that closed while locked has already left its host.
        if (auto* layer = qobject_cast<OverlayLayer*>(widget.data()); layer && layer->isFinished())
            continue;
        widget->show();
    }
    _hiddenBeneath.clear();
    if (_host) {
        if (OverlayLayer* top = _host->topLayer())
            top->focusInside();
    }
}

void AuthGuard::updateLockView()
{
    if (!_lockView)
        return;
    _lockView->setState(_biometricName, _isAuthenticating || _securityService.isAuthenticating(), errorText(), _isZh);
}
