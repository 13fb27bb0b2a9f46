/*
 * Runs PlatformUtils against replaceable hooks, so the branches of other systems can be exercised
 * on a Linux build without starting programs or opening links. init installs a process runner and
 * a URL launcher that record their input and answer from members of the test object; a test
 * changes those members to script a failure. The system is faked by name, and the device host by a
 * transport set on MethodChannel. The hooks are static and outlive a single test, so cleanup takes
 * them all out again.
 */
#include "core/services/bridges/method_channel.h"
#include "core/utils/platform_utils.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Answers every device call with a fixed reply and remembers the methods called.
class ScriptedTransport : public ChannelTransport
{
public:
    explicit ScriptedTransport(ChannelReply reply) : _reply(std::move(reply)) {}
    void send(const QString&, const QByteArray& message, ReplyFn reply) override
    {
        // A message that does not decode is left out of the list but still gets the reply, so the
        // caller is not left waiting.
        if (const auto call = ChannelCodec::decodeCall(message))
            methods << call->method;
        // The reply runs before send returns, so the waiting side has to cope with an answer that
        // is already there when it starts to wait.
        reply(ChannelCodec::encodeReply(_reply));
    }
    // The handler is dropped because this transport carries calls one way only and never brings
    // one in from the host.
    void setIncomingHandler(IncomingFn) override {}
    QStringList methods;

private:
    ChannelReply _reply;
};
} // namespace

class PlatformUtilsTest : public QObject
{
    Q_OBJECT
private:
    // Program and argument list of each run, in call order; the arguments stay separate so a test
    // can see how a path was passed.
    QList<QPair<QString, QStringList>> _runs;
    QList<QUrl> _launched;
    // What the fake runner answers: a number is the exit code, nullopt means the program could not
    // be started.
    std::optional<int> _exitCode = 0;
    bool _launcherResult = true;

private slots:
    void init()
    {
        _runs.clear();
        _launched.clear();
        _exitCode = 0;
        _launcherResult = true;
        // The lambda reads _exitCode when it is called, not when it is installed, so a test may
        // change the member between two calls. It never suspends: the run is recorded and answered
        // in one go.
        PlatformUtils::setProcessRunnerForTesting([this](QString program, QStringList arguments) -> QCoro::Task<std::optional<int>> {
            _runs.append({program, arguments});
            co_return _exitCode;
        });
        PlatformUtils::setUrlLauncherForTesting([this](const QUrl& url) {
            _launched << url;
            return _launcherResult;
        });
    }

    void cleanup()
    {
        // Tests that set no system, such as revealOnLinuxOpensTheFolderOfAFile, need the name left
        // by an earlier test to be gone.
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        PlatformUtils::setProcessRunnerForTesting({});
        PlatformUtils::setUrlLauncherForTesting({});
        PlatformUtils::setExitHandlerForTesting({});
        // Without this the scripted host of one test would still answer device calls in the next.
        MethodChannel::setTransport(nullptr);
    }

    // No system is set here, so the answers come from the build itself and the test passes on
    // Linux only.
    void buildReportsLinux()
    {
        QCOMPARE(PlatformUtils::operatingSystem(), QStringLiteral("linux"));
        QVERIFY(PlatformUtils::isLinux());
        QVERIFY(PlatformUtils::isDesktop());
        QCOMPARE(PlatformUtils::platformName(), QStringLiteral("linux"));
    }

    void platforms_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("platformName");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("android");
        // Its own column because it follows neither desktop nor mobile: macos has it and windows
        // does not, ios has it and ohos does not.
        QTest::addColumn<bool>("sentryNative");
        QTest::newRow("windows") << "windows" << "windows" << true << false << false << false;
        QTest::newRow("macos") << "macos" << "macos" << true << false << false << true;
        QTest::newRow("linux") << "linux" << "linux" << true << false << false << false;
        QTest::newRow("android") << "android" << "android" << false << true << true << true;
        QTest::newRow("ios") << "ios" << "ios" << false << true << false << true;
        // Two system names share one platform name: ohos and openharmony both report harmonyos.
        QTest::newRow("ohos") << "ohos" << "harmonyos" << false << true << false << false;
        QTest::newRow("openharmony") << "openharmony" << "harmonyos" << false << true << false << false;
        // A system outside the known groups keeps its name and counts as neither desktop nor
        // mobile, so code must not take "not desktop" to mean mobile.
        QTest::newRow("fuchsia") << "fuchsia" << "fuchsia" << false << false << false << false;
        QTest::newRow("unreadable") << "" << "unknown" << false << false << false << false;
    }

    void platforms()
    {
        QFETCH(QString, os);
        QFETCH(QString, platformName);
        QFETCH(bool, desktop);
        QFETCH(bool, mobile);
        QFETCH(bool, android);
        QFETCH(bool, sentryNative);
        PlatformUtils::setOperatingSystemForTesting(os);
        QCOMPARE(PlatformUtils::platformName(), platformName);
        QCOMPARE(PlatformUtils::isDesktop(), desktop);
        QCOMPARE(PlatformUtils::isMobile(), mobile);
        QCOMPARE(PlatformUtils::isAndroid(), android);
        QCOMPARE(PlatformUtils::supportsSentryNative(), sentryNative);
    }

    void exitAppQuitsExceptOnIos()
    {
        QList<int> codes;
        PlatformUtils::setExitHandlerForTesting([&codes](int code) { codes << code; });
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        PlatformUtils::exitApp();
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ios"));
        PlatformUtils::exitApp();
        // The braces make a list with one element, the exit code 0. It comes from the windows
        // call; the ios call must not reach the handler at all.
        QCOMPARE(codes, QList<int>{0});
    }

    void openAppSettings_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<int>("reply"); // 0 true, 1 false, 2 error, 3 no host
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("launchedAppSettings");
        QTest::newRow("host opened it") << "linux" << 0 << true << false;
        // Linux and windows have no second way: a refusal or a missing host is the final answer.
        // On macos and ios the app-settings: link is tried next, and the fake launcher accepts it
        // because init leaves _launcherResult true.
        QTest::newRow("host said false on linux") << "linux" << 1 << false << false;
        QTest::newRow("no host on windows") << "windows" << 3 << false << false;
        QTest::newRow("host failed on macos") << "macos" << 2 << true << true;
        QTest::newRow("no host on ios") << "ios" << 3 << true << true;
    }

    void openAppSettings()
    {
        QFETCH(QString, os);
        QFETCH(int, reply);
        QFETCH(bool, expected);
        QFETCH(bool, launchedAppSettings);
        PlatformUtils::setOperatingSystemForTesting(os);
        std::shared_ptr<ScriptedTransport> transport;
        // Case 3 leaves the transport null and sets none, which is how a missing host is played.
        if (reply != 3) {
            transport = std::make_shared<ScriptedTransport>(reply == 2 ? ChannelReply::error(QStringLiteral("E"), QStringLiteral("boom"))
                                                                       : ChannelReply::success(reply == 0));
            MethodChannel::setTransport(transport);
        }
        QCOMPARE(QCoro::waitFor(PlatformUtils::openAppSettings()), expected);
        // One entry shows that the host was asked exactly once, also on macos where its error
        // leads on to the link.
        if (transport)
            QCOMPARE(transport->methods, QStringList{QStringLiteral("openAppSettings")});
        QCOMPARE(_launched.contains(QUrl(QStringLiteral("app-settings:"))), launchedAppSettings);
    }

    void revealOnLinuxOpensTheFolderOfAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("export.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(QCoro::waitFor(PlatformUtils::revealInFileManager(file)));
        QCOMPARE(_runs.size(), 1);
        QCOMPARE(_runs[0].first, QStringLiteral("xdg-open"));
        // xdg-open has no way to select a file inside a folder, so the containing folder is what
        // must be passed.
        QCOMPARE(_runs[0].second, QStringList{QFileInfo(file).absolutePath()});
        QVERIFY(_launched.isEmpty());

        // A folder is opened itself.
        _runs.clear();
        QVERIFY(QCoro::waitFor(PlatformUtils::revealInFileManager(dir.path())));
        QCOMPARE(_runs[0].second, QStringList{QFileInfo(dir.path()).absoluteFilePath()});
    }

    void revealRunsTheDesktopProgramWithoutAShell_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("firstArgument");
        QTest::newRow("windows") << "windows" << "explorer.exe" << "/select,";
        QTest::newRow("macos") << "macos" << "open" << "-R";
    }

    void revealRunsTheDesktopProgramWithoutAShell()
    {
        QFETCH(QString, os);
        QFETCH(QString, program);
        QFETCH(QString, firstArgument);
        PlatformUtils::setOperatingSystemForTesting(os);
        // The space, semicolon and tilde would be split or expanded by a shell. Two arguments,
        // with the path whole in the second, show that none was involved.
        const QString path = QStringLiteral("/tmp/a b; rm -rf ~/x.json");
        QVERIFY(QCoro::waitFor(PlatformUtils::revealInFileManager(path)));
        QCOMPARE(_runs.size(), 1);
        QCOMPARE(_runs[0].first, program);
        QCOMPARE(_runs[0].second.size(), 2);
        QCOMPARE(_runs[0].second[0], firstArgument);
        // Compared with forward slashes, so the check also holds where the path was turned into
        // native separators.
        QCOMPARE(QDir::fromNativeSeparators(_runs[0].second[1]), path);
    }

    void revealFallsBackToTheFolderUrl()
    {
        // The program started but reported failure, which must lead to the launcher just as a
        // failed start does below. The link names the folder, not the file x.json.
        _exitCode = 1;
        QVERIFY(QCoro::waitFor(PlatformUtils::revealInFileManager(QStringLiteral("/tmp/missing-folder/x.json"))));
        QCOMPARE(_launched, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/missing-folder"))});

        _launched.clear();
        _exitCode = std::nullopt; // the program did not start
        // With both ways failing the result is false; the launcher's refusal is passed on and it
        // is not tried twice.
        _launcherResult = false;
        QVERIFY(!QCoro::waitFor(PlatformUtils::revealInFileManager(QStringLiteral("/tmp/missing-folder/x.json"))));
        QCOMPARE(_launched.size(), 1);
    }

    void relativePathNeverReadsAsAnOption()
    {
        // Passed on as typed, --help would be taken for an option by the program. An absolute path
        // begins with a slash on Linux and cannot be mistaken for one.
        QVERIFY(QCoro::waitFor(PlatformUtils::revealInFileManager(QStringLiteral("--help"))));
        QVERIFY(QFileInfo(_runs[0].second[0]).isAbsolute());
    }

    // Mobile systems answer false at once: neither the program nor the folder link is tried.
    void revealOnMobileIsFalse()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        QVERIFY(!QCoro::waitFor(PlatformUtils::revealInFileManager(QStringLiteral("/tmp/x"))));
        QVERIFY(_runs.isEmpty());
        QVERIFY(_launched.isEmpty());
    }
};

QTEST_GUILESS_MAIN(PlatformUtilsTest)
#include "platform_utils_test.moc"
