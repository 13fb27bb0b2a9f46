/*
 * Compares the quick JSON reader with nlohmann on the same texts. Each row first checks whether
 * tryParse takes the text itself, then whether parse, which may fall back, ends in the same value
 * or the same error message. A row marked not quick is not necessarily bad JSON, since some valid
 * forms are simply left to nlohmann. Texts nested too deeply leave the comparison early.
 */
#include "core/utils/fast_json_parser.h"
#include "core/utils/json_input.h"
#include "support/json_same_kinds.h"
#include "support/nested_json.h"

#include <QTest>

#include <string>

using Json = FastJsonParser::Json;

// The quick reader must give exactly nlohmann's value or error, and must itself take the
// forms the store writes (else it is no quicker).
class FastJsonParserTest : public QObject
{
    Q_OBJECT

private slots:
    void sameValueOrErrorAsNlohmann_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("quick"); // read without falling back to nlohmann
        QTest::newRow("stored row")
            << QByteArray("{\"id\":1700000000123,\"sync_version\":3,\"base_sync_version\":0,\"created_at\":\"2023-11-14T22:13:20.000\","
                          "\"updated_at\":null,\"encryption_mode\":\"device\",\"encrypted_payload\":\"YWJj:ZGVm:Z2hp\",\"dirty\":true,\"pending_op\":\"create\"}")
            << true;
        QTest::newRow("escapes and surrogate pair")
            << QByteArray("{\"name\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u4E2D\\ud83d\\ude00\\u0000\"}") << true;
        QTest::newRow("raw CJK and emoji") << QByteArray("{\"n\":\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\"}") << true;
        QTest::newRow("nesting and space") << QByteArray(" {\n\t\"a\" : [ 1 , -2 , 0 , -0 , true , false , null , { } , [ ] ] } \r\n") << true;
        QTest::newRow("repeated key: first place, last value") << QByteArray("{\"a\":1,\"b\":2,\"a\":{\"x\":[3]}}") << true;
        // Any 18-digit number fits in a signed 64-bit integer, whose limit 9223372036854775807 has
        // 19 digits, so this length cannot overflow.
        QTest::newRow("18 digits") << QByteArray("[999999999999999999,-999999999999999999]") << true;
        // The values sit on and just past the limits of signed and unsigned 64-bit integers. From
        // 18446744073709551616 upwards, and below -9223372036854775808, nlohmann stores a
        // floating-point number.
        QTest::newRow("19 digits") << QByteArray("[9223372036854775807,18446744073709551615,18446744073709551616,-9223372036854775809]")
                                   << false;
        QTest::newRow("fraction and exponent") << QByteArray("[1.5,-0.0,1e3,2E-2]") << false;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << false;
        QTest::newRow("trailing text") << QByteArray("{\"a\":1} x") << false;
        QTest::newRow("lone high surrogate") << QByteArray("[\"\\ud83d\"]") << false;
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\ude00\"]") << false;
        QTest::newRow("control character") << QByteArray("[\"a\tb\"]") << false;
        // C0 AF is a two-byte spelling of "/", which UTF-8 allows only as one byte. In the next
        // rows ED A0 80 would be the surrogate U+D800 and F4 90 80 80 would be U+110000.
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]") << false;
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false;
        QTest::newRow("cut inside a sequence") << QByteArray("[\"\xe4\xb8\"]") << false;
        QTest::newRow("unknown escape") << QByteArray("[\"\\x41\"]") << false;
        QTest::newRow("unterminated") << QByteArray("{\"a\":\"b") << false;
        QTest::newRow("truncated literal") << QByteArray("[tru]") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        // The length 4 keeps the NUL in the text. Without it the row would be the valid "[1]".
        QTest::newRow("nul byte") << QByteArray("[1]\0", 4) << false;
        QTest::newRow("200 levels") << QByteArray(200, '[') + QByteArray(200, ']') << true;
        // Together with the row above this places the quick reader's depth limit between 200 and
        // 299 nested lists.
        QTest::newRow("deep nesting") << QByteArray(300, '[') + QByteArray(300, ']') << false;
        // Read by nlohmann, copied on growing the object: too deep for the stack.
        QTest::newRow("deep nesting in an object that grows") << nestedJson(60000) << false;
    }

    void sameValueOrErrorAsNlohmann()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, quick);
        const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
        QCOMPARE(FastJsonParser::tryParse(view).has_value(), quick);

        // Deeper than the app handles fails as malformed; nlohmann is not asked.
        if (JsonInput::isTooDeep(view)) {
            QVERIFY_THROWS_EXCEPTION(Json::parse_error, FastJsonParser::parse(view));
            return;
        }
        // After this block either expected holds a value or expectedError holds nlohmann's
        // message, and the second block is judged against that.
        std::optional<Json> expected;
        std::string expectedError;
        try {
            expected = Json::parse(view.begin(), view.end());
        } catch (const Json::parse_error& error) {
            expectedError = error.what();
        }
        try {
            const Json parsed = FastJsonParser::parse(view);
            // If only the reader under test accepts the text, the test fails here and prints the
            // reason nlohmann gave for refusing it.
            QVERIFY2(expected.has_value(), expectedError.c_str());
            // nlohmann's == treats 1 and 1.0 as equal, so a plain comparison could miss a number
            // stored as the wrong kind.
            QVERIFY(sameJsonKinds(parsed, *expected));
        } catch (const Json::parse_error& error) {
            QVERIFY(!expected.has_value());
            QCOMPARE(std::string(error.what()), expectedError);
        }
    }
};

QTEST_GUILESS_MAIN(FastJsonParserTest)
#include "fast_json_parser_test.moc"
