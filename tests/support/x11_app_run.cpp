#include "support/x11_app_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace X11AppRun {

QPair<int, QString> run(const char* phaseVariable, const QString& function, const QString& profile,
                        const QString& display, const QString& language, const QProcessEnvironment& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(phaseVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("HOME"), profile + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), profile + QStringLiteral("/state"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.insert(QStringLiteral("LANG"), language + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), language);
    environment.insert(extra);
    for (const char* folder : {"/home", "/data", "/config", "/cache", "/state"})
        QDir().mkpath(profile + QLatin1String(folder));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {function});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out\n") + QString::fromUtf8(process.readAll())};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAll())};
}

QByteArray clipboardText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    return xclip.readAllStandardOutput();
}

QImage screenImage(QWidget* widget, const QString& name)
{
    QScreen* screen = widget->window()->windowHandle()->screen();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("QD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

bool click(QWidget* root, const QString& name, int timeoutMs)
{
    QWidget* found = shown(root, name, timeoutMs);
    if (!found)
        return false;
    QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    return true;
}

bool typeInto(QWidget* root, const QString& name, const QString& text, int timeoutMs)
{
    auto* field = shown<QLineEdit>(root, name, timeoutMs);
    if (!field)
        return false;
    QTest::keyClicks(field, text);
    return true;
}

} // namespace X11AppRun
