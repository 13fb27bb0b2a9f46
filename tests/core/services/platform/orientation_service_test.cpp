/*
 * Checks two platform settings: the screen orientation mode and the macOS option to hide the
 * window when it is closed. Orientation requests are caught by an applier set in the test, while
 * the window option is followed through the app storage and the recorded channel calls. The
 * operating system is overridden inside a test to compare platforms on one machine. Storage,
 * transport, override and applier are process-wide, so init and cleanup renew or reset them around
 * each test.
 */
#include "core/services/bridges/channel_transport.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/platform/app_orientation_mode.h"
#include "core/services/platform/macos_window_service.h"
#include "core/services/platform/orientation_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/channel_codec.h"
#include "core/utils/platform_utils.h"
#include "support/test_app_storage.h"

#include <QCoro/QCoroTask>
#include <QTest>

namespace {
// Records every call and answers "not implemented", like a host without the method.
class RecordingTransport : public ChannelTransport
{
public:
    QList<ChannelCall> calls;
    // Replies at once, inside send, with empty bytes. The call is recorded before the reply, so it
    // is already in the list when the waiting coroutine goes on.
    void send(const QString&, const QByteArray& message, ReplyFn reply) override
    {
        if (auto call = ChannelCodec::decodeCall(message))
            calls << *call;
        reply({});
    }
    void setIncomingHandler(IncomingFn) override {}
};
} // namespace

class OrientationServiceTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingTransport> transport;

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        transport = std::make_shared<RecordingTransport>();
        MethodChannel::setTransport(transport);
    }
    void cleanup()
    {
        MethodChannel::setTransport(nullptr);
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        // Drops the applier, whose lambda refers to a list local to a finished test.
        OrientationService::setPlatformApplier({});
    }

    void storedNamesInAnyCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AppOrientationMode>("mode");
        QTest::newRow("capitals") << QStringLiteral("PORTRAIT") << AppOrientationMode::portrait;
        QTest::newRow("mixed") << QStringLiteral("Landscape") << AppOrientationMode::landscape;
        QTest::newRow("system") << QStringLiteral("system") << AppOrientationMode::system;
        // Text that matches no mode, like the empty text below, falls back to system instead of
        // failing.
        QTest::newRow("unknown") << QStringLiteral("sideways") << AppOrientationMode::system;
        QTest::newRow("empty") << QString() << AppOrientationMode::system;
    }
    void storedNamesInAnyCase()
    {
        QFETCH(QString, text);
        QFETCH(AppOrientationMode, mode);
        QCOMPARE(appOrientationModeFromString(text), mode);
    }

    void desktopAsksNothingPhonesAskTheirList()
    {
        QList<QList<OrientationService::Orientation>> requests;
        OrientationService::setPlatformApplier([&requests](QList<OrientationService::Orientation> list) -> QCoro::Task<void> {
            requests << list;
            co_return;
        });
        // Portrait is a real restriction, so a desktop that did ask for orientations would leave
        // an entry in the list.
        for (const QString& os : {QStringLiteral("linux"), QStringLiteral("windows"), QStringLiteral("macos")}) {
            PlatformUtils::setOperatingSystemForTesting(os);
            QCoro::waitFor(OrientationService::applyOrientation(AppOrientationMode::portrait));
        }
        QVERIFY(requests.isEmpty());
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        QCoro::waitFor(OrientationService::applyOrientation(AppOrientationMode::landscape));
        using O = OrientationService::Orientation;
        // One request holding two orientations, not two requests. The extra parentheses keep the
        // commas inside the braces from splitting the macro's arguments.
        QCOMPARE(requests, (QList<QList<O>>{{O::landscapeLeft, O::landscapeRight}}));
        QCOMPARE(OrientationService::preferredOrientations(AppOrientationMode::system).size(), 4);
        // Orientation goes through the applier alone; nothing went over the method channel.
        QVERIFY(transport->calls.isEmpty());
    }

    void windowOptionIsStoredEverywhereButSentOnlyOnMacos()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        MacosWindowService& service = MacosWindowService::instance();
        // Nothing is stored yet, so this is the default: enabled.
        QVERIFY(service.isHideToBackgroundOnCloseEnabledSync());
        QCoro::waitFor(service.syncToNative());
        QCoro::waitFor(service.setHideToBackgroundOnCloseEnabled(false));
        // The optional tells a stored false from no stored value at all, so this proves that the
        // write took place on Linux too.
        QCOMPARE(AppStorage::instance().getBoolSync(QString::fromLatin1(MacosWindowService::storageKey)),
                 std::optional<bool>(false));
        QVERIFY(transport->calls.isEmpty());

        // Never set on macOS: the native side hears "enabled" at start; a missing handler is silent.
        TestAppStorage::useFreshMemory();
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("macos"));
        QCoro::waitFor(service.syncToNative());
        // The service is the same singleton as above, but its false went away with the old
        // storage, so the default is sent.
        QCOMPARE(transport->calls.size(), 1);
        QCOMPARE(transport->calls[0].method, QStringLiteral("setHideToBackgroundOnClose"));
        // toBool gives false for a missing key, so true can come only from the argument itself.
        QCOMPARE(transport->calls[0].arguments.toMap().value(QStringLiteral("enabled")).toBool(), true);
    }
};

QTEST_GUILESS_MAIN(OrientationServiceTest)
#include "orientation_service_test.moc"
