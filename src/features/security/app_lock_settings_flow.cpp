/*
 * Runs the user-facing steps of the app lock settings: reading the stored values, switching the
 * biometric lock, choosing the auto-lock delay, locking at once, and asking for a check before
 * data is cleared. The services hold the settings; the flow keeps copies of them in its fields and
 * emits changed() after altering one. The work is done in coroutines that can outlast the view,
 * which owns the flow as its QObject parent. So they hold a QPointer to the view and test it after
 * an await before touching a member again.
 */
#include "features/security/app_lock_settings_flow.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "features/security/app_lock_settings_operations.h"
#include "features/security/auth_guard.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/choice_dialog.h"
#include "widgets/question_dialog.h"

#include <QPointer>
#include <QWidget>

// The view becomes the QObject parent, so the flow is destroyed with it. `operations` may be null,
// which lockNow() allows for; the two services are held by reference and have to outlive the flow
// and its pending coroutines. The label set here stands until a read from the service replaces it.
AppLockSettingsFlow::AppLockSettingsFlow(AppLockSettingsOperations* operations, SecurityService& security,
                                         ClipboardGuardService& clipboard, QWidget* view)
    : QObject(view), _operations(operations), _security(security), _clipboard(clipboard), _view(view),
      _biometricLabel(QStringLiteral("生物识别"))
{
}

// Loads all or nothing: the four values are gathered in locals and copied to the fields only when
// every read succeeded, so the page doesn't show a mix of stored and default settings.
QCoro::Task<void> AppLockSettingsFlow::loadBiometricSettings()
{
    // The flow is the view's: after an await its members are read only once the view is
    // known to be alive, the services through these references until then.
    QPointer<QWidget> self(_view);
    SecurityService& security = _security;
    ClipboardGuardService& clipboard = _clipboard;
    std::optional<bool> enabled;
    std::optional<int> timeout;
    std::optional<QString> label;
    std::optional<bool> autoClear;
    try {
        auto enabledTask = security.isBiometricEnabled();
        enabled = co_await std::move(enabledTask);
        auto timeoutTask = security.getAutoLockTimeoutSeconds();
        timeout = co_await std::move(timeoutTask);
        auto labelTask = security.getBiometricDisplayName();
        label = co_await std::move(labelTask);
        auto clearTask = clipboard.isAutoClearEnabled();
        autoClear = co_await std::move(clearTask);
    } catch (...) {
        // A failed read keeps every default; the switch becomes usable and shows off.
        enabled.reset();
    }
    // One test is enough for four awaits, because up to here only locals and the two service
    // references are used.
    if (!self)
        co_return;
    // Resetting `enabled` in the handler is what fails this condition. If the fourth read throws,
    // the first three locals already hold values, yet none of them is taken over.
    if (enabled && timeout && label && autoClear) {
        _isBiometricEnabled = *enabled;
        _autoLockTimeoutSeconds = *timeout;
        _biometricLabel = *label;
        _isClipboardAutoClearEnabled = *autoClear;
    }
    // Cleared on success and on failure alike, so detection ends either way.
    _isDetectingBiometric = false;
    emit changed();
}

// Reads the label again for the view's current language and signals only when the text differs.
QCoro::Task<void> AppLockSettingsFlow::refreshBiometricLabel()
{
    QPointer<QWidget> self(_view);
    auto task = _security.getBiometricDisplayName(AppLocalizations::of(_view).isZh());
    const QString label = co_await std::move(task);
    // The order matters: `_biometricLabel` may be read only after `self` has proved the flow is
    // still there.
    if (!self || label == _biometricLabel)
        co_return;
    _biometricLabel = label;
    emit changed();
}

// Has the guard around the view reload its biometric settings after a change here; without a guard
// nothing happens.
QCoro::Task<void> AppLockSettingsFlow::refreshAuthGuard()
{
    if (AuthGuard* guard = AuthGuard::of(_view)) {
        auto task = guard->refreshBiometricSettings();
        co_await std::move(task);
    }
}

// The field and the signal follow the store, so a cancelled dialog, a failed authentication or a
// store that throws leaves `_isBiometricEnabled` as it was. Switching off takes a confirmation,
// switching on a capability check and an authentication.
QCoro::Task<void> AppLockSettingsFlow::toggleBiometric(bool value)
{
    QPointer<QWidget> self(_view);
    SecurityService& security = _security;
    if (!value) {
        Question question;
        question.objectName = QStringLiteral("disable_bio_lock_dialog");
        question.icon = AppIcon::LockOpen;
        question.iconRole = AppColorRole::Error;
        question.title = [self] { return AppLocalizations::of(self).disableBioLockTitle(); };
        question.message = [self] { return AppLocalizations::of(self).disableBioLockMsg(); };
        question.answers.append({[self] { return AppLocalizations::of(self).cancel(); },
                                 question.objectName + QStringLiteral("_cancel"), AppButton::Variant::Text, false});
        question.answers.append({[self] { return AppLocalizations::of(self).confirmDisable(); },
                                 question.objectName + QStringLiteral("_confirm"), AppButton::Variant::Danger, true});
        auto ask = QuestionDialog::ask(_view, std::move(question));
        const std::optional<bool> confirmed = co_await std::move(ask);
        // Covers both a "no" and a dialog closed without an answer, since an empty optional also
        // differs from true.
        if (confirmed != true)
            co_return;
        // Goes through the local reference because the view may have gone while the dialog was
        // open; the confirmed choice is stored even then.
        auto store = security.setBiometricEnabled(false);
        co_await std::move(store);
        if (!self)
            co_return;
        _isBiometricEnabled = false;
        emit changed();
        // Not awaited: a QCoro task starts running when called, and nothing here depends on its
        // end.
        refreshAuthGuard();
        co_return;
    }

    auto capabilityTask = security.checkCapability();
    const BiometricCapability capability = co_await std::move(capabilityTask);
    // The notice below needs a living view as its context.
    if (!self)
        co_return;
    // Only these two results stop the switch; any other goes on to the authentication.
    if (capability == BiometricCapability::notAvailable || capability == BiometricCapability::notEnrolled) {
        // Captured by value below, so the texts can be produced again at any time without the
        // local.
        const bool missing = capability == BiometricCapability::notAvailable;
        Question notice;
        notice.objectName = missing ? QStringLiteral("biometric_not_supported_dialog")
                                    : QStringLiteral("biometric_not_enrolled_dialog");
        notice.icon = missing ? AppIcon::ErrorOutline : AppIcon::Fingerprint;
        notice.iconRole = AppColorRole::Warning;
        notice.title = [self, missing] {
            const AppLocalizations texts = AppLocalizations::of(self);
            return missing ? texts.deviceNotSupported() : texts.biometricNotEnrolled();
        };
        notice.message = [self, missing] {
            const AppLocalizations texts = AppLocalizations::of(self);
            return missing ? texts.biometricHardwareMissing() : texts.biometricNotEnrolledMsg();
        };
        notice.answers.append({[self] { return AppLocalizations::of(self).iKnow(); },
                               notice.objectName + QStringLiteral("_confirm"), AppButton::Variant::Primary, true});
        auto show = QuestionDialog::ask(_view, std::move(notice));
        co_await std::move(show);
        co_return;
    }
    auto authenticate = security.authenticate();
    const bool verified = co_await std::move(authenticate);
    if (!verified) {
        if (self)
            AppToast::showError(self, AppLocalizations::of(self).bioAuthFailed());
        co_return;
    }
    // Reached only after a successful authentication, and carried out even if the view has gone
    // since.
    auto store = security.setBiometricEnabled(true);
    co_await std::move(store);
    if (!self)
        co_return;
    _isBiometricEnabled = true;
    emit changed();
    refreshAuthGuard();
    AppToast::showSuccess(_view, AppLocalizations::of(_view).enabledBioLockSuccess(_biometricLabel));
}

QCoro::Task<void> AppLockSettingsFlow::showAutoLockDialog()
{
    QPointer<QWidget> self(_view);
    // The chosen time is stored even when the page went meanwhile; the service outlives it.
    SecurityService& security = _security;
    using Text = QString (AppLocalizations::*)() const;
    // Holds pointers to the text getters instead of texts, so the static table is independent of
    // the language and each call looks the words up anew.
    struct Row
    {
        int seconds;
        Text title;
        Text subtitle;
    };
    // Delays in seconds: 10800 is 3 × 3600, and the month counts as 30 days, 30 × 86400 = 2592000.
    static const Row rows[] = {
        {0, &AppLocalizations::lockImmediatelyRec, &AppLocalizations::lockImmediatelySub},
        {1800, &AppLocalizations::lock30MinTitle, &AppLocalizations::lock30MinSub},
        {3600, &AppLocalizations::lock1HourTitle, &AppLocalizations::lock1HourSub},
        {10800, &AppLocalizations::lock3HoursTitle, &AppLocalizations::lock3HoursSub},
        {86400, &AppLocalizations::lock1DayTitle, &AppLocalizations::lock1DaySub},
        {604800, &AppLocalizations::lock1WeekTitle, &AppLocalizations::lock1WeekSub},
        {2592000, &AppLocalizations::lock1MonthTitle, &AppLocalizations::lock1MonthSub},
    };
    ChoicePicker picker;
    picker.objectName = QStringLiteral("auto_lock_picker");
    picker.icon = AppIcon::Clock;
    picker.title = [self] { return AppLocalizations::of(self).selectAutoLockTime(); };
    picker.current = _autoLockTimeoutSeconds;
    for (const Row& row : rows) {
        ChoiceOption choice;
        choice.value = row.seconds;
        // Gives each row its own name from its value, such as auto_lock_1800 for 30 minutes.
        choice.objectName = QStringLiteral("auto_lock_") + QString::number(row.seconds);
        choice.icon = AppIcon::Clock;
        // Copies the getter pointer into the lambda, which calls it later on the localization
        // found at that moment.
        choice.label = [self, text = row.title] { return (AppLocalizations::of(self).*text)(); };
        choice.description = [self, text = row.subtitle] { return (AppLocalizations::of(self).*text)(); };
        picker.choices.append(std::move(choice));
    }
    auto show = ChoiceDialog::show(_view, std::move(picker));
    const std::optional<int> seconds = co_await std::move(show);
    // Tests for an answer, not for its value: the immediate lock is 0 seconds and must still be
    // stored.
    if (!seconds)
        co_return;
    auto store = security.setAutoLockTimeoutSeconds(*seconds);
    co_await std::move(store);
    if (!self)
        co_return;
    _autoLockTimeoutSeconds = *seconds;
    emit changed();
}

// Everything needed is read before the page is popped, since the flow belongs to that page and its
// members must not be relied on afterwards.
void AppLockSettingsFlow::lockNow()
{
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    // True only for a user whose vault is encrypted and not locked yet. With such a vault open and
    // the biometric lock off, the vault is locked and the app is not.
    const bool lockVault = user && user->isVaultEncrypted && _operations && !_operations->isVaultLocked();
    const bool lockApp = _isBiometricEnabled;
    AppLockSettingsOperations* operations = _operations;
    AuthGuard* guard = AuthGuard::of(_view);
    if (AppNavigator* navigator = AppNavigator::of(_view))
        navigator->pop();
    if (lockVault && operations)
        operations->lockVault();
    if (lockApp && guard)
        guard->lock();
}

// Unlike toggleBiometric(), updates the field and signals first, then stores.
QCoro::Task<void> AppLockSettingsFlow::setClipboardAutoClear(bool enabled)
{
    _isClipboardAutoClearEnabled = enabled;
    emit changed();
    // A failed store leaves the switch as the user set it.
    auto store = _clipboard.setAutoClearEnabled(enabled);
    // No member is touched after this await, so no check of the view is needed.
    co_await std::move(store);
}

// Answers whether clearing may go on: true at once when the biometric lock is off, otherwise only
// after a successful authentication with the view still alive.
QCoro::Task<bool> AppLockSettingsFlow::verifyBeforeClearingData()
{
    QPointer<QWidget> self(_view);
    if (_isBiometricEnabled) {
        auto verify = _security.authenticate(AppLocalizations::of(_view).clearDataBioVerifyReason());
        const bool verified = co_await std::move(verify);
        if (!self)
            co_return false;
        if (!verified) {
            // The failure itself, not the enable-lock text that the same words once served.
            AppToast::showError(_view, AppLocalizations::of(_view).clearDataAuthFailed());
            co_return false;
        }
    }
    co_return true;
}
