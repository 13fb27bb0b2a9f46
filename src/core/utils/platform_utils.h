#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// Which operating system runs, the platform name sent to the server, and the few system
// facilities the app asks for. The platform is injectable so tests can drive the branches
// of the other builds of the same code.
class PlatformUtils
{
public:
    // Runs a program without a shell and answers its exit code, or none when it did not
    // start or finish.
    using ProcessRunner = std::function<QCoro::Task<std::optional<int>>(QString program, QStringList arguments)>;
    // Opens a URL with the desktop's handler; true when it was opened.
    using UrlLauncher = std::function<bool(const QUrl& url)>;
    using ExitHandler = std::function<void(int code)>;

    // "windows", "macos", "linux", "ios", "android", "ohos"/"openharmony", else "unknown".
    static QString operatingSystem();
    static bool isWindows();
    static bool isMacOS();
    static bool isLinux();
    static bool isIOS();
    static bool isOhos();
    static bool isAndroid();
    static bool isDesktop();
    static bool isMobile();
    static bool supportsSentryNative();
    // The name the server knows the platform by.
    static QString platformName();

    // Quits the application; nothing happens on iOS.
    static void exitApp();
    // Opens a web address in the system browser; true when it was opened.
    static bool openUrl(const QUrl& url);
    // True when the system settings were opened.
    static QCoro::Task<bool> openAppSettings();
    // True when the file manager was opened at the file (or its folder).
    static QCoro::Task<bool> revealInFileManager(QString path);

    // Test seams; an empty optional / empty function restores the real one.
    static void setOperatingSystemForTesting(std::optional<QString> name);
    static void setProcessRunnerForTesting(ProcessRunner runner);
    static void setUrlLauncherForTesting(UrlLauncher launcher);
    static void setExitHandlerForTesting(ExitHandler handler);
};
