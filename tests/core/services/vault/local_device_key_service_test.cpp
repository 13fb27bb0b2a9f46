/*
 * Follows a device key through creation, storage, reopening and replacement. The stored text is
 * either a host-wrapped blob starting with "ls1:" or a v1 envelope sealed under a derived key,
 * depending on what the fake host can do. A restart is played by building a second service over
 * the same storage, so that the key has to come from the stored text and not from a cache. Storage
 * is shared by the tests, which is why it is reset both before and after each one.
 */
#include "config/app_config.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "support/fake_device_host.h"
#include "support/test_app_storage.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString keyName = QStringLiteral("qd_totp_local_device_key_v1");

// Each call gives a service with no key cached yet, while the storage and the wrapper behind it
// stay the same instances.
LocalDeviceKeyService makeService(bool hostFree = false)
{
    return LocalDeviceKeyService(AppStorage::instance(), DeviceSecretWrapper::instance(), RescueBackupService::instance(), hostFree);
}

QString stored()
{
    // A missing entry becomes an empty string, which then fails the prefix and part-count checks
    // of the callers.
    return AppStorage::instance().getStringSync(keyName).value_or(QString());
}
} // namespace

class LocalDeviceKeyServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup()
    {
        FakeDeviceHost::uninstall();
        TestAppStorage::useFreshMemory();
    }

    void hostWrappedKeySurvivesARestart()
    {
        QTemporaryDir dir;
        AppStorageOptions options;
        options.applicationSupportFolder = dir.path();
        options.mappedStoreFolder = dir.filePath(QStringLiteral("kvstore"));
        AppStorage::initializeSync(options);
        // The reset below would lose a key held in memory, so the test first makes sure that the
        // folder is in use.
        QVERIFY(AppStorage::usesMappedStore());
        FakeDeviceHost::install();

        QByteArray first;
        {
            auto service = makeService();
            first = QCoro::waitFor(service.getOrCreateKey()).toByteArray();
            QCOMPARE(first.size(), 32);
            QVERIFY(stored().startsWith(QLatin1String("ls1:")));
            // The same key from the cache.
            QCOMPARE(QCoro::waitFor(service.getOrCreateKey()).toByteArray(), first);
        }
        // Drops the open store, then opens the same folder again, so an equal key can only have
        // been read back from the files.
        TestAppStorage::useFreshMemory();
        AppStorage::initializeSync(options);
        auto restarted = makeService();
        QCOMPARE(QCoro::waitFor(restarted.getOrCreateKey()).toByteArray(), first);
    }

    void sealedKeyIsUpgradedOnceTheHostCanWrap()
    {
        auto host = FakeDeviceHost::install();
        // The wrapper answers null in this mode, which sends the service to the sealed form.
        host->wrapMode = FakeDeviceHost::Mode::notImplemented;
        auto service = makeService();
        const QByteArray key = QCoro::waitFor(service.getOrCreateKey()).toByteArray();
        QCOMPARE(stored().split(QLatin1Char(':')).size(), 3); // a v1 envelope
        // It is sealed under the key derived from the label and the host's device id.
        const SecretBytes wrappingKey = RescueBackupService::instance().deriveKey(AppConfig::localDeviceKeyLabel() + host->deviceId);
        QCOMPARE(VaultCryptoService::instance().decryptBytes(stored(), wrappingKey).toByteArray(), key);

        host->wrapMode = FakeDeviceHost::Mode::serves;
        auto restarted = makeService();
        // The upgrade happens inside this call: the envelope is opened, the same key is returned
        // and the stored text is rewritten. The prefix is therefore checked afterwards.
        QCOMPARE(QCoro::waitFor(restarted.getOrCreateKey()).toByteArray(), key);
        QVERIFY(stored().startsWith(QLatin1String("ls1:")));
    }

    void hostFreeModeNeverAsksTheHost()
    {
        auto host = FakeDeviceHost::install();
        auto service = makeService(true);
        const QByteArray key = QCoro::waitFor(service.getOrCreateKey()).toByteArray();
        QVERIFY(host->calls.isEmpty());
        // With no host to ask, the fallback id takes the place of host->deviceId in the
        // derivation.
        const SecretBytes wrappingKey = RescueBackupService::instance().deriveKey(AppConfig::localDeviceKeyLabel() + AppConfig::deviceIdFallback());
        QCOMPARE(VaultCryptoService::instance().decryptBytes(stored(), wrappingKey).toByteArray(), key);
        // The label is part of the derivation input, so changing it would leave envelopes already
        // sealed this way unopenable.
        QCOMPARE(AppConfig::localDeviceKeyLabel().size(), 22);
    }

    void concurrentFirstCallsCreateOneKey()
    {
        auto host = FakeDeviceHost::install();
        auto service = makeService();
        // Both calls start before either is waited for. If each made its own random key, one
        // caller would hold a key that storage no longer has.
        auto a = service.getOrCreateKey();
        auto b = service.getOrCreateKey();
        const QByteArray keyA = QCoro::waitFor(std::move(a)).toByteArray();
        const QByteArray keyB = QCoro::waitFor(std::move(b)).toByteArray();
        QCOMPARE(keyA, keyB);
        QCOMPARE(host->calls.value(QStringLiteral("wrapDeviceSecret")), 1);
        // Equal results do not prove what was stored, so a fresh service reads it back.
        auto restarted = makeService();
        QCOMPARE(QCoro::waitFor(restarted.getOrCreateKey()).toByteArray(), keyA);
    }

    void unopenableKeyIsKeptAsideNotOverwritten()
    {
        auto host = FakeDeviceHost::install();
        auto service = makeService();
        const QByteArray original = QCoro::waitFor(service.getOrCreateKey()).toByteArray();
        const QString originalWrapped = stored();

        host->hostSecret = 0x11; // as if the profile moved to another machine
        auto restarted = makeService();
        // The pattern leaves the number open because it is a time taken during the call.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("已另存于 qd_totp_local_device_key_v1_unopened_\\d+")));
        const QByteArray replacement = QCoro::waitFor(restarted.getOrCreateKey()).toByteArray();
        QCOMPARE(replacement.size(), 32);
        QVERIFY(replacement != original);
        QVERIFY(stored() != originalWrapped);

        // The old wrapped key is still there for a later recovery.
        host->hostSecret = 0x5a;
        bool foundAside = false;
        // The name ends in a millisecond time that the test does not know, so it tries each one
        // backwards from now, for about 60000 steps, and stops at the first hit.
        for (qint64 t = QDateTime::currentMSecsSinceEpoch(); t > QDateTime::currentMSecsSinceEpoch() - 60000 && !foundAside; --t) {
            const auto aside = AppStorage::instance().getStringSync(keyName + QStringLiteral("_unopened_") + QString::number(t));
            if (aside) {
                foundAside = true;
                const auto opened = QCoro::waitFor(DeviceSecretWrapper::instance().unwrapSecret(*aside));
                QVERIFY(opened);
                QCOMPARE(opened->toByteArray(), original);
            }
        }
        QVERIFY(foundAside);
    }
};

QTEST_GUILESS_MAIN(LocalDeviceKeyServiceTest)
#include "local_device_key_service_test.moc"
