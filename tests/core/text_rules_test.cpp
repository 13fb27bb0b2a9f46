#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

// Screens take their texts from the table (texts.tsv, generated accessors). A Chinese/English
// pair written inline beside it drifts: the two copies get translated apart, and a language
// change or a wording fix reaches only one. Every header and source under src/features and
// src/core is read for inline pairs (pick(zh, en) arguments, zh ? ... : ... branches, {zh, en}
// table entries) that repeat a row of the table.
class TextRulesTest : public QObject
{
    Q_OBJECT

    struct InlinePair
    {
        int line = 0;
        QString zh;
        QString en;
    };

    struct TableRow
    {
        QString key;
        QString en;
        QString zh;
    };

    // Whether a text holds a Chinese character or Chinese punctuation (CJK symbols,
    // ideographs, full-width forms).
    static bool hasChinese(const QString& text)
    {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
                return true;
        }
        return false;
    }

    // The source with comments blanked out (line breaks kept), so a commented pair is no pair.
    static QString withoutComments(const QString& source)
    {
        QString out = source;
        const qsizetype n = source.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = source.at(i);
            const QChar next = i + 1 < n ? source.at(i + 1) : QChar();
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // Skip a string literal, escapes included; blank a character literal, so a
                // '"' starts no string.
                const bool blank = c == QLatin1Char('\'');
                ++i;
                while (i < n && source.at(i) != c && source.at(i) != QLatin1Char('\n')) {
                    const qsizetype width = source.at(i) == QLatin1Char('\\') ? 2 : 1;
                    for (qsizetype k = 0; k < width && i < n; ++k, ++i) {
                        if (blank)
                            out[i] = QLatin1Char(' ');
                    }
                }
                ++i;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                while (i < n && source.at(i) != QLatin1Char('\n'))
                    out[i++] = QLatin1Char(' ');
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                while (i < n
                       && !(source.at(i) == QLatin1Char('*') && i + 1 < n && source.at(i + 1) == QLatin1Char('/'))) {
                    if (source.at(i) != QLatin1Char('\n'))
                        out[i] = QLatin1Char(' ');
                    ++i;
                }
                for (int k = 0; k < 2 && i < n; ++k)
                    out[i++] = QLatin1Char(' ');
            } else {
                ++i;
            }
        }
        return out;
    }

    // The value of one or more adjacent C++ string literals ("a" "b", u"c").
    static QString literalValue(const QString& pieces)
    {
        static const QRegularExpression piece(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
        QString value;
        auto matches = piece.globalMatch(pieces);
        while (matches.hasNext()) {
            const QString body = matches.next().captured(1);
            for (qsizetype i = 0; i < body.size(); ++i) {
                if (body.at(i) != QLatin1Char('\\') || i + 1 >= body.size()) {
                    value += body.at(i);
                    continue;
                }
                const QChar e = body.at(++i);
                if (e == QLatin1Char('n'))
                    value += QLatin1Char('\n');
                else if (e == QLatin1Char('t'))
                    value += QLatin1Char('\t');
                else if (e == QLatin1Char('u') && i + 4 < body.size()) {
                    value += QChar(char16_t(body.mid(i + 1, 4).toUShort(nullptr, 16)));
                    i += 4;
                } else
                    value += e;
            }
        }
        return value;
    }

    // Two string literals (optionally wrapped in QStringLiteral, QString::fromUtf8, ...) with
    // only a comma or a colon between them, one Chinese and one not.
    static QList<InlinePair> inlinePairs(const QString& source)
    {
        static const QRegularExpression literal(QStringLiteral(
            "(?:\\b(?:QStringLiteral|QString::fromUtf8|QString::fromUtf16|QLatin1String|QLatin1StringView|QStringView)"
            "\\s*\\(\\s*)?((?:(?<![\\w\"])(?:u8|u|U|L)?\"(?:[^\"\\\\\\n]|\\\\.)*\"\\s*)+)"));
        static const QRegularExpression between(QStringLiteral("^\\s*\\)?\\s*[,:]\\s*$"));
        const QString text = withoutComments(source);
        QList<QRegularExpressionMatch> literals;
        auto matches = literal.globalMatch(text);
        while (matches.hasNext())
            literals.append(matches.next());
        QList<InlinePair> pairs;
        for (qsizetype i = 0; i + 1 < literals.size(); ++i) {
            const QRegularExpressionMatch& first = literals.at(i);
            const QRegularExpressionMatch& second = literals.at(i + 1);
            const qsizetype gap = first.capturedEnd(1);
            if (!between.match(text.mid(gap, second.capturedStart(0) - gap)).hasMatch())
                continue;
            const QString a = literalValue(first.captured(1));
            const QString b = literalValue(second.captured(1));
            if (hasChinese(a) == hasChinese(b))
                continue;
            InlinePair pair;
            pair.line = int(text.left(first.capturedStart(0)).count(QLatin1Char('\n'))) + 1;
            pair.zh = hasChinese(a) ? a : b;
            pair.en = hasChinese(a) ? b : a;
            pairs.append(pair);
            ++i;
        }
        return pairs;
    }

    // The table's fixed texts (rows without values or build settings), as shown.
    static QList<TableRow> tableRows(const QString& path)
    {
        QList<TableRow> rows;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return rows;
        const auto unescape = [](const QString& raw, bool* fixed) {
            QString value;
            for (qsizetype i = 0; i < raw.size(); ++i) {
                const QChar c = raw.at(i);
                if (c == QLatin1Char('{'))
                    *fixed = false;
                if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
                    value += c;
                    continue;
                }
                const QChar e = raw.at(++i);
                value += e == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                    : e == QLatin1Char('t')    ? QChar(QLatin1Char('\t'))
                                               : e;
            }
            return value;
        };
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList cols = line.split(QLatin1Char('\t'));
            if (cols.size() != 4 || !cols.at(1).isEmpty())
                continue;
            bool fixed = true;
            TableRow row{cols.at(0).section(QLatin1Char(','), 0, 0), unescape(cols.at(2), &fixed),
                         unescape(cols.at(3), &fixed)};
            if (fixed)
                rows.append(row);
        }
        return rows;
    }

private slots:
    // The finder itself: what counts as an inline pair and what does not.
    void findsInlinePairs_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("found"); // "line|zh|en", or empty for none
        QTest::newRow("pick of literals")
            << QStringLiteral("x = AppLocaleState::pick(QStringLiteral(\"取消\"), QStringLiteral(\"Cancel\"));")
            << QStringLiteral("1|取消|Cancel");
        QTest::newRow("local helper, bare literals")
            << QStringLiteral("a;\nb(pick(\"关闭\", \"Close\"));") << QStringLiteral("2|关闭|Close");
        QTest::newRow("split over lines")
            << QStringLiteral("pick(\n  QStringLiteral(\"第一\"\n \"第二\"),\n  QStringLiteral(\"One \" \"two\"))")
            << QStringLiteral("2|第一第二|One two");
        QTest::newRow("ternary") << QStringLiteral(
            "label->setText(zh ? QStringLiteral(\"返回\") : QStringLiteral(\"Back\"));")
                                 << QStringLiteral("1|返回|Back");
        QTest::newRow("ternary, English first")
            << QStringLiteral("en ? QString::fromUtf8(\"Back\") : QString::fromUtf8(\"返回\")")
            << QStringLiteral("1|返回|Back");
        QTest::newRow("table entry") << QStringLiteral("const Pair p{u\"文件导入\", u\"File Import\"};")
                                     << QStringLiteral("1|文件导入|File Import");
        QTest::newRow("escapes") << QStringLiteral("pick(\"“导出”\", \"Choose \\\"Export\\\"\")")
                                 << QStringLiteral("1|“导出”|Choose \"Export\"");
        QTest::newRow("line comment") << QStringLiteral("// pick(\"取消\", \"Cancel\")\nx();") << QString();
        QTest::newRow("block comment") << QStringLiteral("/* zh ? \"取消\" : \"Cancel\" */ x();") << QString();
        QTest::newRow("separate calls") << QStringLiteral("f(QStringLiteral(\"取消\")), g(QStringLiteral(\"Cancel\"));")
                                        << QString();
        QTest::newRow("locale codes") << QStringLiteral(
            "AppLocalizations(zh ? QStringLiteral(\"zh\") : QStringLiteral(\"en\"))")
                                      << QString();
        QTest::newRow("quote in a character literal")
            << QStringLiteral("s.count(QLatin1Char('\"')); pick(\"取消\", \"Cancel\")")
            << QStringLiteral("1|取消|Cancel");
        QTest::newRow("comment marker inside a text")
            << QStringLiteral("pick(\"网址 //\", \"URL //\")") << QStringLiteral("1|网址 //|URL //");
    }

    void findsInlinePairs()
    {
        QFETCH(QString, source);
        QFETCH(QString, found);
        const QList<InlinePair> pairs = inlinePairs(source);
        QStringList got;
        for (const InlinePair& pair : pairs)
            got << QString::number(pair.line) + QLatin1Char('|') + pair.zh + QLatin1Char('|') + pair.en;
        QCOMPARE(got.join(QLatin1Char(';')), found);
    }

    void sourcesRepeatNoTableText()
    {
        const QString source = qEnvironmentVariable("QD_TEST_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "QD_TEST_SOURCE_DIR names no source tree");
        const QList<TableRow> rows = tableRows(source + QStringLiteral("/src/core/localization/texts.tsv"));
        // The check is only as good as the table it reads.
        QVERIFY(rows.size() > 500);
        QHash<QString, QString> byEnglish;
        QHash<QString, QString> byChinese;
        QHash<QPair<QString, QString>, QString> byPair;
        for (const TableRow& row : rows) {
            byEnglish.insert(row.en, row.key);
            byChinese.insert(row.zh, row.key);
            byPair.insert({row.en, row.zh}, row.key);
        }
        QVERIFY(byEnglish.contains(QStringLiteral("Cancel")) && byChinese.contains(QStringLiteral("取消")));

        // A screen's pair that shares either language with a row is a copy drifting apart. The
        // core also reads other apps' exports and matches keyword lists, where a word that is
        // half of a row is data, not a copy; there a pair counts when it is a whole row.
        struct Area
        {
            QString dir;
            bool wholeRowOnly;
        };
        QStringList faults;
        QHash<QString, int> files;
        for (const Area& area : {Area{QStringLiteral("src/features"), false}, Area{QStringLiteral("src/core"), true}}) {
            QDirIterator it(source + QLatin1Char('/') + area.dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                ++files[area.dir];
                for (const InlinePair& pair : inlinePairs(QString::fromUtf8(file.readAll()))) {
                    const QString key = area.wholeRowOnly ? byPair.value({pair.en, pair.zh})
                        : byEnglish.contains(pair.en)     ? byEnglish.value(pair.en)
                                                          : byChinese.value(pair.zh);
                    if (key.isEmpty())
                        continue;
                    faults << QDir(source).relativeFilePath(path) + QLatin1Char(':') + QString::number(pair.line)
                            + QStringLiteral(": \"") + pair.zh + QStringLiteral("\" / \"") + pair.en
                            + QStringLiteral("\" is written inline; the table has ") + key + QStringLiteral("()");
                }
            }
        }
        QVERIFY(files.value(QStringLiteral("src/features")) > 100);
        QVERIFY(files.value(QStringLiteral("src/core")) > 100);
        // The failure message is cut short; the whole list goes to the log.
        for (const QString& fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "text_rules_test.moc"
