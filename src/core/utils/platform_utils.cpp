/*
 * Answers which platform the app runs on and performs a few system actions: running a program,
 * opening a URL or the settings, revealing a file and quitting. The platform tests all go through
 * operatingSystem, so one override steers them together. Processes, URLs and exit each try an
 * injected function first and use the real facility when none is set. These overrides are shared
 * by the whole process and stay until replaced.
 */
#include "core/utils/platform_utils.h"
#include "core/utils/program_runner.h"

#include "core/services/bridges/method_channel.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdlib>

namespace {
// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation elsewhere. Without a value, the platform of the build counts.
std::optional<QString>& osOverride()
{
    static std::optional<QString> value;
    return value;
}

PlatformUtils::ProcessRunner& processRunner()
{
    static PlatformUtils::ProcessRunner runner;
    return runner;
}

PlatformUtils::UrlLauncher& urlLauncher()
{
    static PlatformUtils::UrlLauncher launcher;
    return launcher;
}

PlatformUtils::ExitHandler& exitHandler()
{
    static PlatformUtils::ExitHandler handler;
    return handler;
}

// Android is tested before Linux because Qt defines Q_OS_LINUX on Android too; in the other order
// an Android build would call itself linux.
QString buildOperatingSystem()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#elif defined(Q_OS_IOS)
    return QStringLiteral("ios");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

// Takes its arguments by value: they live in the coroutine frame, whereas references could dangle
// once it suspends.
QCoro::Task<std::optional<int>> runProcess(QString program, QStringList arguments)
{
    if (processRunner())
        co_return co_await processRunner()(std::move(program), std::move(arguments));
    // Lives in the coroutine frame, so giving up after the 30,000 ms wait destroys it, and the
    // QProcess destructor kills a program that still runs.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly))
        co_return std::nullopt;
    if (!co_await qCoro(process).waitForFinished(30'000))
        co_return std::nullopt;
    // After a crash the exit code means nothing, so the answer is none rather than a number.
    if (process.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    co_return process.exitCode();
}

bool launchUrl(const QUrl& url)
{
    if (urlLauncher())
        return urlLauncher()(url);
    return QDesktopServices::openUrl(url);
}
} // namespace

QString PlatformUtils::operatingSystem()
{
    // An override holding an empty text answers "unknown", while one without a value falls through
    // to the build's platform. Lower-casing lets "Windows" match the comparisons below.
    if (osOverride())
        return osOverride()->isEmpty() ? QStringLiteral("unknown") : osOverride()->toLower();
    return buildOperatingSystem();
}

bool PlatformUtils::isWindows()
{
    return operatingSystem() == QLatin1String("windows");
}

bool PlatformUtils::isMacOS()
{
    return operatingSystem() == QLatin1String("macos");
}

bool PlatformUtils::isLinux()
{
    return operatingSystem() == QLatin1String("linux");
}

bool PlatformUtils::isIOS()
{
    return operatingSystem() == QLatin1String("ios");
}

bool PlatformUtils::isOhos()
{
    const QString os = operatingSystem();
    return os == QLatin1String("ohos") || os == QLatin1String("openharmony");
}

bool PlatformUtils::isAndroid()
{
    return operatingSystem() == QLatin1String("android") && !isOhos();
}

// An unknown system is neither desktop nor mobile, so neither test can stand in for the negation
// of the other.
bool PlatformUtils::isDesktop()
{
    return isMacOS() || isWindows() || isLinux();
}

bool PlatformUtils::isMobile()
{
    return isAndroid() || isIOS() || isOhos();
}

bool PlatformUtils::supportsSentryNative()
{
    return isAndroid() || isIOS() || isMacOS();
}

// Both OpenHarmony names, "ohos" and "openharmony", become "harmonyos"; Windows, Linux and unknown
// systems fall through to the last line unchanged.
QString PlatformUtils::platformName()
{
    if (isOhos())
        return QStringLiteral("harmonyos");
    if (isAndroid())
        return QStringLiteral("android");
    if (isIOS())
        return QStringLiteral("ios");
    if (isMacOS())
        return QStringLiteral("macos");
    return operatingSystem();
}

// Defined here: it shares the process runner the tests set through PlatformUtils.
QCoro::Task<std::optional<int>> ProgramRunner::run(QString program, QStringList arguments)
{
    return runProcess(std::move(program), std::move(arguments));
}

void PlatformUtils::exitApp()
{
    // Comes before the handler check, so on iOS an injected handler is not called either.
    if (isIOS())
        return;
    if (exitHandler()) {
        exitHandler()(0);
        return;
    }
    // Leave through the event loop so that every owner of key material gets to wipe it.
    if (QCoreApplication::instance()) {
        // This only asks the event loop to stop: exitApp returns, and its caller runs on until
        // control is back in the loop.
        QCoreApplication::exit(0);
        return;
    }
    // Without an application object there is no loop to leave. std::exit does not unwind the
    // stack, so local objects of the callers are not destroyed.
    std::exit(0);
}

QCoro::Task<bool> PlatformUtils::openAppSettings()
{
    // The device channel is asked first on every platform, and only a successful reply with a
    // boolean true counts. Any other reply leads to the URL on iOS and macOS, and to false
    // elsewhere.
    const ChannelReply reply = co_await MethodChannel::device().invokeMethod(QStringLiteral("openAppSettings"));
    if (reply.kind == ChannelReply::Kind::success && reply.result.isBool() && reply.result.toBool())
        co_return true;
    if (isIOS() || isMacOS())
        co_return launchUrl(QUrl(QStringLiteral("app-settings:")));
    co_return false;
}

QCoro::Task<bool> PlatformUtils::revealInFileManager(QString path)
{
    if (!isDesktop())
        co_return false;
    // An absolute path never reads as an option of the program it is handed to.
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    // For /tmp/a.txt this is /tmp; for anything that is not a file it is the path itself.
    const QString folder = info.isFile() ? info.absolutePath() : absolute;

    // Arguments are built before the awaits: GCC 12 mis-compiles braced lists inside co_await.
    QString program;
    QStringList arguments;
    if (isMacOS()) {
        program = QStringLiteral("open");
        arguments << QStringLiteral("-R") << absolute;
    } else if (isWindows()) {
        program = QStringLiteral("explorer.exe");
        // Qt paths use forward slashes, while Explorer expects backslashes.
        arguments << QStringLiteral("/select,") << QDir::toNativeSeparators(absolute);
    } else {
        // xdg-open cannot select a file, and given one it would open it in its own program, so it
        // gets the folder.
        program = QStringLiteral("xdg-open");
        arguments << folder;
    }
    const std::optional<int> exitCode = co_await runProcess(program, arguments);
    // An empty optional does not equal 0, so a program that failed to start, timed out or crashed
    // takes the fallback below, just like a non-zero code.
    if (exitCode == 0)
        co_return true;

    co_return launchUrl(QUrl::fromLocalFile(info.absolutePath()));
}

void PlatformUtils::setOperatingSystemForTesting(std::optional<QString> name)
{
    osOverride() = std::move(name);
}

void PlatformUtils::setProcessRunnerForTesting(ProcessRunner runner)
{
    processRunner() = std::move(runner);
}

bool PlatformUtils::openUrl(const QUrl& url)
{
    return launchUrl(url);
}

void PlatformUtils::setUrlLauncherForTesting(UrlLauncher launcher)
{
    urlLauncher() = std::move(launcher);
}

void PlatformUtils::setExitHandlerForTesting(ExitHandler handler)
{
    exitHandler() = std::move(handler);
}
