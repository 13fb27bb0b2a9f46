/*
 * Runs the launch reporter against a fake server, a fake device host, in-memory storage and a
 * clock the tests move by hand. A typical test accepts the privacy agreement, reports one launch,
 * changes the time, version or sign-in state, reports again and counts the launch requests that
 * reached the server. The reporter's memory of earlier launches lies in AppStorage, so the tests
 * also read and overwrite its keys directly. Clock, operating system, host and storage are
 * process-wide overrides, which have to be in place before a report and are undone after each
 * test.
 */
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/install_tracking_service.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/platform_utils.h"
#include "support/fake_device_host.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QFloat16>
#include <QTest>

class InstallTrackingServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<FakeDeviceHost> _host;
    std::shared_ptr<ApiClient> _client;
    qint64 _userId = 0;
    // 2026-03-01 10:00 UTC = 18:00 in UTC+8.
    QDateTime _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

    // Counts arrivals, not successes: a request the server answers with an error is listed too.
    QList<FakeRequest> reports() const { return _server->requestsTo("POST", QStringLiteral("/api/stats/app-launch")); }

    // Each call builds a new service, as a restarted app would, so whatever holds back a second
    // report must come from AppStorage and not from the object. Waiting for the task means the
    // request count can be checked straight afterwards.
    void report(const std::shared_ptr<ApiClient>& client)
    {
        InstallTrackingService service;
        waitForTask(service.reportLaunchIfNeeded(client));
    }

    static void accept() { waitForTask(PrivacyService::acceptPrivacyAgreement()); }

private slots:
    // Qt Test also runs this before each data row, so each row starts with empty storage and no
    // consent given.
    void init()
    {
        TestAppStorage::useFreshMemory();
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        // Reads _now at each call, so a test moves the service's time simply by assigning the
        // member.
        InstallTrackingService::setClockForTesting([this] { return _now; });
        _host = FakeDeviceHost::install();
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("13800138000"));
        _client = _server->createClient();
    }
    void cleanup()
    {
        _client.reset();
        _server.reset();
        FakeDeviceHost::uninstall();
        // The installed clock captures this object, so an empty function takes its place.
        InstallTrackingService::setClockForTesting({});
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    void firstLaunchReportsTheDerivedIdentifier()
    {
        accept();
        report(_client);
        QCOMPARE(reports().size(), 1);
        const FakeRequest request = reports().first();
        QVERIFY(!request.body.contains(_host->deviceId.toUtf8()));
        const Json body = request.json();
        const std::string expectedId = InstallTrackingService::deriveDeviceId(_host->deviceId).toStdString();
        QCOMPARE(expectedId.size(), size_t(64));
        QCOMPARE(body["deviceId"], expectedId);
        // Comparing the whole text pins the field order and the explicit nulls, so an added,
        // dropped or moved field fails. Only osVersion is copied from the body itself, because it
        // depends on the machine running the test.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral("{\"deviceId\":\"") + QString::fromStdString(expectedId)
                     + QStringLiteral("\",\"channel\":\"linux_desktop\",\"installerPackage\":null,\"versionName\":"
                                      "\"3.3.0\",\"versionCode\":65,\"os\":\"linux\",\"osVersion\":")
                     + QString::fromStdString(body["osVersion"].dump())
                     + QStringLiteral(",\"sdkInt\":null,\"deviceModel\":null,\"deviceBrand\":null}"));
        // Covers each request the server received, query strings included, not just the launch
        // report.
        for (const FakeRequest& any : _server->requests())
            QVERIFY(!any.body.contains(_host->deviceId.toUtf8()) && !any.rawQuery.contains(_host->deviceId));

        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("analytics_device_unique_id")),
                 QString::fromStdString(expectedId));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("analytics_last_channel")),
                 QStringLiteral("linux_desktop"));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("analytics_last_reported_day")),
                 QStringLiteral("2026-03-01"));
    }

    void throttle_data()
    {
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QString>("storedVersion");
        QTest::addColumn<bool>("signInBetween");
        // Total after both launches, the first included: 1 means the second was held back.
        QTest::addColumn<int>("reports");
        // 18:00 plus 5 h is 23:00 in UTC+8, still the same day.
        QTest::newRow("same day within 6 h") << qint64(5 * 3600 * 1000) << QString() << false << 1;
        QTest::newRow("after 6 h") << qint64(6 * 3600 * 1000) << QString() << false << 2;
        QTest::newRow("new version") << qint64(60 * 1000) << QStringLiteral("3.2.0") << false << 2;
        QTest::newRow("new sign-in") << qint64(60 * 1000) << QString() << true << 2;
    }
    void throttle()
    {
        QFETCH(qint64, laterMs);
        QFETCH(QString, storedVersion);
        QFETCH(bool, signInBetween);
        QFETCH(int, reports);
        accept();
        report(_client);
        // The fetched local named reports hides the method, hence this->.
        QCOMPARE(this->reports().size(), 1);
        // Must follow the first report, which stores the running version; overwriting it makes the
        // next launch look like the first one after an upgrade.
        if (!storedVersion.isEmpty())
            AppStorage::instance().setStringSync(QStringLiteral("analytics_last_reported_version"), storedVersion);
        _now = _now.addMSecs(laterMs);
        report(signInBetween ? _server->createSignedInClient(_userId) : _client);
        QCOMPARE(this->reports().size(), reports);
    }

    void pastMidnightInUtc8ReportsAgain()
    {
        // Assigned outright because the throttle rows have already moved _now and init() does not
        // put it back.
        _now = QDateTime(QDate(2026, 3, 1), QTime(15, 50), Qt::UTC); // 23:50 in UTC+8
        accept();
        report(_client);
        // 23:50 becomes 00:10 on 2 March in UTC+8, while UTC is at 16:10 on 1 March. Only a day
        // counted in UTC+8 lets the second report out after 20 minutes.
        _now = _now.addSecs(20 * 60);
        report(_client);
        QCOMPARE(reports().size(), 2);
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("analytics_last_reported_day")),
                 QStringLiteral("2026-03-02"));
    }

    // Counterpart of the "new sign-in" row: there the first report went out without a sign-in,
    // here it already carried one, so another client of the same user 10 minutes later adds
    // nothing.
    void aSignedInReportIsNotRepeatedForTheNextSignIn()
    {
        accept();
        const std::shared_ptr<ApiClient> signedIn = _server->createSignedInClient(_userId);
        report(signedIn);
        _now = _now.addSecs(600);
        report(_server->createSignedInClient(_userId));
        QCOMPARE(reports().size(), 1);
    }

    void withoutConsentNothingIsSentOrStored()
    {
        report(_client);
        QVERIFY(reports().isEmpty());
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("analytics_device_unique_id")));
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("analytics_last_channel")));
        // The host is not even asked for its identifier before consent.
        QCOMPARE(_host->calls.value(QStringLiteral("getDeviceUniqueId")), 0);
    }

    void aServerFailureStoresNoReport()
    {
        accept();
        _server->failNext(QStringLiteral("/api/stats/app-launch"), 500);
        report(_client);
        QCOMPARE(reports().size(), 1);
        QVERIFY(!AppStorage::instance().getIntSync(QStringLiteral("analytics_last_reported_time")));
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("analytics_last_reported_version")));
        // The clock has not moved, so this launch gets through only because the failed one left no
        // time or version behind.
        report(_client);
        QCOMPARE(reports().size(), 2);
    }

    void noDesktopHostSendsTheRawDeviceId_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("hostId");
        QTest::newRow("linux machine id") << "linux" << "0123456789abcdef0123456789abcdef";
        QTest::newRow("windows machine guid") << "windows" << "4c4c4544-0042-3510-8052-b4c04f4e3732";
    }
    void noDesktopHostSendsTheRawDeviceId()
    {
        // The host's identifier is key material for device-bound backups.
        QFETCH(QString, os);
        QFETCH(QString, hostId);
        PlatformUtils::setOperatingSystemForTesting(os);
        _host->deviceId = hostId;
        accept();
        report(_client);
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().first().json()["deviceId"], InstallTrackingService::deriveDeviceId(hostId).toStdString());
        for (const FakeRequest& any : _server->requests())
            QVERIFY(!any.body.contains(hostId.toUtf8()) && !any.rawQuery.contains(hostId));
    }

    void theIdentifierIsStableAndFallsBackWithoutAHost()
    {
        InstallTrackingService service;
        const QString first = waitForTask(service.getOrCreateDeviceId());
        QCOMPARE(waitForTask(service.getOrCreateDeviceId()), first);
        QCOMPARE(InstallTrackingService::deriveDeviceId(_host->deviceId), first);

        // Drops the identifier stored above, so the next call has to create one.
        TestAppStorage::useFreshMemory();
        _host->deviceId = QStringLiteral("default_device_id");
        const QString fallback = waitForTask(service.getOrCreateDeviceId());
        // The last part is four digits starting with 1, from 1000 to 1999: dev_5_1042 matches,
        // dev_5_2042 does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^dev_\\d+_1\\d{3}$")).match(fallback).hasMatch(), qPrintable(fallback));
    }

    void channels_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("channel");
        QTest::newRow("linux") << "linux" << "" << "" << "linux_desktop";
        QTest::newRow("windows") << "windows" << "" << "" << "windows_desktop";
        // Padding and mixed case check that the installer name is normalised before it is matched.
        QTest::newRow("play") << "android" << " COM.Android.Vending " << "" << "google_play";
        QTest::newRow("redmi sideload") << "android" << "" << "Redmi" << "xiaomi_sideload";
        // Neither the installer nor the brand is recognised, which leaves the general fallback.
        QTest::newRow("unknown") << "android" << "org.fdroid" << "Pixel" << "direct_install";
    }
    void channels()
    {
        QFETCH(QString, os);
        QFETCH(QString, installer);
        QFETCH(QString, brand);
        QFETCH(QString, channel);
        PlatformUtils::setOperatingSystemForTesting(os);
        // Table cells cannot be absent, so an empty one stands for a value the platform did not
        // supply.
        const auto opt = [](const QString& t) { return t.isEmpty() ? std::nullopt : std::optional(t); };
        // Brand comes before installer here, the reverse of the column order.
        QCOMPARE(InstallTrackingService::resolveChannel(opt(brand), opt(installer), std::nullopt), channel);
    }
};

// Creates a QCoreApplication, whose event loop the network calls need, without requiring a
// display.
QTEST_GUILESS_MAIN(InstallTrackingServiceTest)
#include "install_tracking_service_test.moc"
