// The host program against a real application library: start-up failures, the window,
// and the device channel across the library boundary.
#include "app/host_messenger_transport.h"
#include "core/services/bridges/method_channel.h"
#include "device_channel_host.h"
#include "engine_host_window.h"
#include "host_messenger.h"
#include "wrapping_key_store.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Checks the host from outside and from inside. The start-up cases run the host binary from
// QD_TEST_BINARY_DIR as a child process and judge it by exit code, standard error and the files it
// leaves in a temporary home. The other cases build the host's own classes in this process: a
// window that loads a library file, and a messenger joined to the library side's MethodChannel.
// That channel's transport and handler are static state, so the case that sets them also clears
// them before its locals go.
class HostStartupTest : public QObject
{
    Q_OBJECT

    QString binaryDir() const { return qEnvironmentVariable("QD_TEST_BINARY_DIR"); }

    // The host with its data folder under `home`, never the user's own profile.
    static QProcessEnvironment profileEnvironment(const QTemporaryDir& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child open its window without a display. HOME alone
        // would not be enough below: XDG variables inherited from the user's session take
        // precedence over it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        return env;
    }

private slots:
    // Copies the program alone into an empty folder, so the library it expects beside itself under
    // data/ is absent. The full path it tried has to appear on standard error.
    void missingLibraryExitsWithAClearMessage()
    {
        QTemporaryDir dir;
        const QString host = dir.filePath(QStringLiteral("qd_totp_app"));
        QVERIFY(QFile::copy(binaryDir() + QStringLiteral("/qd_totp_app"), host));
        QProcess process;
        process.setProcessEnvironment(profileEnvironment(dir));
        process.start(host, {});
        QVERIFY(process.waitForFinished(30000));
        // Checked before the code, since an exit code means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(dir.filePath(QStringLiteral("data/libapp.so"))), qPrintable(err));
    }

    // Both processes get the same home and so the same data folder, which is how the second can
    // find the first.
    void secondStartBringsTheFirstForwardAndExitsZero()
    {
        // Declared before the processes, so it is destroyed after them and the folder outlives
        // both.
        QTemporaryDir home;
        const QString host = binaryDir() + QStringLiteral("/qd_totp_app");
        const QString dataFolder = home.filePath(QStringLiteral("data/quendrel-totp"));
        QProcess first;
        first.setProcessEnvironment(profileEnvironment(home));
        first.start(host, {});
        QVERIFY(first.waitForStarted());
        // A started process may not have its socket yet; a second start before that would have no
        // first instance to reach.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dataFolder + QStringLiteral("/instance.sock")), 60000);
        // Created owner-only on a fresh profile.
        QCOMPARE(QFileInfo(dataFolder).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess second;
        second.setProcessEnvironment(profileEnvironment(home));
        second.start(host, {});
        // With the event loop running: the first app's output is read meanwhile, so it never
        // blocks on a full pipe while the second waits for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QByteArray firstLog;
        // Each read drains the pipe and the message may arrive in pieces, so every retry appends
        // to the log and searches all of it.
        QTRY_VERIFY_WITH_TIMEOUT((firstLog += first.readAllStandardError()).contains("asked this window to come forward"), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        if (!first.waitForFinished(10000))
            first.kill();
    }

    // The file exists but is no library, so the failure comes from loading it and not from a
    // missing path.
    void brokenLibraryIsReportedNotLoaded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("libapp.so"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an ELF file");
        // Closing flushes the text to disk before the loader reads the file.
        file.close();
        EngineHostWindow window(path);
        QVERIFY(!window.createContent({}, nullptr));
        QVERIFY(window.errorString().contains(path));
    }

    void windowHostsTheLibraryView()
    {
        // The library opens its store under the user's data folder: a temporary one here.
        QTemporaryDir home;
        // Set in this process, not in a child's environment, because the library is loaded here;
        // it has to happen before createContent.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        EngineHostWindow window(binaryDir() + QStringLiteral("/data/libapp.so"));
        // The second argument is not ASCII, so creating the content has to cope with such text
        // too.
        QVERIFY2(window.createContent({QStringLiteral("--flag"), QStringLiteral("参数")}, nullptr),
                 qPrintable(window.errorString()));
        window.placeOnPrimaryScreen();
        QCOMPARE(window.windowTitle(), QStringLiteral("Quendrel"));
        QCOMPARE(window.size(), QSize(960, 680));
        QCOMPARE(window.minimumSize(), QSize(440, 560));
        // Finding the view among the window's children shows that the library's widget was really
        // put into the host's window.
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("app_root_view")));
    }

    // A call goes from MethodChannel through the transport and the messenger's ABI to
    // DeviceChannelHost, and its reply comes back the same way.
    void channelCallsCrossTheMessenger()
    {
        QTemporaryDir dir;
        WrappingKeyStore::Options options;
        options.keyFilePath = dir.filePath(QStringLiteral("k.key"));
        // Keeps the key in the temporary file, away from the user's keyring.
        options.useSecretService = false;
        WrappingKeyStore keys(options);
        DeviceChannelHost::Services services;
        // Held as a plain pointer, and the messenger's lambda below refers to the channel: keys,
        // channel and messenger must be declared in this order, so that each outlives its user.
        services.keys = &keys;
        services.deviceId = [] { return std::optional<QString>(QStringLiteral("dev-7")); };
        DeviceChannelHost channel(std::move(services));
        HostMessenger messenger([&channel](const ChannelCall& call) { return channel.handleDeviceCall(call); });
        MethodChannel::setTransport(std::make_shared<HostMessengerTransport>(*messenger.abi()));

        ChannelReply reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId")));
        QCOMPARE(reply.result.toString(), QStringLiteral("dev-7"));

        QCborMap wrapArgs;
        wrapArgs.insert(QStringLiteral("plaintext"), QStringLiteral("c2VjcmV0"));
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("wrapDeviceSecret"), wrapArgs));
        QVERIFY(reply.result.toString().startsWith(QLatin1String("ls1:")));
        QCborMap unwrapArgs;
        // The wrapped text goes back whole, with its prefix, and must give the same plaintext.
        unwrapArgs.insert(QStringLiteral("ciphertext"), reply.result.toString());
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("unwrapDeviceSecret"), unwrapArgs));
        QCOMPARE(reply.result.toString(), QStringLiteral("c2VjcmV0"));

        // Channels without a native side, and unserved methods, answer "not implemented".
        reply = QCoro::waitFor(MethodChannel::passkeyProvider().invokeMethod(QStringLiteral("syncSnapshot")));
        QCOMPARE(reply.kind, ChannelReply::Kind::notImplemented);
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("authenticateBiometric")));
        QCOMPARE(reply.kind, ChannelReply::Kind::notImplemented);

        // Host to library.
        int hotkeys = 0;
        MethodChannel::device().setMethodCallHandler([&hotkeys](const ChannelCall& call) -> QCoro::Task<ChannelReply> {
            if (call.method == QLatin1String("onGlobalQuickFillHotkey"))
                ++hotkeys;
            co_return ChannelReply::success({});
        });
        messenger.notifyLibrary(QStringLiteral("com.quendrel.totp/device"), QStringLiteral("onGlobalQuickFillHotkey"));
        // Compared without waiting: the handler has to have run by the time notifyLibrary returns.
        QCOMPARE(hotkeys, 1);

        // The handler refers to the local counter and the transport to the local messenger; both
        // are dropped while those still exist.
        MethodChannel::device().setMethodCallHandler({});
        MethodChannel::setTransport(nullptr);
        // With no transport set, a call still completes with an answer instead of hanging.
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId")));
        QCOMPARE(reply.kind, ChannelReply::Kind::notImplemented);
    }
};

QTEST_MAIN(HostStartupTest)
#include "host_startup_test.moc"
