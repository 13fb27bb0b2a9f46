/*
 * Holds the session's state and offers the screens one object for everything done with it. The
 * constructor wires repositories, the sync coordinator and the operation classes around the one
 * _state they share; many methods here just pass a call on to one of those. Theme, language,
 * orientation, the SMS cooldown and the cached record lists are handled here directly. bootstrap()
 * brings a controller up in a fixed order: settings, user, vault key, local rows, and then the
 * server in the background. Changes reach the screens through the notifier, which emits changed().
 */
#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/local_vault_sync_bookkeeping.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/totp_repository_record_remote.h"
#include "core/repositories/vault_repository.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/backup/legacy_migration_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/platform/orientation_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/telemetry/install_tracking_service.h"
#include "core/services/vault/key_manager_row_cipher.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/error_text.h"
#include "features/session/session_account_operations.h"
#include "features/session/session_hand_over.h"
#include "features/session/session_notifier.h"
#include "features/session/session_record_operations.h"
#include "features/session/session_server_sync.h"
#include "features/session/session_vault_operations.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace {
// bootstrap() compares the stored text with these same names and takes anything it does not know
// as system, so a renamed value would silently lose the user's choice.
QString themeModeName(SessionThemeMode mode)
{
    switch (mode) {
    case SessionThemeMode::light:
        return QStringLiteral("light");
    case SessionThemeMode::dark:
        return QStringLiteral("dark");
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case SessionThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}
}

// Each service left empty falls back to the application's shared instance or a new default. C++
// initialises members in the order the class declares them, not in the order of this list, and
// later ones take references to earlier ones or call them at once, as with
// _syncCoordinator->rows(). The declaration order therefore has to follow these dependencies:
// coordinator and notifier before the operations, record operations before vault operations, and
// those and the hand-over before server sync and account operations.
SessionController::SessionController(std::shared_ptr<ApiClient> apiClient, Services services, QObject* parent)
    : QObject(parent),
      _settingsRepository(services.settingsRepository ? std::move(services.settingsRepository)
                                                      : std::make_shared<SettingsRepository>(AppStorage::instance())),
      _localVaultRepository(services.localVaultRepository
                                ? std::move(services.localVaultRepository)
                                : std::make_shared<LocalVaultRepository>(AppStorage::instance())),
      _apiClient(std::move(apiClient)), _authRepository(std::make_unique<AuthRepository>(_apiClient)),
      _totpRepository(std::make_unique<TotpRepository>(_apiClient)),
      _vaultRepository(std::make_unique<VaultRepository>(_apiClient)),
      _rowStore(std::make_unique<MmkvVaultRowStore>(AppStorage::instance())),
      _passkeyBridge(services.passkeyBridge ? *services.passkeyBridge : NativePasskeyBridge::instance()),
      _installTracking(services.installTracking ? *services.installTracking : InstallTrackingService::instance()),
      _aiPushTokens(services.aiPushTokens ? *services.aiPushTokens : AiPushTokenCoordinator::instance()),
      _keyManager(services.keyManager ? *services.keyManager : VaultKeyManager::instance()),
      _deviceKeys(services.deviceKeys ? *services.deviceKeys : LocalDeviceKeyService::instance()),
      _rescue(services.rescue ? *services.rescue : RescueBackupService::instance()),
      _realtime(services.realtime ? *services.realtime : UnifiedRealtimeClient::instance()),
      _now(services.now ? std::move(services.now)
                        : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); })),
      _syncBookkeeping(std::make_unique<LocalVaultSyncBookkeeping>(*_localVaultRepository)),
      _recordRemote(std::make_unique<TotpRepositoryRecordRemote>(*_totpRepository)),
      _rowCipher(std::make_unique<KeyManagerRowCipher>(_keyManager, _deviceKeys)),
      _syncCoordinator(
          std::make_unique<VaultSyncCoordinator>(*_syncBookkeeping, *_rowStore, *_recordRemote, *_rowCipher, _rescue)),
      _notifier(std::make_unique<SessionNotifier>(_state, [this] { emit changed(); })),
      _recordOperations(std::make_unique<SessionRecordOperations>(
          _state,
          SessionRecordOperations::Collaborators{.notifier = *_notifier,
                                                 .now = _now,
                                                 .coordinator = *_syncCoordinator,
                                                 .rowStore = _syncCoordinator->rows(),
                                                 .totpRepository = *_totpRepository,
                                                 .keyManager = _keyManager,
                                                 .rescue = _rescue,
                                                 .passkeyBridge = _passkeyBridge})),
      _vaultOperations(std::make_unique<SessionVaultOperations>(
          _state,
          SessionVaultOperations::Collaborators{.notifier = *_notifier,
                                                .owner = *this,
                                                .coordinator = *_syncCoordinator,
                                                .rowStore = _syncCoordinator->rows(),
                                                .localVaultRepository = *_localVaultRepository,
                                                .totpRepository = *_totpRepository,
                                                .vaultRepository = *_vaultRepository,
                                                .keyManager = _keyManager,
                                                .records = *_recordOperations,
                                                .refreshRecords = [this] { return refreshRecords(); }})),
      _handOver(std::make_unique<SessionHandOver>(
          _state, SessionHandOver::Collaborators{.coordinator = *_syncCoordinator,
                                                 .localVaultRepository = *_localVaultRepository,
                                                 .keyManager = _keyManager,
                                                 .apiClient = _apiClient})),
      _serverSync(std::make_unique<SessionServerSync>(
          _state,
          SessionServerSync::Collaborators{.notifier = *_notifier,
                                           .owner = *this,
                                           .now = _now,
                                           .coordinator = *_syncCoordinator,
                                           .rowStore = _syncCoordinator->rows(),
                                           .localVaultRepository = *_localVaultRepository,
                                           .authRepository = *_authRepository,
                                           .totpRepository = *_totpRepository,
                                           .apiClient = _apiClient,
                                           .keyManager = _keyManager,
                                           .realtime = _realtime,
                                           .records = *_recordOperations,
                                           .vault = *_vaultOperations,
                                           .handOver = *_handOver})),
      _accountOperations(std::make_unique<SessionAccountOperations>(
          _state,
          SessionAccountOperations::Collaborators{.notifier = *_notifier,
                                                  .coordinator = *_syncCoordinator,
                                                  .handOver = *_handOver,
                                                  .localVaultRepository = *_localVaultRepository,
                                                  .settingsRepository = *_settingsRepository,
                                                  .authRepository = *_authRepository,
                                                  .apiClient = _apiClient,
                                                  .keyManager = _keyManager,
                                                  .aiPushTokens = _aiPushTokens,
                                                  .rescue = _rescue,
                                                  .passkeyBridge = _passkeyBridge,
                                                  .serverSync = *_serverSync,
                                                  .vault = *_vaultOperations}))
{
    // Every answer of the server to the account's session tells the hand-over, from the one
    // client that sends them; what it leaves owed its seal is sealed as each operation ends.
    if (_apiClient)
        _apiClient->setAnsweredListener([handOver = _handOver.get()](quint64 request) { handOver->answerHeard(request); });
    _notifier->setAfterWork([this] { return _handOver->sealAfterAnswers(); });
}

SessionController::~SessionController()
{
    // The client is shared and may outlive this controller, while the listener holds a plain
    // pointer to the hand-over that is destroyed with it.
    if (_apiClient)
        _apiClient->setAnsweredListener({});
}

bool SessionController::hasWorkInFlight() const
{
    // Event handlers are counted rather than flagged, because one may start before another has
    // ended.
    return _state.isSyncing || _state.isBusy || _state.eventHandlersRunning > 0;
}

const SessionController::RecordLists& SessionController::recordLists() const
{
    // The lists are kept until the coordinator reports another generation. With lists of
    // generation 7, calls return them as long as the coordinator says 7; once it says 8 the next
    // call builds them anew. This relies on the generation changing with every change of the
    // records. The returned reference is good until the next rebuild.
    const quint64 generation = _syncCoordinator->recordsGeneration();
    if (_recordLists && _recordLists->generation == generation)
        return *_recordLists;
    RecordLists lists;
    lists.generation = generation;
    lists.all = _syncCoordinator->decryptedRecords();
    // The full size is the upper bound for the active list. Of 10 records with 3 archived, 7 go
    // here and 3 to the archived list, both in the order of the full list.
    lists.active.reserve(lists.all.size());
    // as_const keeps the loop from detaching the list, which would copy records still shared with
    // another QList.
    for (const TotpRecord& record : std::as_const(lists.all))
        (record.isArchived() ? lists.archived : lists.active).append(record);
    _recordLists = std::move(lists);
    return *_recordLists;
}

QList<TotpRecord> SessionController::records() const
{
    // Returned by value, so a caller's list survives the next rebuild; QList shares its data until
    // one side writes, which keeps the copy cheap.
    return recordLists().all;
}

QList<TotpRecord> SessionController::activeRecords() const
{
    return recordLists().active;
}

QList<TotpRecord> SessionController::archivedRecords() const
{
    return recordLists().archived;
}

int SessionController::pendingSyncCount() const
{
    return _syncCoordinator->pendingSyncCount();
}

int SessionController::unopenedRecordCount() const
{
    return _syncCoordinator->unopenedCount();
}

int SessionController::keptForOtherAccountsCount() const
{
    return _syncCoordinator->rows().foreignCount();
}

int SessionController::sealedForOtherAccountsCount() const
{
    return _syncCoordinator->rows().foreignSealedCount();
}

int SessionController::devicesOwnKeptApartCount() const
{
    return _syncCoordinator->rows().devicesOwnApartCount();
}

SessionController::HeldRecordCounts SessionController::heldRecordCounts() const
{
    // Archived records and passkeys can be counted in readable records alone, since a sealed row
    // does not show its content; sealed rows add to the total and nothing else.
    HeldRecordCounts counts;
    const QList<TotpRecord> all = records();
    counts.readable = int(all.size());
    for (const TotpRecord& record : all) {
        if (record.isArchived())
            ++counts.archived;
        // Counts passkeys, not records that have one: a record with two adds two.
        counts.passkeys += int(record.passkeys().size());
    }
    // Every row of the store, whichever account's key seals it.
    counts.total = std::max(counts.readable, _syncCoordinator->rows().heldCount());
    // Cannot be negative, because the total is at least the readable count. With 5 readable and 8
    // rows held, the total is 8 and 3 are sealed; with 5 readable and 4 rows held, the total is 5
    // and none are sealed.
    counts.sealed = counts.total - counts.readable;
    return counts;
}

bool SessionController::hasSignedOutSealedRecords() const
{
    // True when everything the signed-out device could show is closed; a single readable record
    // makes it false.
    return !_state.user && _syncCoordinator->unopenedCount() > 0 && _syncCoordinator->recordCount() == 0;
}

int SessionController::localRecordCount() const
{
    // This is the number the question about switching accounts works with, so it can differ from
    // the size of records().
    return _accountOperations->heldRecordCount();
}

QDateTime SessionController::now() const
{
    // The cooldown reads the time through here at both its start and its check, so a clock passed
    // in the services governs both.
    return _now();
}

bool SessionController::isZh() const
{
    return _state.isZh();
}

QCoro::Task<void> SessionController::runBusy(std::function<QCoro::Task<void>()> operation)
{
    return _notifier->runBusy(std::move(operation));
}

QCoro::Task<void> SessionController::setThemeMode(SessionThemeMode mode)
{
    // The state changes before the save, but the screens are told after it, so a save that throws
    // also skips the notification.
    _state.themeMode = mode;
    // Made in its own statement and awaited in the next, for the reason given in sendSmsCode().
    auto save = _settingsRepository->saveThemeMode(themeModeName(mode));
    co_await std::move(save);
    notifyListeners();
}

QCoro::Task<void> SessionController::setLocale(std::optional<QString> languageCode)
{
    // No code, a blank one and "system" all mean the same: no language of the user's own, so the
    // state holds none.
    if (languageCode && (languageCode->trimmed().isEmpty() || *languageCode == QLatin1String("system")))
        languageCode.reset();
    _state.locale = languageCode;
    // Sets the language for code without a screen, stores it and tells the screens.
    AppLocaleState::setLocale(languageCode);
    notifyListeners();
    // Nothing is awaited here; this statement is what makes the function a coroutine and lets it
    // return a task.
    co_return;
}

QCoro::Task<void> SessionController::setOrientationMode(AppOrientationMode mode)
{
    _state.orientationMode = mode;
    // Saved first and applied second, so the stored mode is already the new one when the screen
    // turns.
    auto save = _settingsRepository->saveOrientationMode(appOrientationModeName(mode));
    co_await std::move(save);
    auto apply = OrientationService::applyOrientation(mode);
    co_await std::move(apply);
    notifyListeners();
}

void SessionController::enterOfflineMode()
{
    _state.hasEnteredOfflineMode = true;
    // The same key bootstrap() reads, so the choice holds for the next start. Written
    // synchronously, as this function has no task to wait in.
    AppStorage::instance().setBoolSync(QString::fromLatin1(offlineModeKey), true);
    notifyListeners();
}

int SessionController::getSmsCooldownRemaining(std::optional<QString> phone) const
{
    // Gives whole seconds, and 0 when a code may be sent. A given number that differs from the
    // last one is not held back; without a number, or with a blank one, the answer is for the last
    // number.
    if (!_state.smsSentAt)
        return 0;
    if (phone) {
        const QString trimmed = phone->trimmed();
        if (!trimmed.isEmpty() && _state.smsPhone && trimmed != *_state.smsPhone)
            return 0;
    }
    // Integer division drops the started second: 10.9 seconds after sending, elapsed is 10, so the
    // full cooldown less 10 remains. It reaches 0 no earlier than the whole cooldown has passed.
    const qint64 elapsed = _state.smsSentAt->msecsTo(now()) / 1000;
    const qint64 remaining = smsCooldownSeconds - elapsed;
    return remaining > 0 ? int(remaining) : 0;
}

void SessionController::startSmsCooldown(const QString& phone)
{
    // The start time is what counts; the timer merely makes the screens read the remaining seconds
    // again, so a late tick does not lengthen the cooldown. One number is remembered, and sending
    // to another replaces it.
    _state.smsSentAt = now();
    // Trimmed like the number it is compared with in getSmsCooldownRemaining().
    _state.smsPhone = phone.trimmed();
    // A cooldown still running gives up its timer, so there are not two ticking; deleting a null
    // pointer does nothing.
    delete _smsCooldownTimer;
    _smsCooldownTimer = new QTimer(this);
    _smsCooldownTimer->setInterval(1000);
    connect(_smsCooldownTimer, &QTimer::timeout, this, &SessionController::onSmsCooldownTick);
    _smsCooldownTimer->start();
    notifyListeners();
}

void SessionController::onSmsCooldownTick()
{
    if (getSmsCooldownRemaining() < 1) {
        _smsCooldownTimer->stop();
        // deleteLater(), because this runs inside the timer's own signal. The pointer is cleared
        // at once so that startSmsCooldown() cannot delete the same timer again.
        _smsCooldownTimer->deleteLater();
        _smsCooldownTimer = nullptr;
    }
    // Also sent on the last tick, which lets the screens show that the wait is over.
    notifyListeners();
}

QCoro::Task<Json> SessionController::submitFeedback(QString contact, QString content, QString deviceInfo,
                                                    QString type)
{
    Json body = Json::object();
    // The content is sent even when blank, and the type falls back to a default in the session's
    // language. Contact and device details are left out of the body when blank instead of being
    // sent empty.
    body["content"] = content.trimmed().toStdString();
    const QString trimmedType = type.trimmed();
    body["type"] =
        (trimmedType.isEmpty() ? AppLocalizations::inSessionLanguage(isZh()).feedbackDefaultType() : trimmedType)
            .toStdString();
    if (!contact.trimmed().isEmpty())
        body["contact"] = contact.trimmed().toStdString();
    if (!deviceInfo.trimmed().isEmpty())
        body["device_info"] = deviceInfo.trimmed().toStdString();
    auto post = _apiClient->post(QStringLiteral("/api/feedback"), body);
    co_return co_await std::move(post);
}

QCoro::Task<void> SessionController::sendSmsCode(std::optional<QString> captchaResult, QString phone, QString purpose)
{
    // Checked before runBusy(), so a call that comes too early neither marks the session busy nor
    // clears its error message. 429 is HTTP's status for too many requests, so callers can treat
    // this like the same answer from a server.
    const int remaining = getSmsCooldownRemaining(phone);
    if (remaining >= 1) {
        throw ApiException(AppLocalizations::inSessionLanguage(isZh()).smsFrequentError(remaining), 429);
    }
    // The task is made in its own statement: this compiler destroys a temporary argument of
    // a coroutine twice when the call sits inside a co_await expression.
    auto task = runBusy([this, captchaResult, phone, purpose]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        std::optional<CaptchaValidate> captcha;
        // An empty result counts as no captcha, and the repository then gets no value rather than
        // an empty one.
        if (captchaResult && !captchaResult->isEmpty()) {
            captcha.emplace();
            captcha->captchaVerifyParam = *captchaResult;
        }
        co_await _authRepository->sendSmsCode(captcha, phone, purpose);
        // Reached when the request went through; if it throws, no cooldown starts and the user can
        // try again at once.
        startSmsCooldown(phone);
    });
    co_await std::move(task);
}

QCoro::Task<RegisterResult> SessionController::registerByPhone(QString code, QString password, QString phone)
{
    // The operation passed to runBusy() returns nothing, so its result travels through this shared
    // slot, which the lambda and this function both hold. Registering does not sign in: no user is
    // set, and just the number is kept to prefill the sign-in.
    auto result = std::make_shared<std::optional<RegisterResult>>();
    std::exception_ptr failure;
    try {
        auto task = runBusy([this, result, code, password, phone]() -> QCoro::Task<void> {
            // Cleared at the start of the operation, so an error shown afterwards belongs to this
            // attempt.
            _state.errorMessage.reset();
            *result = co_await _authRepository->registerByPhone(phone, code, password);
            // Set after the registration succeeded, unlike in a sign-in, where the identifier
            // stays in memory even after a failure.
            _state.lastIdentifier = phone.trimmed();
            co_await _settingsRepository->saveLastIdentifier(_state.lastIdentifier);
        });
        co_await std::move(task);
    } catch (...) {
        // Carried out of the handler and rethrown below it, for the reason given in
        // getMobileCaptchaConfig().
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // The first star opens the shared pointer, the second the optional, which holds a value once
    // the operation has run through.
    co_return std::move(**result);
}

QCoro::Task<void> SessionController::changePassword(QString newPassword, std::optional<QString> oldPassword,
                                                    std::optional<QString> smsCode)
{
    auto task = runBusy([this, newPassword, oldPassword, smsCode]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        // Forms hand over empty strings for fields left blank; old password and code both become
        // "not given" here.
        std::optional<QString> old = oldPassword && !oldPassword->isEmpty() ? oldPassword : std::nullopt;
        std::optional<QString> code = smsCode && !smsCode->isEmpty() ? smsCode : std::nullopt;
        co_await _authRepository->changePassword(newPassword, old, code);
    });
    co_await std::move(task);
}

QCoro::Task<std::optional<CaptchaConfig>> SessionController::getMobileCaptchaConfig()
{
    // Runs outside runBusy(), so it stores the message and tells the screens itself. That is done
    // for an ApiException; other exceptions pass straight to the caller.
    std::exception_ptr failure;
    try {
        std::optional<CaptchaConfig> config = co_await _authRepository->getCaptchaConfig();
        co_return config;
    } catch (const ApiException& e) {
        _state.errorMessage = e.message();
        failure = std::current_exception();
    }
    // Rethrown outside the handler: a rethrow inside a coroutine's handler is not reliable
    // with this compiler.
    notifyListeners();
    std::rethrow_exception(failure);
}

// ---- Vault encryption and unlock ----

QCoro::Task<QString> SessionController::enableVaultEncryption(QString masterPassword)
{
    // Like the other pass-through methods, this is a plain function that returns the operation's
    // own task: the work belongs to that task, and a failure appears where the caller awaits it.
    return _vaultOperations->enableVaultEncryption(std::move(masterPassword));
}

QCoro::Task<void> SessionController::disableVaultEncryption(bool useRecoveryKey, QString secret)
{
    return _vaultOperations->disableVaultEncryption(useRecoveryKey, std::move(secret));
}

QCoro::Task<bool> SessionController::unlockVaultWithPassword(QString masterPassword)
{
    return _vaultOperations->unlockVaultWithPassword(std::move(masterPassword));
}

QCoro::Task<bool> SessionController::tryUnlockVaultWithBiometrics()
{
    // Sign-in uses the same operation when the device's copy of the key does not open the vault.
    return _vaultOperations->tryUnlockVaultWithBiometrics();
}

QCoro::Task<void> SessionController::resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey)
{
    // Both arguments are strings, so a swapped pair would compile; the new password comes first.
    return _vaultOperations->resetVaultPasswordWithRecoveryKey(std::move(newPassword), std::move(recoveryKey));
}

// ---- Server sync and event stream ----

QCoro::Task<void> SessionController::refreshRecords() { return _serverSync->refreshRecords(); }

QCoro::Task<void> SessionController::syncOnResume() { return _serverSync->syncOnResume(); }

// ---- Sign-in and account ----

QCoro::Task<void> SessionController::login(QString identifier, QString password, ConfirmSwitch confirmSwitch)
{
    // confirmSwitch is asked after the server has accepted the sign-in and before the device's
    // records change hands. No answer signs the new account out again and leaves those records as
    // they were.
    return _accountOperations->login(std::move(identifier), std::move(password), std::move(confirmSwitch));
}

QCoro::Task<void> SessionController::loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch)
{
    // Code first and phone second, as in resetPassword(); AuthRepository takes the phone first.
    // All of them are strings, so the compiler does not notice a mix-up.
    return _accountOperations->loginBySms(std::move(code), std::move(phone), std::move(confirmSwitch));
}

QCoro::Task<void> SessionController::resetPassword(QString code, QString newPassword, QString phone,
                                                  ConfirmSwitch confirmSwitch)
{
    return _accountOperations->resetPassword(std::move(code), std::move(newPassword), std::move(phone),
                                             std::move(confirmSwitch));
}

QCoro::Task<void> SessionController::handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch)
{
    // The bare steps after a sign-in. login() and its siblings also mark the hand-over as running,
    // seal what it left owed and catch up on a sync that was held back meanwhile; a direct caller
    // gets none of that.
    return _accountOperations->handlePostLogin(std::move(user), std::move(confirmSwitch));
}

QCoro::Task<void> SessionController::logout()
{
    return _accountOperations->logout();
}

QCoro::Task<void> SessionController::clearLocalData()
{
    // Signed in, this removes the records and sets the last sync mark to 0. Signed out, it also
    // drops the vault key, the client's session and the biometric and auto-lock settings.
    return _accountOperations->clearLocalData();
}

QCoro::Task<void> SessionController::deleteAccount(QString password)
{
    // Throws before asking the server when nobody is signed in or the account's encrypted vault is
    // locked. A refusal or a missing answer is thrown as well, and after a missing answer the
    // deletion may still have happened.
    return _accountOperations->deleteAccount(std::move(password));
}

// ---- Start and locking ----

namespace {

// Runs a started task to its end with nobody waiting for it; a failure is logged, not lost.
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char* what)
{
    // The task is a parameter by value, so it lives in this coroutine's frame until it ends, even
    // though callers drop the returned handle. The text in what is read after the wait and has to
    // live as long, as a literal does.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning() << what << error.what();
    }
}

} // namespace

QCoro::Task<std::unique_ptr<SessionController>> SessionController::bootstrap(SessionBootstrapOptions options)
{
    AppStorage& storage = AppStorage::instance();
    Services services = std::move(options.services);
    if (!services.settingsRepository)
        services.settingsRepository = std::make_shared<SettingsRepository>(storage);
    if (!services.localVaultRepository)
        services.localVaultRepository = std::make_shared<LocalVaultRepository>(storage);
    // Looked up before services is moved into the controller below.
    LegacyMigrationService& migration =
        services.legacyMigration ? *services.legacyMigration : LegacyMigrationService::instance();

    auto clientTask = ApiClient::create(std::move(options.api));
    // The client has to exist first, because the controller's constructor hands it to the
    // repositories and registers a listener on it.
    std::shared_ptr<ApiClient> client = co_await std::move(clientTask);
    auto session = std::make_unique<SessionController>(std::move(client), std::move(services));
    SessionController& s = *session;

    s._state.lastIdentifier = (co_await s._settingsRepository->readLastIdentifier()).value_or(QString());

    // Runs before theme, language, orientation, user and rows are read, so those reads see the
    // stores as the migration leaves them.
    auto migrate = migration.migrateIfNeeded(*s._settingsRepository, *s._localVaultRepository);
    co_await std::move(migrate);

    const QString theme = co_await s._settingsRepository->readThemeMode();
    if (theme == QLatin1String("light"))
        s._state.themeMode = SessionThemeMode::light;
    else if (theme == QLatin1String("dark"))
        s._state.themeMode = SessionThemeMode::dark;
    else
        s._state.themeMode = SessionThemeMode::system;

    std::optional<QString> locale = co_await s._settingsRepository->readLocale();
    // An empty stored code means no choice, the same as none in setLocale().
    if (locale && locale->isEmpty())
        locale.reset();
    s._state.locale = locale;
    AppLocaleState::setOverrideLocale(locale);

    s._state.orientationMode = appOrientationModeFromString(co_await s._settingsRepository->readOrientationMode());
    co_await OrientationService::applyOrientation(s._state.orientationMode);

    s._state.hasEnteredOfflineMode = storage.getBoolSync(QString::fromLatin1(offlineModeKey)).value_or(false);

    // The user comes from the device's store, so a start without a network is still signed in.
    s._state.user = co_await s._localVaultRepository->readUser();

    // The ways to the key are tried in order and the first that works ends the search: already
    // held, then the device's copy, then biometrics. The last may ask the user to verify, and the
    // start waits for the answer.
    bool haveKey = false;
    if (s._state.vaultEncrypted()) {
        haveKey = s._keyManager.isUnlocked();
        if (!haveKey)
            haveKey = co_await s._keyManager.restoreMasterKeyFromDevice();
        if (!haveKey)
            haveKey = co_await s._keyManager.unlockWithBiometrics();
    }
    // Whose each row is, before anything reads them as a vault.
    co_await s._handOver->adoptStoredRows();

    if (!s._state.vaultEncrypted()) {
        co_await s._syncCoordinator->loadFromLocalStore(false);
    } else {
        if (haveKey) {
            // The three outcomes of an encrypted vault: a key that loads the rows unlocks it, a
            // key that does not is dropped as stale, and without a key the vault is marked locked.
            if (co_await s._syncCoordinator->loadFromLocalStore(true)) {
                s._state.isVaultLocked = false;
                // A restored key that leaves rows shut is checked before it is trusted; the
                // first sync asks the server when records fail to open there.
                if (s._syncCoordinator->unopenedCount() > 0)
                    co_await s._vaultOperations->proveHeldKey(false);
                s._vaultOperations->reportUnopenedRecords(true);
            } else {
                co_await s._vaultOperations->invalidateStaleKey();
            }
        } else {
            // The rows stay sealed; the screens offer unlocking.
            co_await s._syncCoordinator->loadFromLocalStore(true);
            s._state.isVaultLocked = true;
        }
    }

    // Rows that stay sealed count too. Asked, not read again: the load has just read them all.
    bool hasRows = s._syncCoordinator->recordCount() > 0;
    // Asked when no record is readable: a locked vault of 12 sealed rows has none to show but must
    // still count as holding rows, or the rescue copy below would be put in their place.
    if (!hasRows)
        hasRows = co_await s._rowStore->hasRows();
    if (hasRows)
        s._state.hasEnteredOfflineMode = true;

    // A fresh installation may find the device-bound copy of an earlier one.
    if (!hasRows && !s._state.user) {
        // A failed restore is logged and the start goes on: the rescue copy is an extra, and the
        // device has no rows that could be lost here.
        try {
            std::optional<QList<TotpRecord>> rescued = co_await s._rescue.restoreFromRescueBackup();
            if (rescued && !rescued->isEmpty()) {
                QList<TotpRecord> valid;
                for (const TotpRecord& record : *rescued) {
                    if (record.isValid())
                        valid.append(record);
                }
                // Records that are not valid are left out: of 4 rescued with 1 invalid, 3 are
                // stored. If none is valid, the store is not touched.
                if (!valid.isEmpty()) {
                    auto replace = s._syncCoordinator->replaceAllPlaintextInStore(std::move(valid), false, true);
                    co_await std::move(replace);
                }
            }
        } catch (const std::exception& error) {
            qWarning() << "Silent rescue restore failed:" << error.what();
        } catch (...) {
            qWarning() << "Silent rescue restore failed";
        }
    }

    if (s._state.user || s._syncCoordinator->recordCount() > 0) {
        s._state.isBootstrapping = false;
        s.notifyListeners();
    }

    // Signed out, the session starts offline and neither the event stream nor a sync is begun.
    if (!s._state.user) {
        s._state.isOffline = true;
    } else {
        // Both tasks start here but are not waited for, so a slow or absent server does not hold
        // up the start. Their failures end up in the log.
        auto realtime = s._serverSync->startRealtimeIfNeeded();
        runDetached(std::move(realtime), "Starting the event stream failed:");
        auto sync = s._serverSync->syncWithServer();
        runDetached(std::move(sync), "The first sync failed:");
    }

    // Sent whether or not somebody is signed in, and not waited for either.
    auto report = s._installTracking.reportLaunchIfNeeded(s._apiClient);
    runDetached(std::move(report), "Launch report failed:");

    s._state.isBootstrapping = false;
    s.notifyListeners();

    // The bridge can be the application's shared instance and keep the listener after this
    // controller is gone; the guard then turns the call into nothing.
    QPointer<SessionController> guard(&s);
    s._passkeyBridge.attachListener([guard] {
        if (!guard)
            return;
        auto drain = guard->drainNativePasskeyEvents();
        runDetached(std::move(drain), "Applying passkey events failed:");
    });
    // Applies what was already waiting when the listener was attached. The pointer is passed as a
    // parameter, not captured: the lambda is a temporary that ends with this statement, while
    // parameters are kept in the coroutine's frame.
    [](QPointer<SessionController> self) -> QCoro::Task<void> {
        try {
            co_await self->drainNativePasskeyEvents();
        } catch (const std::exception& error) {
            qWarning() << "Applying passkey events failed:" << error.what();
        }
        // Checked again, since the controller may have been destroyed during the wait. The sync is
        // scheduled after the drain, also when that failed, so that waiting events are applied
        // first.
        if (self)
            self->_recordOperations->scheduleNativePasskeySync();
    }(guard);

    // Moves the pointer and not the controller, so the tasks, the guard and the listener that
    // refer to it stay valid.
    co_return std::move(session);
}

void SessionController::lockVault()
{
    // Held until the user unlocks: no sync may take the device's copy of the key meanwhile.
    _keyManager.lockByUser();
    // Follows the key's lock, so the records leave memory when there is no longer a key at hand to
    // open them again.
    _syncCoordinator->clearMemoryPlaintext();
    // Without end-to-end encryption the records only leave memory until the next load.
    if (_state.vaultEncrypted())
        _state.isVaultLocked = true;
    // Scheduled after key and records are gone, so the sync works from the locked state.
    _recordOperations->scheduleNativePasskeySync();
    notifyListeners();
}

// ---- Record operations, rescue copy, passkey bridge ----

QCoro::Task<void> SessionController::saveRecord(TotpRecord record)
{
    // Changes to records go through the operations that share _state and the coordinator with the
    // sync; the lists offered here catch up through the coordinator's generation.
    return _recordOperations->saveRecord(std::move(record));
}

QCoro::Task<void> SessionController::deleteRecord(qint64 id)
{
    return _recordOperations->deleteRecord(id);
}

QCoro::Task<void> SessionController::toggleFavoriteRecord(qint64 id)
{
    return _recordOperations->toggleFavoriteRecord(id);
}

QCoro::Task<void> SessionController::archiveRecord(qint64 id)
{
    return _recordOperations->archiveRecord(id);
}

QCoro::Task<void> SessionController::unarchiveRecord(qint64 id)
{
    return _recordOperations->unarchiveRecord(id);
}

QCoro::Task<void> SessionController::renameFolder(QString oldName, QString newName)
{
    // The old name comes first; both are strings, so a swap would compile.
    return _recordOperations->renameFolder(std::move(oldName), std::move(newName));
}

QCoro::Task<int> SessionController::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    return _recordOperations->importBackupRecords(std::move(records), merge);
}

QCoro::Task<bool> SessionController::restoreFromFixedRescueBackup()
{
    return _recordOperations->restoreFromFixedRescueBackup();
}

QCoro::Task<bool> SessionController::restoreFromSystemBackupFile()
{
    return _recordOperations->restoreFromSystemBackupFile();
}

QCoro::Task<std::optional<bool>> SessionController::restoreFromRescueFile(QString text)
{
    return _recordOperations->restoreFromRescueFile(std::move(text));
}

void SessionController::dismissRescueBackupPrompt()
{
    _recordOperations->dismissRescueBackupPrompt();
}

QCoro::Task<void> SessionController::checkRescueBackupOnColdStart(RescuePromptPresenter showPrompt,
                                                                  std::function<bool()> stillShown)
{
    // Both callbacks are moved along because the operation can go on after this function has
    // returned; whatever they capture has to live until the task ends.
    return _recordOperations->checkRescueBackupOnColdStart(std::move(showPrompt), std::move(stillShown));
}

QCoro::Task<void> SessionController::drainNativePasskeyEvents()
{
    // bootstrap() runs this once at the start, and the bridge's listener runs it again each time
    // it is called.
    return _recordOperations->drainNativePasskeyEvents();
}
