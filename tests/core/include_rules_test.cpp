#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
// "#include <X>" or "#include "x"": the bracket kind, then the name.
const QRegularExpression& includeLine()
{
    static const QRegularExpression line(QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"),
                                         QRegularExpression::MultilineOption);
    return line;
}

// The folder table of docs/CONVENTIONS.md: for each area of src/features, the other areas its
// row lets it include.
QMap<QString, QSet<QString>> featureAreaTable(const QString& conventions)
{
    static const QRegularExpression row(QStringLiteral("^\\|\\s*`src/features/(\\w+)`\\s*\\|[^|]*\\|([^|]*)\\|\\s*$"),
                                        QRegularExpression::MultilineOption);
    static const QRegularExpression word(QStringLiteral("\\w+"));
    QMap<QString, QSet<QString>> table;
    for (auto rows = row.globalMatch(conventions); rows.hasNext();) {
        const QRegularExpressionMatch match = rows.next();
        QSet<QString>& allowed = table[match.captured(1)];
        for (auto words = word.globalMatch(match.captured(2)); words.hasNext();)
            allowed.insert(words.next().captured());
    }
    return table;
}
} // namespace

// The core and the session build without Qt Widgets and know nothing of the screens' controls,
// so they run under tests, benchmarks and a future non-widget front end alike. Every header
// and source under src/core and src/features/session is read for includes that break that.
// The areas of src/features include only the areas their row of the folder table in
// docs/CONVENTIONS.md names, and src/widgets no screen.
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
                auto matches = includeLine().globalMatch(text);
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

    // An area of src/features includes another area only where its row of the folder table
    // names it, never src/app; src/widgets includes neither. Any area may include the session
    // (which of its headers is the text above the table's rule); the session's row names none. The table itself has a
    // row for every area, names only areas that exist, and no two areas that include each other.
    void featureAreasIncludeWhatTheFolderTableAllows()
    {
        const QString source = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
        QFile conventions(source + QStringLiteral("/docs/CONVENTIONS.md"));
        QVERIFY(conventions.open(QIODevice::ReadOnly));
        const QMap<QString, QSet<QString>> table = featureAreaTable(QString::fromUtf8(conventions.readAll()));
        QVERIFY2(table.size() > 10, "docs/CONVENTIONS.md: no folder table rows for src/features");

        const QDir features(source + QStringLiteral("/src/features"));
        const QStringList areas = features.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList faults;
        for (const QString& area : areas) {
            if (!table.contains(area))
                faults << QStringLiteral("docs/CONVENTIONS.md: src/features/") + area + QStringLiteral(" has no row");
        }
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            for (const QString& other : it.value()) {
                if (!areas.contains(other))
                    faults << QStringLiteral("docs/CONVENTIONS.md: the row of ") + it.key() + QStringLiteral(" names ")
                            + other + QStringLiteral(", which is no area");
                else if (other < it.key() && table.value(other).contains(it.key()))
                    faults << QStringLiteral("docs/CONVENTIONS.md: ") + other + QStringLiteral(" and ") + it.key()
                            + QStringLiteral(" include each other");
            }
        }

        int files = 0;
        for (const QString& area : areas + QStringList{QStringLiteral("../widgets")}) {
            const bool widgets = area.startsWith(QLatin1String(".."));
            QDirIterator it(features.filePath(area), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = QDir::cleanPath(it.next());
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                ++files;
                const QString text = QString::fromUtf8(file.readAll());
                for (auto matches = includeLine().globalMatch(text); matches.hasNext();) {
                    const QRegularExpressionMatch match = matches.next();
                    const QString include = match.captured(2).trimmed();
                    if (match.captured(1) != QLatin1String("\"") || include.count(QLatin1Char('/')) < 1)
                        continue;
                    const QStringList parts = include.split(QLatin1Char('/'));
                    QString why;
                    if (parts.first() == QLatin1String("app")) {
                        why = QStringLiteral("src/app");
                    } else if (parts.first() == QLatin1String("features") && parts.size() > 2) {
                        const QString other = parts.at(1);
                        if (widgets)
                            why = QStringLiteral("a screen");
                        else if (other != area && other != QLatin1String("session")
                                 && !table.value(area).contains(other))
                            why = QStringLiteral("an area the row of ") + area + QStringLiteral(" does not name");
                    }
                    if (!why.isEmpty())
                        faults << QDir(source).relativeFilePath(path) + QStringLiteral(": includes ") + include
                                + QStringLiteral(", ") + why;
                }
            }
        }
        QVERIFY(files > 100);
        // One line each: a failure's message is cut short.
        for (const QString& fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(IncludeRulesTest)
#include "include_rules_test.moc"
