/*
 * Exercises the hand-over of passkey links to the operating system and the camera permission
 * queries, without a real phone. Platform cases force an operating system name, then put a
 * scripted device behind the method channel or a lambda behind the URL launcher. They wait for the
 * asynchronous answer and check both the result and the route taken: which channel methods were
 * called, or whether the scanner was asked at all. These overrides are shared by the whole
 * process, so they are set before the call under test and taken back after every case.
 */
#include "core/services/capture/camera_permission_helper.h"
#include "core/services/capture/fido_qr_handler.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/capture/null_qr_scanner_component.h"
#include "core/utils/channel_codec.h"
#include "core/utils/platform_utils.h"
#include "support/fake_qr_scanner_component.h"
#include "support/task_waiter.h"

#include <QCborMap>
#include <QTest>
#include <QTimer>

namespace {
// The device channel of a phone: answers the passkey and camera methods with set replies.
class ScriptedDevice : public ChannelTransport
{
public:
    // Looks the decoded method name up in the scripted replies and records the call, so a test can
    // check afterwards what was sent. A method without a script is recorded too, but gets the "not
    // implemented" reply. A message that cannot be decoded gets the same reply and leaves no
    // record.
    void send(const QString&, const QByteArray& message, ReplyFn reply) override
    {
        const auto call = ChannelCodec::decodeCall(message);
        ChannelReply answer = ChannelReply::notImplemented();
        if (call) {
            calls << call->method;
            lastArguments = call->arguments;
            answer = replies.value(call->method, ChannelReply::notImplemented());
        }
        const QByteArray bytes = ChannelCodec::encodeReply(answer);
        // The reply comes from a later turn of the event loop, never from inside send(), so the
        // caller must be able to wait for it. The callback and the bytes are captured by value
        // because send() has returned by then.
        QTimer::singleShot(0, [reply, bytes] { reply(bytes); });
    }
    void setIncomingHandler(IncomingFn) override {}

    // Keyed by method name and read at the time of each call, so a test can add or replace a reply
    // between two calls on the same device.
    QHash<QString, ChannelReply> replies;
    QStringList calls;
    QCborValue lastArguments;
};

// Builds the device's answer to a launch. An empty optional leaves its key out altogether rather
// than storing a null: launchMap(false, {}) gives a map with "launched" alone, which is how the
// missing reason is tested.
QCborValue launchMap(std::optional<bool> launched, std::optional<QString> reason)
{
    QCborMap map;
    if (launched)
        map.insert(QStringLiteral("launched"), *launched);
    if (reason)
        map.insert(QStringLiteral("reason"), *reason);
    return map;
}
} // namespace

class FidoQrHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and after every data row, even a failed one, so
    // a forced platform, launcher or transport cannot leak into the next case.
    void cleanup()
    {
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        PlatformUtils::setUrlLauncherForTesting({});
        MethodChannel::setTransport(nullptr);
    }

    // Surrounding white space is tolerated, white space inside the link is not. Something must
    // follow the scheme, and the scheme must start the text, whatever its case.
    void recognisesPasskeyLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isFido");
        QTest::newRow("capitals, letters and digits") << "FIDO:/1234567890ABCdef" << true;
        QTest::newRow("lower case, padded") << "  fido:/abc123 \n" << true;
        QTest::newRow("mixed case") << "FiDo:/x" << true;
        QTest::newRow("scheme alone") << "FIDO:/" << false;
        QTest::newRow("space after the scheme") << "FIDO:/abc def" << false;
        QTest::newRow("tab after the scheme") << "FIDO:/abc\tdef" << false;
        QTest::newRow("line break inside") << "FIDO:/abc\ndef" << false;
        QTest::newRow("web address containing it") << "https://example.com/?q=FIDO:/abc" << false;
        QTest::newRow("double slash is still one text") << "fido://abc" << true;
        QTest::newRow("otpauth link") << "otpauth://totp/x?secret=JBSWY3DP" << false;
        QTest::newRow("empty") << "" << false;
    }

    void recognisesPasskeyLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, isFido);
        QCOMPARE(FidoQrHandler::isFidoPasskeyUri(text), isFido);
    }

    // The reply column counts only where hasReply is true; otherwise the device has no script for
    // the launch method. The status travels as an int so that the enum needs no metatype
    // registration.
    void launchOnEachPlatform_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasReply");
        QTest::addColumn<QCborValue>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // "-" for none

        using S = FidoQrLaunchStatus;
        const QCborValue none;
        QTest::newRow("linux") << "linux" << "FIDO:/abc" << false << none << int(S::unsupportedPlatform) << "-";
        QTest::newRow("windows") << "windows" << "FIDO:/abc" << false << none << int(S::unsupportedPlatform) << "-";
        QTest::newRow("desktop, not a link") << "linux" << "FIDO:/a b" << false << none << int(S::invalidUri) << "-";
        // The padded text also checks trimming: " FIDO:/abc " has to reach the device as
        // "FIDO:/abc".
        QTest::newRow("android launched") << "android" << " FIDO:/abc " << true << launchMap(true, {})
                                          << int(S::launched) << "-";
        QTest::newRow("android no handler")
            << "android" << "FIDO:/abc" << true << launchMap(false, QStringLiteral("no_handler"))
            << int(S::noSystemHandler) << "no_handler";
        QTest::newRow("android false without reason") << "android" << "FIDO:/abc" << true << launchMap(false, {})
                                                      << int(S::failed) << "-";
        QTest::newRow("android other reason") << "android" << "FIDO:/abc" << true
                                              << launchMap(false, QStringLiteral("busy")) << int(S::failed) << "busy";
        QTest::newRow("android invalid") << "android" << "FIDO:/abc" << true
                                         << launchMap(false, QStringLiteral("invalid_uri")) << int(S::invalidUri)
                                         << "invalid_uri";
        // A device may answer with a bare boolean instead of a map. False then means a plain
        // failure, since there is no reason to tell the cases apart.
        QTest::newRow("android plain false") << "android" << "FIDO:/abc" << true << QCborValue(false)
                                             << int(S::failed) << "-";
        QTest::newRow("android plain true") << "android" << "FIDO:/abc" << true << QCborValue(true)
                                            << int(S::launched) << "-";
        QTest::newRow("ios restricted")
            << "ios" << "FIDO:/abc" << true << launchMap(false, QStringLiteral("ios_system_restricted"))
            << int(S::iosSystemRestricted) << "ios_system_restricted";
        // With no scripted reply the channel call itself fails. The launch still ends in a result,
        // status failed, with the channel's error text as its reason.
        QTest::newRow("android unserved") << "android" << "FIDO:/abc" << false << none << int(S::failed)
                                          << "No implementation found for method launchFidoPasskeyUri";
        QTest::newRow("other platform") << "unknown" << "FIDO:/abc" << false << none << int(S::unsupportedPlatform)
                                        << "-";
    }

    void launchOnEachPlatform()
    {
        QFETCH(QString, os);
        QFETCH(QString, text);
        QFETCH(bool, hasReply);
        QFETCH(QCborValue, reply);
        QFETCH(int, status);
        QFETCH(QString, reason);
        PlatformUtils::setOperatingSystemForTesting(os);
        auto device = std::make_shared<ScriptedDevice>();
        if (hasReply)
            device->replies.insert(QStringLiteral("launchFidoPasskeyUri"), ChannelReply::success(reply));
        MethodChannel::setTransport(device);

        const FidoQrLaunchResult result = TaskWaiter::wait(FidoQrHandler::launchPasskeyQr(text));
        QCOMPARE(int(result.status), status);
        // A missing reason is turned into "-", so one string column covers both cases and an empty
        // but present reason would still show up as a mismatch.
        QCOMPARE(result.reason.value_or(QStringLiteral("-")), reason);
        // On the two mobile systems exactly one channel call is expected, carrying the trimmed
        // link. On the others the handler must decide by itself, so even one recorded call is an
        // error.
        if (os == QLatin1String("android") || os == QLatin1String("ios")) {
            QCOMPARE(device->calls, QStringList{"launchFidoPasskeyUri"});
            QCOMPARE(ChannelCodec::stringArgument(device->lastArguments, "uri"), text.trimmed());
        } else {
            QVERIFY(device->calls.isEmpty());
        }
    }

    // This platform goes through the URL launcher and not the channel: a refusal by the launcher
    // becomes noSystemHandler, an acceptance becomes launched.
    void harmonyOpensTheLinkExternally()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ohos"));
        QList<QUrl> opened;
        bool answer = false;
        // Captures by reference, so changing answer further down changes what the installed
        // launcher returns without installing it again.
        PlatformUtils::setUrlLauncherForTesting([&](const QUrl& url) {
            opened << url;
            return answer;
        });
        QCOMPARE(TaskWaiter::wait(FidoQrHandler::launchPasskeyQr("FIDO:/abc")).status,
                 FidoQrLaunchStatus::noSystemHandler);
        answer = true;
        QCOMPARE(TaskWaiter::wait(FidoQrHandler::launchPasskeyQr("FIDO:/abc")).status, FidoQrLaunchStatus::launched);
        QCOMPARE(opened.size(), 2);
        // QUrl stores the scheme in lower case, so "FIDO:/abc" comes back as "fido:/abc"; lowering
        // the whole text keeps the comparison independent of that.
        QCOMPARE(opened.first().toString().toLower(), QStringLiteral("fido:/abc"));
    }

    void permissionFollowsTheScannerState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("granted");
        QTest::newRow("granted") << 1 << true;
        QTest::newRow("denied") << 0 << false;
        QTest::newRow("restricted") << 2 << false;
    }

    void permissionFollowsTheScannerState()
    {
        QFETCH(int, state);
        QFETCH(bool, granted);
        FakeQrScannerComponent scanner;
        scanner.state = state;
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::hasCameraPermission(scanner)), granted);
        // The refusal is set for every row, including the one whose state is granted. The expected
        // false and the single counted call show that a request goes to the scanner and is not
        // answered from the state.
        scanner.requestAnswer = false;
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::requestCameraPermission(scanner)), false);
        QCOMPARE(scanner.requestCalls, 1);
    }

    void missingScannerAnswersFalseInsteadOfFailing()
    {
        NullQrScannerComponent null;
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::hasCameraPermission(null)), false);
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::requestCameraPermission(null)), false);
        // The Linux desktop has no per-app permission: granted, and the request agrees.
        QrScannerComponent& platform = QrScannerComponent::instance();
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::hasCameraPermission(platform)), true);
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::requestCameraPermission(platform)), true);
    }

    void harmonyAsksTheDeviceChannel()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ohos"));
        auto device = std::make_shared<ScriptedDevice>();
        MethodChannel::setTransport(device);
        // The device channel answers; the scanner component is never asked.
        FakeQrScannerComponent scanner;
        // Unserved: false, no failure.
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::hasCameraPermission(scanner)), false);
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::requestCameraPermission(scanner)), false);
        device->replies.insert("checkCameraPermission", ChannelReply::success(true));
        // A successful reply that carries no boolean counts as not granted, just like an unserved
        // method.
        device->replies.insert("requestCameraPermission", ChannelReply::success(QCborValue()));
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::hasCameraPermission(scanner)), true);
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::requestCameraPermission(scanner)), false);

        device->replies.insert("scanBarcode", ChannelReply::success(QStringLiteral("otpauth://totp/x?secret=AB")));
        QCOMPARE(TaskWaiter::wait(CameraPermissionHelper::scanBarcodeOnOhos()),
                 std::optional<QString>("otpauth://totp/x?secret=AB"));
        device->replies.insert("scanBarcode", ChannelReply::error("CANCELLED", "user left"));
        // Unlike the permission queries, which turn an unserved call into false, a scan passes the
        // channel's error on as an exception, so a cancelled scan differs from a scan that
        // returned text.
        QVERIFY_THROWS_EXCEPTION(std::exception, TaskWaiter::wait(CameraPermissionHelper::scanBarcodeOnOhos()));
        QCOMPARE(scanner.stateCalls + scanner.requestCalls, 0);
    }
};

// The core application behind this macro supplies the event loop that the delayed replies depend
// on. The .moc include is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(FidoQrHandlerTest)
#include "fido_qr_handler_test.moc"
