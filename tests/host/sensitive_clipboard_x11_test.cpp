// The sensitive clipboard across processes on a real X server (the private Xvfb that
// scripts/test.sh starts and names in QD_TEST_X11_DISPLAY): the library copies through the
// host's channel, and xclip, another X client, reads what the clipboard offers. Every xclip
// runs while this process keeps its event loop turning, since it must answer xclip's
// requests. Without the variable every test skips.
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/bridges/method_channel.h"
#include "app/host_messenger_transport.h"
#include "device_channel_host.h"
#include "host_messenger.h"
#include "sensitive_clipboard.h"
#include "support/x11_app_run.h"
#include "support/task_waiter.h"
#include "support/x11_test_display.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {
constexpr int xclipTimeoutMs = 10000;
constexpr std::chrono::milliseconds clearDelay = 1500ms;

// What xclip reads from the clipboard for `target` (empty: the text), or none when it failed.
std::optional<QByteArray> xclipRead(const QString& target = {})
{
    QProcess process;
    QStringList arguments{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    process.start(QStringLiteral("xclip"), arguments);
    // Spins this process's event loop, so its clipboard answers xclip meanwhile.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, xclipTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}
} // namespace

class SensitiveClipboardX11Test : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeviceChannelHost> host;
    std::unique_ptr<HostMessenger> messenger;

    // A guard of the test's own over the real clipboard, clearing sooner.
    std::unique_ptr<ClipboardGuardService> _guard;
    ClipboardGuardService& guard() { return *_guard; }

private slots:
    void initTestCase()
    {
        if (const std::optional<QByteArray> why = x11TestSkipReason(QStringLiteral("xclip")))
            QSKIP(why->constData());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        host = std::make_unique<DeviceChannelHost>(DeviceChannelHost::Services{});
        messenger = std::make_unique<HostMessenger>(
            [this](const ChannelCall& call) { return host->handleDeviceCall(call); });
        MethodChannel::setTransport(std::make_shared<HostMessengerTransport>(*messenger->abi()));
        ClipboardGuardService::Dependencies deps;
        deps.clearDelay = clearDelay;
        _guard = std::make_unique<ClipboardGuardService>(deps);
    }
    void cleanupTestCase()
    {
        MethodChannel::setTransport(nullptr);
        _guard.reset();
    }

    void anotherProcessReadsTheTextAndTheHintUntilTheClear()
    {
        const QString code = QStringLiteral("Код 123 456");
        QVERIFY(TaskWaiter::wait(guard().copySensitive(code)));
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
        QVERIFY(qobject_cast<const SensitiveMimeData*>(QGuiApplication::clipboard()->mimeData()));

        QCOMPARE(xclipRead(), std::optional<QByteArray>(code.toUtf8()));
        const std::optional<QByteArray> targets = xclipRead(QStringLiteral("TARGETS"));
        QVERIFY(targets);
        QVERIFY2(targets->contains("x-kde-passwordManagerHint"), targets->constData());
        QCOMPARE(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));

        // The clear leaves nothing to read.
        QTRY_COMPARE_WITH_TIMEOUT(xclipRead(), std::optional<QByteArray>(QByteArray()), 10000);
    }

    void theClearLeavesWhatAnotherProgramCopiedMeanwhile()
    {
        QVERIFY(TaskWaiter::wait(guard().copySensitive(QStringLiteral("654321"))));
        QProcess writer;
        writer.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                               QStringLiteral("-i"), QStringLiteral("-quiet")});
        QVERIFY(writer.waitForStarted());
        writer.write("typed elsewhere");
        writer.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), xclipTimeoutMs);

        QTest::qWait(int((clearDelay + 1000ms).count()));
        QVERIFY(!guard().hasPendingClear());
        QCOMPARE(xclipRead(), std::optional<QByteArray>("typed elsewhere"));
        writer.kill();
        writer.waitForFinished();
    }

    void anEmptyTextClearsTheClipboard()
    {
        QString text = QStringLiteral("999999");
        QVERIFY(SensitiveClipboard::write(text));
        QVERIFY(text.isEmpty());
        QCOMPARE(xclipRead(), std::optional<QByteArray>("999999"));
        QString empty;
        QVERIFY(SensitiveClipboard::write(empty));
        QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        // Nobody owns the clipboard: xclip finds nothing to read.
        QCOMPARE(xclipRead(), std::optional<QByteArray>());
    }
};

int main(int argc, char** argv)
{
    X11AppRun::useTestDisplay();
    QApplication app(argc, argv);
    SensitiveClipboardX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "sensitive_clipboard_x11_test.moc"
