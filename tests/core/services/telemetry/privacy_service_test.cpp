/*
 * Checks that the privacy agreement counts as accepted only while the stored text equals 2.0.0,
 * through both the blocking and the coroutine form of the query. Each test starts on fresh
 * storage, writes the key itself where it needs one, and then asks PrivacyService, which must see
 * the same AppStorage instance. The last test swaps the platform name instead and expects
 * acceptance with nothing stored.
 */
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/platform_utils.h"
#include "support/test_app_storage.h"

#include <QCoro/QCoroTask>
#include <QTest>

class PrivacyServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestAppStorage::useFreshMemory(); }
    // Runs even after a failed check, so the platform name set by the last test can't reach
    // another one.
    void cleanup() { PlatformUtils::setOperatingSystemForTesting(std::nullopt); }

    void onlyTheCurrentVersionCounts_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("missing") << std::optional<QString>() << false;
        QTest::newRow("older version") << std::optional<QString>(QStringLiteral("1.0.0")) << false;
        QTest::newRow("trailing blank") << std::optional<QString>(QStringLiteral("2.0.0 ")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("current") << std::optional<QString>(QStringLiteral("2.0.0")) << true;
    }

    void onlyTheCurrentVersionCounts()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, accepted);
        // The missing row writes nothing, so the query meets an absent key rather than a wrong
        // value.
        if (stored)
            AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), *stored);
        QCOMPARE(PrivacyService::hasAcceptedPrivacyAgreementSync(), accepted);
        QCOMPARE(QCoro::waitFor(PrivacyService::hasAcceptedPrivacyAgreement()), accepted);
    }

    void acceptingStoresExactlyTheCurrentVersion()
    {
        // Starts from an outdated value, so the test shows that accepting overwrites it.
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("1.0.0"));
        QCoro::waitFor(PrivacyService::acceptPrivacyAgreement());
        QCOMPARE(AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)),
                 std::optional<QString>(QStringLiteral("2.0.0")));
        QVERIFY(PrivacyService::hasAcceptedPrivacyAgreementSync());
    }

    void harmonyCountsAsAcceptedWithoutReading()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ohos"));
        QVERIFY(PrivacyService::hasAcceptedPrivacyAgreementSync());
        QVERIFY(QCoro::waitFor(PrivacyService::hasAcceptedPrivacyAgreement()));
        QVERIFY(!AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)));
    }
};

QTEST_GUILESS_MAIN(PrivacyServiceTest)
#include "privacy_service_test.moc"
