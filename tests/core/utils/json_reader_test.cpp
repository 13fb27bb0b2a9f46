#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_reader.h"

#include <QTest>

class JsonReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void secondSpellingOnlyWhenFirstMissingOrNull()
    {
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
        QTest::newRow("float truncated") << R"({"id": 42.9})" << qint64(42);
        QTest::newRow("decimal text") << R"({"id": " 42 "})" << qint64(42);
        QTest::newRow("text too big for a double") << R"({"id": "9007199254740993"})" << qint64(9007199254740993);
        QTest::newRow("not a number") << R"({"id": "abc"})" << qint64(0);
        QTest::newRow("bool") << R"({"id": true})" << qint64(0);
        QTest::newRow("missing") << R"({})" << qint64(0);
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
        QTest::addColumn<int>("kind");
        QTest::newRow("text where a number belongs") << R"({"v": "6"})" << 0;
        QTest::newRow("number where text belongs") << R"({"v": 5})" << 1;
        QTest::newRow("text where a bool belongs") << R"({"v": "true"})" << 2;
        QTest::newRow("object where a list belongs") << R"({"v": {}})" << 3;
    }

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
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        try {
            JsonReader::parse("nope");
            QFAIL("no failure");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("数据格式无效：不是有效的 JSON"));
        }
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "json_reader_test.moc"
