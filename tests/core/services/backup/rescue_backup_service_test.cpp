/*
 * Checks the key derived from a device identifier and the lookup of that identifier. Derivation is
 * compared with fixed digests, while the lookup runs against a fake host that answers, lacks the
 * method or fails. Without a usable answer the lookup must give the configured fallback.
 */
#include "config/app_config.h"
#include "core/services/backup/rescue_backup_service.h"
#include "support/fake_device_host.h"

#include <QRegularExpression>
#include <QTest>

class RescueBackupServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // The service is a shared instance, so a host left installed would also answer in
    // noHostAtAllGivesTheFallback.
    void cleanup() { FakeDeviceHost::uninstall(); }

    void deriveKeyKnownAnswers()
    {
        // python3: hashlib.sha256(b'device-123::' + salt).hexdigest()
        auto& rescue = RescueBackupService::instance();
        QCOMPARE(rescue.deriveKey(QStringLiteral("device-123")).toByteArray().toHex(),
                 QByteArray("044c5d49b6961d1bc353163ec467274bedf1bfe4a4d116c87deb1d12f0112431"));
        // A non-ASCII identifier also pins how the text is encoded to bytes before hashing.
        QCOMPARE(rescue.deriveKey(QStringLiteral("设备")).toByteArray().toHex(),
                 QByteArray("529c58b372b1159fafb6adddb6abf4323906ad7ab631b4073ced2357fce99781"));
        QCOMPARE(AppConfig::rescueKeySalt().size(), 50);
        QCOMPARE(AppConfig::deviceIdFallback().size(), 35);
    }

    void deviceIdentifier_data()
    {
        // The mode travels as an int, which needs no metatype registration, and is cast back in
        // the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("hostId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host answers, trimmed") << int(FakeDeviceHost::Mode::serves) << "abc-123" << "abc-123";
        QTest::newRow("blank answer") << int(FakeDeviceHost::Mode::serves) << "  " << AppConfig::deviceIdFallback();
        // The "x" must not show up in the result.
        QTest::newRow("no host method") << int(FakeDeviceHost::Mode::notImplemented) << "x" << AppConfig::deviceIdFallback();
        QTest::newRow("host error") << int(FakeDeviceHost::Mode::platformError) << "x" << AppConfig::deviceIdFallback();
    }

    void deviceIdentifier()
    {
        QFETCH(int, mode);
        QFETCH(QString, hostId);
        QFETCH(QString, expected);
        auto host = FakeDeviceHost::install();
        host->idMode = static_cast<FakeDeviceHost::Mode>(mode);
        host->deviceId = hostId;
        // Expected for this mode alone, because an announced warning that never comes fails the
        // test.
        if (host->idMode == FakeDeviceHost::Mode::platformError)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^获取设备唯一 ID 失败: ")));
        QCOMPARE(QCoro::waitFor(RescueBackupService::instance().getDeviceUniqueId()), expected);
    }

    void noHostAtAllGivesTheFallback()
    {
        QCOMPARE(QCoro::waitFor(RescueBackupService::instance().getDeviceUniqueId()), AppConfig::deviceIdFallback());
    }
};

QTEST_GUILESS_MAIN(RescueBackupServiceTest)
#include "rescue_backup_service_test.moc"
