#pragma once

#include "core/api/api_client.h"
#include "core/models/auth_user.h"
#include "core/models/captcha_config.h"
#include "core/models/register_result.h"
#include "core/models/totp_record.h"
#include "core/utils/json_reader.h"
#include "features/session/session_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AuthRepository;
class AiPushTokenCoordinator;
class InstallTrackingService;
class KeyManagerRowCipher;
class LegacyMigrationService;
class LocalDeviceKeyService;
class LocalVaultRepository;
class LocalVaultSyncBookkeeping;
class MmkvVaultRowStore;
class NativePasskeyBridge;
class QTimer;
class RescueBackupService;
class SessionAccountOperations;
class SessionHandOver;
class SessionNotifier;
class SessionRecordOperations;
class SessionServerSync;
class SessionVaultOperations;
class SettingsRepository;
class TotpRepository;
class TotpRepositoryRecordRemote;
class UnifiedRealtimeClient;
class VaultKeyManager;
class VaultRepository;
class VaultSyncCoordinator;

// Services of neighbouring subsystems for the session; null takes the process-wide instance.
struct SessionServices
{
    NativePasskeyBridge* passkeyBridge = nullptr;
    InstallTrackingService* installTracking = nullptr;
    AiPushTokenCoordinator* aiPushTokens = nullptr;
    VaultKeyManager* keyManager = nullptr;
    LocalDeviceKeyService* deviceKeys = nullptr;
    RescueBackupService* rescue = nullptr;
    UnifiedRealtimeClient* realtime = nullptr;
    // Used by the bootstrap only.
    LegacyMigrationService* legacyMigration = nullptr;
    // Null builds them over the AppStorage instance.
    std::shared_ptr<LocalVaultRepository> localVaultRepository;
    std::shared_ptr<SettingsRepository> settingsRepository;
    // The local clock; tests move it.
    std::function<QDateTime()> now;
};

// What the bootstrap starts a session with: the server client's options (none of them set
// takes the build's server and the app's credential store) and the neighbouring services.
struct SessionBootstrapOptions
{
    ApiClientOptions api;
    SessionServices services;
};

// The one observable state of the application: the signed-in user, the flags every screen
// shows (busy, syncing, offline, vault locked), the last error and the one-shot sync
// message, and the display settings. Screens listen to changed() and call its operations;
// everything runs on the UI thread and interleaves only at awaits.
class SessionController : public QObject
{
    Q_OBJECT
public:
    using Services = SessionServices;

    static constexpr int smsCooldownSeconds = 60;
    static constexpr const char* offlineModeKey = "has_entered_offline_mode_v2";
    static constexpr const char* themeModeKey = "app_theme_mode";
    static constexpr const char* orientationModeKey = "app_orientation_mode";
    static constexpr const char* lastIdentifierKey = "last_login_identifier";

    explicit SessionController(std::shared_ptr<ApiClient> apiClient, Services services = {},
                               QObject* parent = nullptr);
    ~SessionController() override;

    // The one client of the server API; other subsystems use it for their own requests.
    const std::shared_ptr<ApiClient>& apiClient() const { return _apiClient; }
    // Owner of the decrypted records; other subsystems read them from it.
    VaultSyncCoordinator& syncCoordinator() const { return *_syncCoordinator; }

    // The decrypted records, in the coordinator's order; the active and archived ones. Each is
    // one list the session keeps and hands out shared (a copy costs nothing), built again only
    // after the records changed: a caller can tell an unchanged list by its data pointer.
    QList<TotpRecord> records() const;
    QList<TotpRecord> activeRecords() const;
    QList<TotpRecord> archivedRecords() const;
    // Distinct record ids with changes the server has not confirmed.
    int pendingSyncCount() const;
    // Records of the vault that the held key does not open; they are kept as received.
    int unopenedRecordCount() const;
    // Of those, the rows kept for other accounts than the signed-in one.
    int keptForOtherAccountsCount() const;
    // Of those, the ones sealed under their account's end-to-end key.
    int sealedForOtherAccountsCount() const;
    // Of those, the device's own records kept apart from the account.
    int devicesOwnKeptApartCount() const;
    // Moves on each time a deletion of the account asked here and never answered is settled as
    // done by the server's refusal of the session.
    int deletionsSettled() const { return _state.deletionsSettled; }
    // What the device holds, as clearing the local data would destroy it: every record,
    // readable or sealed under an account's key.
    struct HeldRecordCounts
    {
        int total = 0;
        int readable = 0;
        int archived = 0;
        int sealed = 0;
        int passkeys = 0;
    };
    HeldRecordCounts heldRecordCounts() const;
    // Signed out over records sealed under an account's end-to-end key (left by its log-out,
    // or by a sign-out the server forced) and nothing readable: nothing opens them until that
    // account signs in and unlocks, so the vault is not empty but closed. Beside readable
    // records they are kept and counted, and the readable ones are shown.
    bool hasSignedOutSealedRecords() const;

    // Everything the session knows at this moment; the getters below read single fields of it.
    const SessionState& state() const { return _state; }
    bool isBootstrapping() const { return _state.isBootstrapping; }
    bool isBusy() const { return _state.isBusy; }
    bool isSyncing() const { return _state.isSyncing; }
    // Whether a sync, a busy operation or an event handler started in the background is still
    // running: a session may only be destroyed once this is false, since their next step would
    // touch it.
    bool hasWorkInFlight() const;
    bool isOffline() const { return _state.isOffline; }
    bool hasEnteredOfflineMode() const { return _state.hasEnteredOfflineMode; }
    bool isVaultLocked() const { return _state.isVaultLocked; }
    const std::optional<QString>& errorMessage() const { return _state.errorMessage; }
    const QString& lastIdentifier() const { return _state.lastIdentifier; }
    const std::optional<AuthUser>& user() const { return _state.user; }
    SessionThemeMode themeMode() const { return _state.themeMode; }
    AppOrientationMode orientationMode() const { return _state.orientationMode; }
    const std::optional<QString>& locale() const { return _state.locale; }
    const std::optional<QString>& syncMessage() const { return _state.syncMessage; }
    // The screen that shows the sync message as a notification takes it back.
    void clearSyncMessage() { _state.syncMessage.reset(); }
    // The user's language choice when set, else the system's; messages the controller
    // composes itself use it.
    bool isZh() const;

    // Display settings: kept, stored, then listeners hear of them.
    QCoro::Task<void> setThemeMode(SessionThemeMode mode);
    // None or "system" follows the system.
    QCoro::Task<void> setLocale(std::optional<QString> languageCode);
    QCoro::Task<void> setOrientationMode(AppOrientationMode mode);
    // The user chose local use; remembered across runs.
    void enterOfflineMode();

    // SMS send cooldown, per phone, 60 seconds. Whole seconds left (0 when none); a phone
    // other than the last send's is never blocked; no phone asks about the running one.
    int getSmsCooldownRemaining(std::optional<QString> phone = std::nullopt) const;
    void startSmsCooldown(const QString& phone);
    bool hasSmsCooldownTimer() const { return _smsCooldownTimer != nullptr; }

    // Sends an SMS code unless the phone is cooling down (then ApiException 429 at once,
    // before the busy wrapper). purpose: "login", "register", "reset_password" or
    // "change_password". A non-empty captcha result goes along as its verify parameter.
    QCoro::Task<void> sendSmsCode(std::optional<QString> captchaResult, QString phone,
                                  QString purpose = QStringLiteral("login"));
    // Registration does not sign in; it remembers the phone for the sign-in form.
    QCoro::Task<RegisterResult> registerByPhone(QString code, QString password, QString phone);
    // Old password and code are sent only when non-empty; the session stays signed in.
    QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword = std::nullopt,
                                     std::optional<QString> smsCode = std::nullopt);
    // A server failure also lands in errorMessage; it does not clear an earlier one.
    QCoro::Task<std::optional<CaptchaConfig>> getMobileCaptchaConfig();

    // Sends the user's feedback; the server's answer object. Failures reach the caller as
    // ApiException; no busy flag.
    QCoro::Task<Json> submitFeedback(QString contact, QString content, QString deviceInfo, QString type);

    // The busy wrapper: busy on, run, keep the failure's text in errorMessage and pass it on,
    // busy off. It does not refuse a second call; screens disable their buttons instead.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> operation);

    void notifyListeners() { emit changed(); }

    // ---- Start and locking ----
    // The only production way to create the controller: settings, 1.x migration, cached user,
    // local vault, silent rescue restore, then the event stream, the first sync and the
    // passkey bridge are started without waiting. A failure before the rescue step fails it.
    static QCoro::Task<std::unique_ptr<SessionController>> bootstrap(SessionBootstrapOptions options = {});
    // Drops the master key and the decrypted records; the rows stay.
    void lockVault();

    // ---- Record operations, rescue copy, passkey bridge ----
    // Shows the cold-start rescue prompt and completes when it closes.
    using RescuePromptPresenter = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> saveRecord(TotpRecord record);
    QCoro::Task<void> deleteRecord(qint64 id);
    QCoro::Task<void> toggleFavoriteRecord(qint64 id);
    QCoro::Task<void> archiveRecord(qint64 id);
    QCoro::Task<void> unarchiveRecord(qint64 id);
    QCoro::Task<void> renameFolder(QString oldName, QString newName);
    // Answers the number of records added (merged duplicates are not counted).
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge);
    QCoro::Task<bool> restoreFromFixedRescueBackup();
    QCoro::Task<bool> restoreFromSystemBackupFile();
    // The text of a rescue file the user picked in the app's own file dialog: none when it is
    // no rescue copy that this device opens, else whether its records were restored.
    QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString text);
    void dismissRescueBackupPrompt();
    // Called after the first frame of the home and sign-in pages; stillShown tells whether the
    // calling page is still on screen (none: it is).
    QCoro::Task<void> checkRescueBackupOnColdStart(RescuePromptPresenter showPrompt,
                                                   std::function<bool()> stillShown = {});
    QCoro::Task<void> drainNativePasskeyEvents();

    // ---- Server sync and event stream ----
    // The manual refresh: always asks the server (no quick check), inside the busy wrapper.
    // Signed out it fails with the request to sign in first.
    QCoro::Task<void> refreshRecords();
    // The foreground hook's sync: reconnects the event stream, syncs at most every 10 seconds.
    QCoro::Task<void> syncOnResume();

    // ---- Sign-in and account ----
    // Asked when another account signs in on a device that holds records: true merges them
    // into that account, false loads its own data only, none cancels the sign-in.
    using ConfirmSwitch = std::function<QCoro::Task<std::optional<bool>>()>;
    // What a sign-in to another account than the last synchronised one asks about: the records
    // the device holds, readable and, signed out, sealed under an account's key. While the
    // question is open, the number it is asked with (the signing-in account's own sealed rows
    // are not another account's).
    int localRecordCount() const;
    // Sign-in, then the hand-over of the local records; a refused sign-in keeps the identifier in memory only.
    QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch = {});
    QCoro::Task<void> loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch = {});
    // A reset signs the user in; into another account than the last synchronised one, the
    // user is asked like at a sign-in when a question is given.
    QCoro::Task<void> resetPassword(QString code, QString newPassword, QString phone, ConfirmSwitch confirmSwitch = {});
    // The hand-over to the account that has just signed in; runs inside the caller's busy wrapper.
    QCoro::Task<void> handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch = {});
    // Signed out locally also when the server cannot be reached; the records stay on the device.
    QCoro::Task<void> logout();
    // Every local record and its bookkeeping; signed out, also the remembered account and app-lock settings.
    QCoro::Task<void> clearLocalData();
    // A refused deletion leaves the session signed in, token and event stream included.
    QCoro::Task<void> deleteAccount(QString password);

    // ---- Vault encryption and unlock ----
    // Signed in only. Seals every record under a new master key; answers the recovery key
    // (29 characters), which nothing stores.
    QCoro::Task<QString> enableVaultEncryption(QString masterPassword);
    // secret: the recovery key when useRecoveryKey, else the master password. Aborts before
    // the server call when a record does not open.
    QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret);
    // True when unlocked; false for a wrong password or when the local rows do not open.
    QCoro::Task<bool> unlockVaultWithPassword(QString masterPassword);
    // The device-bound copy, silently when it opens, else after the user's verification.
    QCoro::Task<bool> tryUnlockVaultWithBiometrics();
    // Sets a new master password with the recovery key and re-seals every record.
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey);

signals:
    void changed();

private:
    friend class SessionTestAccess; // tests set up a signed-in session without the sign-in flow

    QDateTime now() const;
    void onSmsCooldownTick();

    // The record lists as last handed out, and the coordinator's generation they were built at.
    struct RecordLists
    {
        quint64 generation = 0;
        QList<TotpRecord> all;
        QList<TotpRecord> active;
        QList<TotpRecord> archived;
    };
    const RecordLists& recordLists() const;

    SessionState _state;
    std::shared_ptr<SettingsRepository> _settingsRepository;
    std::shared_ptr<LocalVaultRepository> _localVaultRepository;
    std::shared_ptr<ApiClient> _apiClient;
    std::unique_ptr<AuthRepository> _authRepository;
    std::unique_ptr<TotpRepository> _totpRepository;
    std::unique_ptr<VaultRepository> _vaultRepository;
    std::unique_ptr<MmkvVaultRowStore> _rowStore;
    NativePasskeyBridge& _passkeyBridge;
    InstallTrackingService& _installTracking;
    AiPushTokenCoordinator& _aiPushTokens;
    VaultKeyManager& _keyManager;
    LocalDeviceKeyService& _deviceKeys;
    RescueBackupService& _rescue;
    UnifiedRealtimeClient& _realtime;
    // The local clock; the system's unless the services gave one.
    std::function<QDateTime()> _now;
    // What the sync coordinator reaches the store, the keys and the server through.
    std::unique_ptr<LocalVaultSyncBookkeeping> _syncBookkeeping;
    std::unique_ptr<TotpRepositoryRecordRemote> _recordRemote;
    std::unique_ptr<KeyManagerRowCipher> _rowCipher;
    std::unique_ptr<VaultSyncCoordinator> _syncCoordinator;
    // How the parts tell the screens of a change.
    std::unique_ptr<SessionNotifier> _notifier;
    // The operations of the session, each group in its own part.
    std::unique_ptr<SessionRecordOperations> _recordOperations;
    std::unique_ptr<SessionVaultOperations> _vaultOperations;
    std::unique_ptr<SessionHandOver> _handOver;
    std::unique_ptr<SessionServerSync> _serverSync;
    std::unique_ptr<SessionAccountOperations> _accountOperations;

    QTimer* _smsCooldownTimer = nullptr;
    mutable std::optional<RecordLists> _recordLists;
};
