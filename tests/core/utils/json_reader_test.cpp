/*
 * Exercises JsonReader, which reads typed values from a JSON object by a list of alternative keys,
 * and its static helpers that parse text and turn values back into strings. Most rows parse with
 * Json::parse and wrap the result, so that they test the typed reads alone; the nesting,
 * malformed-text and byte order mark tests go through JsonReader::parse. Bad data surfaces as a
 * FormatException with a localized message, which is why the locale is fixed around each test.
 */
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_reader.h"
#include "support/nested_json.h"

#include <QTest>

class JsonReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void secondSpellingOnlyWhenFirstMissingOrNull()
    {
        // The first key is present but null, so the read must move on to isArchived. With "a" and
        // "b" both set, the earlier key in the list wins.
        const Json object = Json::parse(R"({"is_archived": null, "isArchived": true, "a": "x", "b": "y"})");
        const JsonReader reader(object);
        QCOMPARE(reader.isTrue({"is_archived", "isArchived"}), true);
        QCOMPARE(reader.string({"a", "b"}), QStringLiteral("x"));
        QCOMPARE(reader.string({"missing", "b"}), QStringLiteral("y"));
        QVERIFY(!reader.optString({"missing"}).has_value());
    }

    void ids_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << R"({"id": 42})" << qint64(42);
        QTest::newRow("temporary id") << R"({"id": 1734567890123456})" << qint64(1734567890123456);
        // Ids are read leniently: fractions are cut off, decimal text is trimmed and converted,
        // and anything that is no number gives 0 instead of an exception.
        QTest::newRow("float truncated") << R"({"id": 42.9})" << qint64(42);
        QTest::newRow("decimal text") << R"({"id": " 42 "})" << qint64(42);
        // This is 2^53 + 1, which a double would round to 9007199254740992, so the text has to be
        // converted as an integer.
        QTest::newRow("text too big for a double") << R"({"id": "9007199254740993"})" << qint64(9007199254740993);
        QTest::newRow("not a number") << R"({"id": "abc"})" << qint64(0);
        QTest::newRow("bool") << R"({"id": true})" << qint64(0);
        QTest::newRow("missing") << R"({})" << qint64(0);
        // 1e300 does not fit a qint64, and converting it directly is undefined in C++; the result
        // is held at the largest value instead.
        QTest::newRow("huge") << R"({"id": 1e300})" << std::numeric_limits<qint64>::max();
    }

    void ids()
    {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        const Json object = Json::parse(json.toStdString());
        QCOMPARE(JsonReader(object).id({"id"}), expected);
    }

    void wrongKindFailsTheRead_data()
    {
        QTest::addColumn<QString>("json");
        // The number selects the typed read in the switch of the test function: 0 int, 1 string, 2
        // bool, 3 array.
        QTest::addColumn<int>("kind");
        QTest::newRow("text where a number belongs") << R"({"v": "6"})" << 0;
        QTest::newRow("number where text belongs") << R"({"v": 5})" << 1;
        QTest::newRow("text where a bool belongs") << R"({"v": "true"})" << 2;
        QTest::newRow("object where a list belongs") << R"({"v": {}})" << 3;
    }

    // Unlike id(), the opt reads do not convert between kinds: "6" is not taken as 6. A missing or
    // null value gives an empty optional, but a wrong kind throws and names the key.
    void wrongKindFailsTheRead()
    {
        QFETCH(QString, json);
        QFETCH(int, kind);
        const Json object = Json::parse(json.toStdString());
        const JsonReader reader(object);
        try {
            switch (kind) {
            case 0: reader.optInt({"v"}); break;
            case 1: reader.optString({"v"}); break;
            case 2: reader.optBool({"v"}); break;
            default: reader.optArray({"v"}); break;
            }
            QFAIL("no failure");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid data: \"v\" has the wrong type"));
        }
    }

    void numbersKeepTheirForm()
    {
        const Json object = Json::parse(R"({"a": 45.9, "b": 8.0, "c": null})");
        const JsonReader reader(object);
        // Fractions are cut, not rounded: 45.9 gives 45.
        QCOMPARE(reader.optInt({"a"}).value(), 45);
        QCOMPARE(reader.optInt({"b"}).value(), 8);
        QVERIFY(!reader.optInt({"c"}).has_value());
        // ordered_json keeps 8.0 apart from 8 and the keys in their written order.
        QCOMPARE(QString::fromStdString(object.dump()), QStringLiteral(R"({"a":45.9,"b":8.0,"c":null})"));
    }

    void notAnObjectOrNotJson()
    {
        const Json list = Json::array();
        QVERIFY_THROWS_EXCEPTION(FormatException, JsonReader{list});
        QVERIFY_THROWS_EXCEPTION(FormatException, JsonReader::parse("{\"a\": "));
        // The same failure must follow the current locale, so the language is switched midway;
        // cleanup removes this override too.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        try {
            JsonReader::parse("nope");
            QFAIL("no failure");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("数据格式无效：不是有效的 JSON"));
        }
    }

    // Copying and printing a value recurse once per level: a text nested deeper than the app
    // handles is refused as malformed before it is parsed, however deep it goes.
    void nestingDeeperThan200IsMalformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        // The outer object counts as a level, so nestedJson(199) is the deepest text accepted and
        // nestedJson(200) the first refused.
        QTest::newRow("200 levels") << nestedJson(199) << true;
        QTest::newRow("201 levels") << nestedJson(200) << false;
        QTest::newRow("50,000 levels") << nestedJson(50000) << false;
        QTest::newRow("100,000 levels") << nestedJson(100000) << false;
        // The 100,000 brackets sit inside a string, followed by an escaped quote and a brace. A
        // depth count that took the escaped quote for the end of the string would go wrong here.
        QTest::newRow("brackets in texts do not count")
            << QByteArray("{\"a\":\"") + QByteArray(100000, '[') + QByteArray("\\\"{\",\"b\":0}") << true;
    }

    void nestingDeeperThan200IsMalformed()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        try {
            const Json value = JsonReader::parse(std::string_view(text.constData(), std::size_t(text.size())));
            // Reaching this line means the text was accepted, which fails the rows that expect a
            // refusal.
            QVERIFY(read);
            // The fallback is -1, so 0 shows that "b" was really found.
            QCOMPARE(JsonReader(value).integer({"b"}, -1), 0);
            // Printing walks the whole value, so the deepest accepted text is taken through that
            // recursion as well.
            QVERIFY(!JsonReader::textOf(value).isEmpty());
        } catch (const FormatException& e) {
            QVERIFY2(!read, qPrintable(e.message()));
            QCOMPARE(e.message(), QStringLiteral("Invalid data: not valid JSON"));
        }
    }

    // Texts are read as sent: a leading U+FEFF is a character of the text, not a mark to drop.
    void leadingByteOrderMarksAreKept()
    {
        const Json object = JsonReader::parse(R"({"id":1,"username":"\ufeff\ufeffx","n":"\ufeff"})");
        const JsonReader reader(object);
        QCOMPARE(reader.string({"username"}), QStringLiteral(u"\uFEFF\uFEFFx"));
        QCOMPARE(reader.string({"n"}), QStringLiteral(u"\uFEFF"));
        QCOMPARE(JsonReader::textOf(object["username"]), QStringLiteral(u"\uFEFF\uFEFFx"));
        // And back: written and read again, the text is the same.
        const Json written = {{"name", JsonReader::toStd(QStringLiteral(u"\uFEFFname"))}};
        QCOMPARE(JsonReader(JsonReader::parse(written.dump())).string({"name"}), QStringLiteral(u"\uFEFFname"));
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "json_reader_test.moc"
