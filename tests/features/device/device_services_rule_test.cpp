#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Screens are handed the device services they use (DeviceServices, built once at the root);
// they never reach for the process's singletons, so a test can hand them fakes. Every header
// and source under src/features but the session is read for `X::instance()` of a class that
// DeviceServices holds.
class DeviceServicesRuleTest : public QObject
{
    Q_OBJECT

    QString source;

    QString read(const QString& relative)
    {
        QFile file(source + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // The classes DeviceServices holds, from the forward declarations of its header.
    QSet<QString> deviceServiceClasses()
    {
        static const QRegularExpression declaration(QStringLiteral("^class (\\w+);"), QRegularExpression::MultilineOption);
        QSet<QString> names;
        auto matches = declaration.globalMatch(read(QStringLiteral("src/features/device/device_services.h")));
        while (matches.hasNext())
            names.insert(matches.next().captured(1));
        // The process's sources behind the passwordRandom and clipboardText members.
        names.insert(QStringLiteral("SecureRandomIndexSource"));
        names.insert(QStringLiteral("SystemClipboardTextSource"));
        return names;
    }

    // Files (relative to src/features) allowed to reach a device service's singleton, and why.
    static const QMap<QString, QSet<QString>>& allowed()
    {
        static const QMap<QString, QSet<QString>> files{
            // The review-prompt service lives with the screens that use it; its definition builds
            // the app's one over the app's clipboard, as the other services' own files do.
            {QStringLiteral("growth/growth_nudge_service.cpp"),
             {QStringLiteral("GrowthNudgeService"), QStringLiteral("ClipboardGuardService")}},
        };
        return files;
    }

private slots:
    void initTestCase()
    {
        source = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
    }

    void screensAreHandedTheirDeviceServices()
    {
        const QSet<QString> services = deviceServiceClasses();
        // The check is only as good as the list.
        QVERIFY(services.contains(QStringLiteral("ClipboardGuardService")));
        QVERIFY(services.contains(QStringLiteral("SecurityService")));
        static const QRegularExpression call(QStringLiteral("\\b(\\w+)\\s*::\\s*instance\\s*\\(\\s*\\)"));
        const QDir features(source + QStringLiteral("/src/features"));
        QStringList faults;
        int files = 0;
        QDirIterator it(features.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = features.relativeFilePath(path);
            // The session is not a screen: it keeps the services it works with.
            if (relative.startsWith(QLatin1String("session/")))
                continue;
            ++files;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = call.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const QString name = matches.next().captured(1);
                if (!services.contains(name))
                    continue;
                if (allowed().value(relative).contains(name))
                    continue;
                faults << QStringLiteral("src/features/") + relative + QStringLiteral(": calls ") + name
                        + QStringLiteral("::instance(); take it from the DeviceServices the screen is handed");
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(DeviceServicesRuleTest)
#include "device_services_rule_test.moc"
