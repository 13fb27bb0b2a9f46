/*
 * Searches C++ source text for a co_await that is an operand of &&, || or a conditional
 * expression, and fails if the source tree holds one. The text first has its comments and literals
 * blanked. From each co_await the finder then walks outwards, back and then forward, to the ends
 * of the expression around it and notes the first branching operator on its own bracket level. One
 * test feeds the finder small snippets with known answers; the other runs it over the directories
 * named there and needs QD_TEST_SOURCE_DIR to point at the tree. It works on characters and
 * brackets, not on a real parse.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

// GCC 12 miscompiles a co_await that only runs on some paths of an expression: an operand of
// && or ||, a branch of a conditional expression. Every header and source of the product is
// read for one (and so are the tests'); the fix is to await into a local first and test that.
class CoroutineRulesTest : public QObject
{
    Q_OBJECT

    // The source with comments, string and character literals blanked (line breaks kept).
    static QString code(const QString& source)
    {
        // Characters are overwritten in place and never removed, so an index or a line number in
        // the result is also valid in the source.
        QString out = source;
        const qsizetype n = source.size();
        qsizetype i = 0;
        const auto blank = [&](qsizetype at) {
            if (out.at(at) != QLatin1Char('\n'))
                out[at] = QLatin1Char(' ');
        };
        while (i < n) {
            const QChar c = source.at(i);
            const QChar next = i + 1 < n ? source.at(i + 1) : QChar();
            // The same character that opened the literal has to close it, so an apostrophe inside
            // a string does not end it. An unescaped line break ends it as well.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                blank(i++);
                while (i < n && source.at(i) != c && source.at(i) != QLatin1Char('\n')) {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // end the literal early.
                    if (source.at(i) == QLatin1Char('\\') && i + 1 < n)
                        blank(i++);
                    blank(i++);
                }
                if (i < n && source.at(i) == c)
                    blank(i++);
            } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                while (i < n && source.at(i) != QLatin1Char('\n'))
                    blank(i++);
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                while (i < n
                       && !(source.at(i) == QLatin1Char('*') && i + 1 < n && source.at(i + 1) == QLatin1Char('/')))
                    blank(i++);
                // Blanks the two closing characters, or fewer if the text ends inside the comment.
                for (int k = 0; k < 2 && i < n; ++k)
                    blank(i++);
            } else {
                ++i;
            }
        }
        return out;
    }

    static bool isOpening(QChar c) { return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'); }
    static bool isClosing(QChar c) { return c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'); }

    // The operator at `at` that makes an operand of the co_await's expression run only on some
    // paths ("&&", "||", "?"), or an empty text.
    static QString branchingOperator(const QString& text, qsizetype at)
    {
        // At the last character this view is only one long, so it matches neither operator and
        // nothing is read past the end.
        const QStringView two = QStringView(text).mid(at, 2);
        if (two == u"&&" || two == u"||")
            return two.toString();
        if (text.at(at) == QLatin1Char('?'))
            return QStringLiteral("?");
        return {};
    }

    // Whether the text before `at` (an "=" there) ends in an operator that "=" belongs to.
    static bool isAssignment(const QString& text, qsizetype at)
    {
        // True for an "=" that is not part of ==, !=, <= or >=. A compound form such as += also
        // counts, because only those neighbours are ruled out. At either end of the text the
        // missing neighbour is a null character, which matches none of them.
        const QChar before = at > 0 ? text.at(at - 1) : QChar();
        const QChar after = at + 1 < text.size() ? text.at(at + 1) : QChar();
        return after != QLatin1Char('=') && before != QLatin1Char('=') && before != QLatin1Char('!')
            && before != QLatin1Char('<') && before != QLatin1Char('>');
    }

    // Line and operator of every co_await that is an operand of &&, || or ?: in `source`.
    static QStringList findings(const QString& source)
    {
        const QString text = code(source);
        QStringList found;
        static const QString keyword = QStringLiteral("co_await");
        for (qsizetype at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + keyword.size())) {
            // Takes only the whole word: in my_co_await or co_awaiter a letter, digit or
            // underscore touches the match, and it is skipped.
            const bool word = (at == 0 || !(text.at(at - 1).isLetterOrNumber() || text.at(at - 1) == QLatin1Char('_')))
                && (at + keyword.size() >= text.size()
                    || !(text.at(at + keyword.size()).isLetterOrNumber()
                         || text.at(at + keyword.size()) == QLatin1Char('_')));
            if (!word)
                continue;
            QString op;
            // Back to the start of the expression: an unmatched bracket, a statement's end, a
            // comma, an assignment or a return.
            int depth = 0;
            for (qsizetype i = at - 1; i >= 0 && op.isEmpty(); --i) {
                const QChar c = text.at(i);
                // Walking back, a closing brace on the same level ends an earlier block. Without
                // this stop, the && in "if (a && b) { f(); } co_await g();" would be blamed on the
                // await.
                if (c == QLatin1Char('}') && depth == 0) {
                    break;
                } else if (isClosing(c)) {
                    // Going backwards, a closing bracket enters a nested group and its opening one
                    // leaves it. Operators in between belong to that group, as in "if (a && b)
                    // co_await c();", and are passed over.
                    ++depth;
                } else if (isOpening(c)) {
                    // An opening bracket met at depth 0 is the one that encloses the co_await, so
                    // the expression starts there.
                    if (depth-- == 0)
                        break;
                } else if (depth == 0) {
                    // The window is the seven characters that end at i, so it matches on the last
                    // letter of "return", and of "co_return" too. In "auto&& value = co_await
                    // task" the "=" stops the walk before it reaches the && of the type.
                    if (c == QLatin1Char(';') || c == QLatin1Char(',')
                        || (c == QLatin1Char('=') && isAssignment(text, i))
                        || QStringView(text).mid(qMax<qsizetype>(0, i - 6), 7).endsWith(u"return"))
                        break;
                    // An operator of two characters is met at its second.
                    op = branchingOperator(text, i > 0 && text.at(i - 1) == c ? i - 1 : i);
                }
            }
            // On to its end: the same stops, forward.
            depth = 0;
            // Runs only if the walk back found nothing, so each co_await gives one finding at
            // most. This is the walk that catches "co_await std::move(t) || !self", where the
            // operator comes after.
            for (qsizetype i = at + keyword.size(); i < text.size() && op.isEmpty(); ++i) {
                const QChar c = text.at(i);
                if (isOpening(c)) {
                    ++depth;
                } else if (isClosing(c)) {
                    // An unmatched closing bracket ends the expression: in "if (co_await a()) b &&
                    // c;" the && is never reached.
                    if (depth-- == 0)
                        break;
                } else if (depth == 0) {
                    if (c == QLatin1Char(';') || c == QLatin1Char(','))
                        break;
                    op = branchingOperator(text, i);
                }
            }
            // The line is one more than the number of line breaks before the keyword: two breaks
            // give "3 &&". It names the line of the co_await, not that of the operator.
            if (!op.isEmpty())
                found << QString::number(text.left(at).count(QLatin1Char('\n')) + 1) + QLatin1Char(' ') + op;
        }
        return found;
    }

private slots:
    // The finder itself: what counts and what does not.
    void findsAwaitsOnSomePaths_data()
    {
        // Snippets are held in string literals, which code() blanks, so this file passes when the
        // tree scan below reads it.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("found");
        QTest::newRow("after &&") << "if (ask && !co_await auth())\n    co_return;"
                                  << "1 &&";
        QTest::newRow("before ||") << "if (!co_await std::move(t) || !self)"
                                   << "1 ||";
        QTest::newRow("conditional") << "x = ready ? co_await a : b;"
                                     << "1 ?";
        QTest::newRow("a later line") << "f();\nconst bool ok = flag\n    && co_await t;"
                                      << "3 &&";
        QTest::newRow("awaited into a local") << "const bool ok = co_await std::move(t);\nif (!ok || !self) return;"
                                              << "";
        QTest::newRow("in the body of a condition") << "if (a && b)\n    co_await c();"
                                                    << "";
        QTest::newRow("argument of a call in a condition") << "if (a && b) co_await f(x && y);"
                                                           << "";
        QTest::newRow("lambda inside") << "co_await run([&] { return a && b; });"
                                       << "";
        QTest::newRow("comparison") << "if (co_await count() == 3) {}"
                                    << "";
        QTest::newRow("reference binding") << "auto&& value = co_await task;"
                                           << "";
        QTest::newRow("comment and text") << "// a && co_await b\nf(\"x || co_await y\");"
                                          << "";
        QTest::newRow("co_return") << "co_return cached && co_await fetch();"
                                   << "1 &&";
        QTest::newRow("after a block") << "if (a && b) {\n    f();\n}\nco_await g();"
                                       << "";
    }
    void findsAwaitsOnSomePaths()
    {
        QFETCH(QString, source);
        QFETCH(QString, found);
        // Several findings would be joined with semicolons; an empty text means that none was
        // found.
        QCOMPARE(findings(source).join(QLatin1Char(';')), found);
    }

    void noAwaitRunsOnlyOnSomePathsOfAnExpression()
    {
        const QString source = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        // A missing variable fails the test instead of skipping it, so the check cannot drop out
        // of a run unnoticed.
        QVERIFY2(!source.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
        QStringList faults;
        int files = 0;
        for (const char* dir : {"src", "host", "tests", "bench", "fuzz"}) {
            QDirIterator it(source + QLatin1Char('/') + QLatin1String(dir),
                            {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                ++files;
                // Each fault reads as path, line and operator, for example "src/a.cpp:12 &&", with
                // the path relative to the tree.
                for (const QString& finding : findings(QString::fromUtf8(file.readAll())))
                    faults << QDir(source).relativeFilePath(path) + QLatin1Char(':') + finding;
            }
        }
        // A wrong path or a renamed directory would give few files or none, and an empty list of
        // faults would then pass. The count makes that a failure.
        QVERIFY(files > 200);
        // Reports the faults of all files together, one per line, rather than stopping at the
        // first.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(CoroutineRulesTest)
#include "coroutine_rules_test.moc"
