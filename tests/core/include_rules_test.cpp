#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

// The core and the session build without Qt Widgets and know nothing of the screens' controls,
// so they run under tests, benchmarks and a future non-widget front end alike. Every header
// and source under src/core and src/features/session is read for includes that break that.
class IncludeRulesTest : public QObject
{
    Q_OBJECT

    QSet<QString> widgetHeaders;

    // The headers Qt Widgets installs (QWidget, QApplication, qpushbutton.h, ...).
    static QSet<QString> installedWidgetHeaders()
    {
        QSet<QString> names;
        const QDir dir(QLibraryInfo::path(QLibraryInfo::HeadersPath) + QStringLiteral("/QtWidgets"));
        for (const QString& name : dir.entryList(QDir::Files))
            names.insert(name);
        return names;
    }

    // Why `include` (the text between the brackets or quotes) is not allowed, or "".
    QString violation(const QString& include, bool angled) const
    {
        if (include.startsWith(QLatin1String("QtWidgets")))
            return QStringLiteral("a Qt Widgets header");
        if (angled && widgetHeaders.contains(include))
            return QStringLiteral("a Qt Widgets header");
        if (!angled && include.startsWith(QLatin1String("widgets/")))
            return QStringLiteral("a header of src/widgets");
        return {};
    }

private slots:
    void initTestCase()
    {
        widgetHeaders = installedWidgetHeaders();
        // The check is only as good as the list: QWidget must be on it.
        QVERIFY2(widgetHeaders.contains(QStringLiteral("QWidget")), qPrintable(QLibraryInfo::path(QLibraryInfo::HeadersPath)));
        QVERIFY(!widgetHeaders.contains(QStringLiteral("QObject")));
    }

    void coreAndSessionIncludeNoWidgets()
    {
        const QString source = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
        // "#include <X>" or "#include "x"": the bracket kind, then the name.
        static const QRegularExpression includeLine(
            QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"), QRegularExpression::MultilineOption);
        QStringList faults;
        int files = 0;
        for (const char* folder : {"src/core", "src/features/session"}) {
            QDirIterator it(source + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                ++files;
                const QString text = QString::fromUtf8(file.readAll());
                auto matches = includeLine.globalMatch(text);
                while (matches.hasNext()) {
                    const QRegularExpressionMatch match = matches.next();
                    const QString why = violation(match.captured(2).trimmed(), match.captured(1) == QLatin1String("<"));
                    if (!why.isEmpty())
                        faults << QDir(source).relativeFilePath(path) + QStringLiteral(": includes ") + match.captured(2)
                                + QStringLiteral(", ") + why;
                }
            }
        }
        QVERIFY(files > 50);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(IncludeRulesTest)
#include "include_rules_test.moc"
