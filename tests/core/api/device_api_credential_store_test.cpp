/*
 * Runs ApiClient against in-memory app storage and a fake host, then reads the raw stored values
 * under the client's own keys. A token goes from setAuthToken into AppStorage and comes back when
 * another client is created on the same storage. Storage and host are shared by the whole process,
 * so init sets up both before each test and a test changes the host's mode only after that.
 */
#include "core/api/api_client.h"
#include "core/api/device_api_credential_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "support/fake_device_host.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QTest>

// The production credential store: the token reaches the app's store only in the host's
// wrapped form, and a new client on the same store signs in with it again.
class DeviceApiCredentialStoreTest : public QObject
{
    Q_OBJECT

    static ApiClientOptions options()
    {
        ApiClientOptions o;
        o.baseUrl = QStringLiteral("https://api.example.test");
        return o; // no store: the client takes the production one
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        FakeDeviceHost::install();
    }
    void cleanup() { FakeDeviceHost::uninstall(); }

    void tokenIsStoredWrappedAndReadBack()
    {
        std::shared_ptr<ApiClient> client = waitForTask(ApiClient::create(options()));
        waitForTask(client->setAuthToken(QStringLiteral("secret-token-123")));

        const std::optional<QString> stored = AppStorage::instance().getStringSync(QString::fromLatin1(ApiClient::authTokenKey));
        QVERIFY(stored);
        QVERIFY(DeviceSecretWrapper::isNativeWrapped(*stored));
        QVERIFY(!stored->contains(QStringLiteral("secret-token")));
        const std::optional<QString> clientId = AppStorage::instance().getStringSync(QString::fromLatin1(ApiClient::clientIdKey));
        QVERIFY(clientId && !clientId->isEmpty());

        // The two clients share only the storage, so a matching token proves that the wrapped
        // value can be unwrapped again, and a matching id that create took the stored one.
        std::shared_ptr<ApiClient> again = waitForTask(ApiClient::create(options()));
        QCOMPARE(again->authToken(), std::optional<QString>(QStringLiteral("secret-token-123")));
        QCOMPARE(again->clientId(), *clientId);
    }

    void plainLegacyTokenIsRewrapped()
    {
        AppStorage::instance().setStringSync(QString::fromLatin1(ApiClient::authTokenKey), QStringLiteral("legacy-plain"));
        std::shared_ptr<ApiClient> client = waitForTask(ApiClient::create(options()));
        QCOMPARE(client->authToken(), std::optional<QString>(QStringLiteral("legacy-plain")));
        // The rewrapped value may land after create has finished, so this polls instead of
        // checking once.
        QTRY_VERIFY(DeviceSecretWrapper::isNativeWrapped(
                AppStorage::instance().getStringSync(QString::fromLatin1(ApiClient::authTokenKey)).value_or(QString())));
    }

    void hostThatCannotWrapLeavesNoTokenAtRest()
    {
        // The mode is set before create, so each wrap the client tries meets it. The token still
        // works in memory while its key stays absent.
        FakeDeviceHost::install()->wrapMode = FakeDeviceHost::Mode::notImplemented;
        std::shared_ptr<ApiClient> client = waitForTask(ApiClient::create(options()));
        waitForTask(client->setAuthToken(QStringLiteral("secret-token-123")));
        QCOMPARE(client->authToken(), std::optional<QString>(QStringLiteral("secret-token-123")));
        QVERIFY(!AppStorage::instance().getStringSync(QString::fromLatin1(ApiClient::authTokenKey)));
    }
};

QTEST_GUILESS_MAIN(DeviceApiCredentialStoreTest)
#include "device_api_credential_store_test.moc"
