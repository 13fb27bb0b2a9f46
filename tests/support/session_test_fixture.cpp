/*
 * Stands up one app installation inside the test process: AppStorage over a folder, a faked device
 * host and a fake server, either owned or borrowed. A test usually seeds state with signIn(),
 * writeMasterRows() or persistDeviceMasterKey(), then calls bootstrap(), which blocks while the
 * first sync settles. AppStorage, the vault key manager and the device key service are
 * process-wide, so the constructors, restart() and the destructor all reset them, and two fixtures
 * alive at once would share them.
 */
#include "support/session_test_fixture.h"

#include "core/models/auth_user.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "support/event_loop_wait.h"
#include "support/fake_device_host.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QDir>
#include <QTest>

SessionTestFixture::SessionTestFixture() : SessionTestFixture(QString()) {}

// _dir is declared before _folder, so its path exists by the time an empty argument falls back to
// it; swapping the two members would read an unconstructed directory.
SessionTestFixture::SessionTestFixture(const QString& folder)
    : _folder(folder.isEmpty() ? _dir.path() : folder)
    , _server(std::make_unique<FakeServer>())
{
    FakeDeviceHost::install();
    openStorage();
    _server->start();
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
}

// _server stays null here, so server() resolves to the borrowed one, which this constructor does
// not start.
SessionTestFixture::SessionTestFixture(const QString& folder, FakeServer& server) : _folder(folder), _external(&server)
{
    FakeDeviceHost::install();
    openStorage();
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
}

SessionTestFixture::~SessionTestFixture()
{
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
    // Lets go of the store while its folder still exists: _dir removes the folder after this body
    // has finished.
    TestAppStorage::useFreshMemory();
    FakeDeviceHost::uninstall();
}

void SessionTestFixture::openStorage()
{
    TestAppStorage::useFreshMemory();
    AppStorageOptions options;
    options.applicationSupportFolder = _folder;
    options.mappedStoreFolder = QDir(_folder).filePath(QStringLiteral("kvstore"));
    // Each lookup gives a null string, so variables set on the machine running the tests do not
    // reach the storage through this hook.
    options.environment = [](const char*) { return QString(); };
    AppStorage::initializeSync(options);
}

std::unique_ptr<SessionController> SessionTestFixture::bootstrap()
{
    return bootstrap(server().clientOptions(_credentials));
}

std::unique_ptr<SessionController> SessionTestFixture::bootstrap(ApiClientOptions api)
{
    SessionBootstrapOptions options;
    options.api = std::move(api);
    options.services = services;
    // A realtime client set by the test wins. Otherwise the fixture lends its own as a raw
    // pointer, so the controller must not outlive the fixture.
    if (!options.services.realtime)
        options.services.realtime = _realtime.get();
    std::unique_ptr<SessionController> session = waitForTask(SessionController::bootstrap(options));
    const auto settled = [&session] { return !session->isSyncing() && !session->isBusy(); };
    // Either wait gives up after 10000 ms. A timeout is just a warning and the session is still
    // returned, so a test may then go on while a sync is running.
    if (!(answerAtOnce ? EventLoopWait::until(settled, 10000) : QTest::qWaitFor(settled, 10000)))
        qWarning("The first sync did not end");
    return session;
}

// The server, the credential store and the folder are left alone, which is how the next
// bootstrap() finds the same account and rows.
void SessionTestFixture::restart()
{
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
    openStorage();
}

qint64 SessionTestFixture::signIn(bool vaultEncrypted, const QString& phone)
{
    const qint64 userId = server().state().addUser(QStringLiteral("alice"), QStringLiteral("secret-pass"), phone);
    // Set on the server's account here and on the cached user below, so both sides agree about the
    // vault.
    server().state().user(userId)->vault.isEncrypted = vaultEncrypted;
    // Leaves the token in the installation's credential store.
    server().createSignedInClient(userId, _credentials);
    AuthUser user;
    user.id = userId;
    user.username = QStringLiteral("alice");
    if (!phone.isEmpty())
        user.phone = phone;
    user.isVaultEncrypted = vaultEncrypted;
    LocalVaultRepository repository(AppStorage::instance());
    waitForTask(repository.saveUser(user));
    return userId;
}

void SessionTestFixture::writeMasterRows(const QList<TotpRecord>& records, const QByteArray& masterKey)
{
    VaultKeyManager& keys = VaultKeyManager::instance();
    keys.setMasterKey(SecretBytes::fromByteArray(masterKey));
    const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
    MmkvVaultRowStore rows(AppStorage::instance());
    for (const TotpRecord& record : records) {
        VaultLocalRowOptions options;
        options.syncVersion = record.syncVersion();
        // Version and base are equal: a record at syncVersion 7 is stored as 7 over base 7.
        options.baseSyncVersion = record.syncVersion();
        const auto row = keys.encryptLocalRow(record, deviceKey, true, options);
        waitForTask(rows.putRow(*row));
    }
    // The master key was held just for sealing; dropping it makes the next bootstrap() start
    // without one.
    keys.lock();
}

void SessionTestFixture::persistDeviceMasterKey(const QByteArray& masterKey)
{
    waitForTask(VaultKeyManager::instance().persistMasterKeyForBiometrics(SecretBytes::fromByteArray(masterKey)));
}

void SessionTestFixture::failRecordFetches()
{
    FakeFault down;
    down.status = 503;
    for (const char* path : {"/api/totp", "/api/totp/changes", "/api/totp/sync-check"})
        server().addFault("GET", QString::fromLatin1(path), down);
}

std::optional<QString> SessionTestFixture::stored(const QString& key) const
{
    return AppStorage::instance().getStringSync(key);
}
