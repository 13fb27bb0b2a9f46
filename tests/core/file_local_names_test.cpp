#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

// The libraries compile in unity batches: a batch's files are one translation unit, so two
// file-local helpers of one name (in anonymous namespaces, or static) break the build as soon
// as a new file puts both files into one batch, in files nobody opened. Every source of each
// library is read for its file-local names, and a name two files define fails here, naming both.
//
// What the reader recognises, at namespace scope (comments, literals and preprocessor lines
// taken out first): inside an anonymous namespace every function, variable, class, struct,
// union and enum; elsewhere `static`, `inline` and `constexpr` functions and variables and
// `const` variables. Each counts under its enclosing named namespaces. Not counted: definitions of
// qualified names (`Foo::bar`), operators (overloaded by type), `using` and `typedef` (an alias
// repeated for the same type is no error), macro invocations (names in capitals followed by
// an argument list) and anything a macro defines.
namespace {

// Comments, string and character literals (raw ones too) and preprocessor lines become blanks;
// newlines are kept.
QString stripped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool lineStart = true;
    while (i < n) {
        const QChar c = text.at(i);
        if (lineStart && c == QLatin1Char('#')) {
            // To the end of the line and its continuations.
            while (i < n && text.at(i) != QLatin1Char('\n')) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('\n')) {
            lineStart = true;
            out += c;
            ++i;
            continue;
        }
        if (!c.isSpace())
            lineStart = false;
        if (text.mid(i, 2) == QLatin1String("//")) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (text.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            out += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // The identifier or number just before: a literal's prefix, or the digits a
            // separator (1'000'000) stands in.
            qsizetype start = i;
            while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == QLatin1Char('_')))
                --start;
            const QStringView before = QStringView(text).mid(start, i - start);
            if (c == QLatin1Char('\'') && !before.isEmpty() && before.front().isDigit()) {
                ++i;
                continue;
            }
            static const QStringList rawPrefixes{QStringLiteral("R"), QStringLiteral("u8R"), QStringLiteral("uR"),
                                                 QStringLiteral("UR"), QStringLiteral("LR")};
            const qsizetype open = text.indexOf(QLatin1Char('('), i);
            if (c == QLatin1Char('"') && rawPrefixes.contains(before.toString()) && open > 0) {
                const QString close = QLatin1Char(')') + text.mid(i + 1, open - i - 1) + QLatin1Char('"');
                const qsizetype end = text.indexOf(close, open);
                i = end < 0 ? n : end + close.size();
                out += QLatin1String("\"\"");
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && text.at(j) != c && text.at(j) != QLatin1Char('\n')) {
                if (text.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            out += c;
            out += c;
            i = j + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The name a declaration at namespace scope defines if it is file-local, else "".
QString fileLocalName(QString head, bool inAnonymous, bool endsWithSemicolon)
{
    head = head.trimmed();
    // A template's parameter list.
    if (head.startsWith(QLatin1String("template"))) {
        int depth = 0;
        qsizetype i = head.indexOf(QLatin1Char('<'));
        for (; i >= 0 && i < head.size(); ++i) {
            if (head.at(i) == QLatin1Char('<'))
                ++depth;
            else if (head.at(i) == QLatin1Char('>') && --depth == 0)
                break;
        }
        head = i < 0 ? QString() : head.mid(i + 1).trimmed();
    }
    // Macro invocations in front (Q_LOGGING_CATEGORY(...) needs no semicolon).
    static const QRegularExpression macroCall(QStringLiteral("^[A-Z][A-Z0-9_]+\\s*\\("));
    while (macroCall.match(head).hasMatch()) {
        int depth = 0;
        qsizetype i = head.indexOf(QLatin1Char('('));
        for (; i < head.size(); ++i) {
            if (head.at(i) == QLatin1Char('('))
                ++depth;
            else if (head.at(i) == QLatin1Char(')') && --depth == 0)
                break;
        }
        head = head.mid(i + 1).trimmed();
    }
    static const QRegularExpression skipped(
        QStringLiteral("^(using|typedef|extern|friend|namespace|static_assert)\\b|^[,:)]"));
    if (head.isEmpty() || skipped.match(head).hasMatch())
        return {};
    static const QRegularExpression type(
        QStringLiteral("^(?:class|struct|union|enum)\\b(?:\\s+(?:class|struct)\\b)?\\s*(\\w*)"));
    if (const auto match = type.match(head); match.hasMatch())
        return inAnonymous ? match.captured(1) : QString();

    // The name stands before the first "=" or "(" outside template arguments.
    qsizetype equals = -1;
    qsizetype paren = -1;
    int angles = 0;
    for (qsizetype i = 0; i < head.size() && paren < 0 && equals < 0; ++i) {
        const QChar c = head.at(i);
        if (c == QLatin1Char('<'))
            ++angles;
        else if (c == QLatin1Char('>'))
            angles = qMax(0, angles - 1);
        else if (angles == 0 && c == QLatin1Char('='))
            equals = i;
        else if (angles == 0 && c == QLatin1Char('('))
            paren = i;
    }
    const bool variable = paren < 0;
    const QString declarator = head.left(equals >= 0 ? equals : paren >= 0 ? paren : head.size());
    static const QRegularExpression lastName(QStringLiteral("(::\\s*)?(~?\\w+)\\s*(\\[[^\\]]*\\])?\\s*$"));
    const auto match = lastName.match(declarator);
    if (!match.hasMatch() || !match.captured(1).isEmpty())
        return {};
    const QString name = match.captured(2);
    static const QRegularExpression macro(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    if (name.startsWith(QLatin1String("operator")) || name.startsWith(QLatin1Char('~'))
        || (!variable && macro.match(name).hasMatch()))
        return {};
    // A definition that is inline (constexpr functions are) would be defined twice in one batch
    // too. A const variable has internal linkage; a pointer only if the const stands after its
    // star. A const variable with parentheses reads as a function declaration: taken as a
    // variable when a semicolon ends it.
    static const QRegularExpression localWord(QStringLiteral("\\b(?:static|inline|constexpr)\\b"));
    static const QRegularExpression constWord(QStringLiteral("\\bconst\\b"));
    const QString afterStars = declarator.mid(declarator.lastIndexOf(QLatin1Char('*')) + 1);
    const bool constant = constWord.match(afterStars).hasMatch() && (variable || endsWithSemicolon);
    const bool local = inAnonymous || localWord.match(declarator).hasMatch() || constant;
    return local ? name : QString();
}

// The file-local names a source defines, each under its enclosing named namespaces
// ("ns::name", "::name" at global scope).
QSet<QString> fileLocalNames(const QString& source)
{
    struct Scope
    {
        bool isNamespace;
        bool anonymous;
        QString name;
    };
    const QString text = stripped(source);
    QList<Scope> scopes;
    QString statement;
    QSet<QString> names;
    const auto atNamespaceScope = [&scopes] {
        return std::all_of(scopes.begin(), scopes.end(), [](const Scope& scope) { return scope.isNamespace; });
    };
    const auto record = [&](const QString& head, bool endsWithSemicolon) {
        bool anonymous = false;
        QStringList path;
        for (const Scope& scope : std::as_const(scopes)) {
            anonymous = anonymous || scope.anonymous;
            if (!scope.name.isEmpty())
                path << scope.name;
        }
        const QString name = fileLocalName(head, anonymous, endsWithSemicolon);
        if (!name.isEmpty())
            names.insert(path.join(QLatin1String("::")) + QLatin1String("::") + name);
    };
    static const QRegularExpression anonymousNamespace(QStringLiteral("(?:^|\\W)(?:inline\\s+)?namespace\\s*$"));
    static const QRegularExpression namedNamespace(QStringLiteral("(?:^|\\W)namespace\\s+([\\w:]+)\\s*$"));
    static const QRegularExpression externBlock(QStringLiteral("(?:^|\\W)extern\\s*\"\"\\s*$"));
    for (const QChar c : text) {
        const bool outside = atNamespaceScope();
        if (c == QLatin1Char('{')) {
            if (!outside) {
                scopes.append({false, false, {}});
                continue;
            }
            const QString head = statement.trimmed();
            statement.clear();
            if (anonymousNamespace.match(head).hasMatch()) {
                scopes.append({true, true, {}});
            } else if (const auto named = namedNamespace.match(head); named.hasMatch()) {
                scopes.append({true, false, named.captured(1)});
            } else if (externBlock.match(head).hasMatch()) {
                scopes.append({true, false, {}});
            } else {
                record(head, false);
                scopes.append({false, false, {}});
            }
        } else if (c == QLatin1Char('}')) {
            if (!scopes.isEmpty())
                scopes.removeLast();
            statement.clear();
        } else if (c == QLatin1Char(';')) {
            if (outside)
                record(statement, true);
            statement.clear();
        } else if (outside) {
            statement += c;
        }
    }
    return names;
}

// One library of src/CMakeLists.txt or host/CMakeLists.txt: its source folders (each with or
// without its subfolders), the files it leaves out, and the CMake file whose
// qd_unity_build(... SKIP ...) names the files that compile on their own.
struct Library
{
    QString target;
    QStringList folders;
    bool subfolders;
    QStringList leftOut;
    QString cmakeFile;
};

const QList<Library>& libraries()
{
    static const QList<Library> all{
        {QStringLiteral("qd_core"),
         {QStringLiteral("src/config"), QStringLiteral("src/core")},
         true,
         // qd_common's, which builds without unity batches.
         {QStringLiteral("src/core/utils/secret_bytes.cpp"), QStringLiteral("src/core/utils/channel_codec.cpp")},
         QStringLiteral("src/CMakeLists.txt")},
        {QStringLiteral("qd_session"),
         {QStringLiteral("src/features/session")},
         true,
         {},
         QStringLiteral("src/CMakeLists.txt")},
        {QStringLiteral("qd_ui"),
         {QStringLiteral("src/app"), QStringLiteral("src/features"), QStringLiteral("src/widgets")},
         true,
         {QStringLiteral("src/features/session/"), QStringLiteral("src/app/app_entry.cpp")},
         QStringLiteral("src/CMakeLists.txt")},
        {QStringLiteral("qd_host_lib"),
         {QStringLiteral("host"), QStringLiteral("host/native"), QStringLiteral("host/native/linux")},
         false,
         {QStringLiteral("host/main.cpp")},
         QStringLiteral("host/CMakeLists.txt")},
    };
    return all;
}

// The sources `cmakeFile` keeps out of `target`'s unity batches, relative to the source tree.
QStringList skippedSources(const QString& root, const QString& cmakeFile, const QString& target)
{
    QFile file(root + QLatin1Char('/') + cmakeFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpression call(QStringLiteral("qd_unity_build\\(\\s*") + QRegularExpression::escape(target)
                                  + QStringLiteral("\\s+SKIP\\s+([^)]*)\\)"));
    const QString folder = QFileInfo(cmakeFile).path();
    QStringList skipped;
    for (auto matches = call.globalMatch(text); matches.hasNext();) {
        const QStringList files =
            matches.next().captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& name : files)
            skipped << folder + QLatin1Char('/') + name;
    }
    return skipped;
}
} // namespace

class FileLocalNamesTest : public QObject
{
    Q_OBJECT

private slots:
    // What the reader takes for a file-local name, and what it leaves.
    void readerFindsFileLocalNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("anonymous namespace") << "namespace {\nint helper(const QString& a) { return a.size(); }\n"
                                                "constexpr double radius = 12;\nstruct Row { int a; };\n"
                                                "const QHash<QString, int> table{{\"}\", 1}};\n}\n"
                                             << QStringList{"::helper", "::radius", "::Row", "::table"};
        QTest::newRow("static and const at file scope")
            << "static bool isOn(int) { return true; }\nconst QString key = QStringLiteral(\"{\");\n"
               "constexpr int limit{3'000};\nint shared(int x) { return x; }\nconst char* pointer = nullptr;\n"
               "const char* const label = u8\"}\";\nconstexpr QChar separator(u'{');\n"
            << QStringList{"::isOn", "::key", "::limit", "::label", "::separator"};
        QTest::newRow("templates and lambdas")
            << "namespace {\ntemplate <typename K, typename V>\nQList<K> keys(const std::map<K, V>& m) { return {}; }\n"
               "const auto twice = [](int x) { return 2 * x; };\nstd::function<QDateTime()>& testClock() { static "
               "std::function<QDateTime()> v; return v; }\n}"
            << QStringList{"::keys", "::twice", "::testClock"};
        QTest::newRow("named namespaces")
            << "namespace a::b {\nnamespace {\nvoid f() {}\n}\nstatic int g() { return 1; }\n}\n"
            << QStringList{"a::b::f", "a::b::g"};
        QTest::newRow("not file-local")
            << "// static int inComment();\nvoid Foo::bar() { static int calls = 0; }\nFoo::Foo(int x) : _x(x), _y{x} "
               "{}\n"
               "bool operator==(const A&, const A&);\nusing Json = nlohmann::json;\nQ_LOGGING_CATEGORY(lc, \"x\")\n"
               "#define LOCAL static int fromMacro()\nconst Json* Reader::find(Keys keys) const { return nullptr; }\n"
               "class Widget : public QWidget { static constexpr int size = 3; void f(); };\n"
               "const char* text = R\"(namespace { int raw(); })\";\n"
            << QStringList{};
    }
    void readerFindsFileLocalNames()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, names);
        QStringList found = fileLocalNames(source).values();
        found.sort();
        names.sort();
        QCOMPARE(found, names);
    }

    void noTwoFilesOfALibraryShareAFileLocalName()
    {
        const QString root = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
        const QDir rootDir(root);
        QStringList faults;
        int names = 0;
        for (const Library& library : libraries()) {
            const QStringList leftOut = library.leftOut + skippedSources(root, library.cmakeFile, library.target);
            QMap<QString, QStringList> owners;
            int files = 0;
            for (const QString& folder : library.folders) {
                QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.cpp")}, QDir::Files,
                                library.subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
                while (it.hasNext()) {
                    const QString path = rootDir.relativeFilePath(it.next());
                    if (std::any_of(leftOut.begin(), leftOut.end(), [&path](const QString& out) {
                            return out.endsWith(QLatin1Char('/')) ? path.startsWith(out) : path == out;
                        }))
                        continue;
                    QFile file(root + QLatin1Char('/') + path);
                    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                    ++files;
                    for (const QString& name : fileLocalNames(QString::fromUtf8(file.readAll()))) {
                        owners[name] << path;
                        ++names;
                    }
                }
            }
            QVERIFY2(files > 5, qPrintable(library.target));
            for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
                if (it.value().size() > 1) {
                    QStringList paths = it.value();
                    paths.sort();
                    faults << library.target + QStringLiteral(": ")
                            + it.key().mid(it.key().startsWith(QLatin1String("::")) ? 2 : 0)
                            + QStringLiteral(" is file-local in ") + paths.join(QStringLiteral(" and "));
                }
            }
        }
        // The reader still finds the helpers the sources have (several hundred).
        QVERIFY(names > 300);
        // One line each: a failure's message is cut short.
        for (const QString& fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), "a unity batch holding two files that define one file-local name fails to compile "
                                   "(listed above): rename the helper or share it");
    }
};

QTEST_GUILESS_MAIN(FileLocalNamesTest)
#include "file_local_names_test.moc"
