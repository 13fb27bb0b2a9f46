/*
 * Feeds small Bitwarden JSON and CSV exports to BitwardenParser and compares the result, flattened
 * to one line of text, with an expected line. A JSON row holds one item, which parseItem wraps
 * into an export and whose two known exceptions it turns into text; a CSV row goes to parseCsv as
 * it stands. In the expected lines ~ marks a field without a value, and remarks on changed or
 * left-out entries follow " || ". Fallback names depend on the app's locale, so the tests pick a
 * language before parsing and cleanup clears the override afterwards.
 */
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/wrong_kind_exception.h"
#include "support/import_test_support.h"

#include <QTest>

using namespace import_test;

namespace {
// One item in an export; the record (or the failure kind) as one line.
QString parseItem(const QString& item)
{
    // The two caught kinds give different text, so a row can tell a file that is not a Bitwarden
    // export from one that is damaged. Other exceptions pass through.
    try {
        // The item is pasted in unescaped, so it must be valid JSON by itself. As the array holds
        // just this one, remarks about it speak of "entry 1".
        return describeResult(BitwardenParser::parseJson(QStringLiteral("{\"items\": [") + item + QStringLiteral("]}")));
    } catch (const WrongKindException&) {
        return QStringLiteral("wrong kind");
    } catch (const FormatException& error) {
        return QStringLiteral("error: ") + error.message();
    }
}

} // namespace

class BitwardenParserTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, and also when a failed QCOMPARE has returned
    // early, so a language never leaks into the next test.
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void items_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("expected");
        // The comparison is exact, spaces included: the last field is empty here, which is why two
        // spaces stand before "|| entry 1 changed".
        QTest::newRow("code of another scheme is dropped and noted")
            << R"({"name": "Game", "login": {"username": "me", "totp": "steam://ABCDEF"}})"
            << "me | Game | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ |  || entry 1 changed";
        QTest::newRow("base32 code without user name is named by the item")
            << R"({"name": "Site", "login": {"totp": "JBSWY3DPEHPK3PXP"}})"
            << "Site | Site | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        // With a code but no name the fallback is "Bitwarden Account"; without a code, as in the
        // "login without anything" row, it is "Unnamed Account".
        QTest::newRow("base32 code without any name")
            << R"({"login": {"totp": "JBSWY3DPEHPK3PXP"}})"
            << "Bitwarden Account | ~ | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        // The link's label supplies the name "me", so the item name only fills the missing issuer.
        QTest::newRow("link without issuer takes the item name")
            << R"({"name": "Site", "login": {"totp": "otpauth://totp/me?secret=JBSWY3DPEHPK3PXP"}})"
            << "me | Site | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        QTest::newRow("login without anything") << R"({"type": 1})" << "Unnamed Account | ~ | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        // A longer number is cut to its last four digits for the name, but "123" has only three
        // and is shown whole. The full number also lands in the column that holds a login's
        // password.
        QTest::newRow("short card number is its own tail")
            << R"({"type": 3, "card": {"cardholderName": "Bo", "number": "123"}})"
            << "Bo (*123) | Card | ~ | 6/30/SHA1 | 123 | ~ | ~ | ~ | bw_card_0:Cardholder=Bo:text; bw_card_1:Card Number=123:text";
        // The brand takes the issuer column, where "Card" stands when there is no brand.
        QTest::newRow("card holder without number")
            << R"({"type": 3, "card": {"cardholderName": "Bo", "brand": "Amex"}})"
            << "Bo | Amex | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | bw_card_0:Cardholder=Bo:text; bw_card_1:Brand=Amex:text";
        // The slash between month and year stays even though the month is missing, giving "/2031".
        QTest::newRow("card without holder or name")
            << R"({"type": 3, "card": {"expYear": "2031"}})"
            << "Bank Card | Card | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | bw_card_0:Expires=/2031:text";
        QTest::newRow("identity with only a last name")
            << R"({"type": 4, "identity": {"lastName": "Wang"}})"
            << "Wang | Identity | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | bw_id_0:Full Name=Wang:text";
        QTest::newRow("boolean custom field becomes text, number name in its text form")
            << R"({"type": 2, "name": 5, "fields": [{"name": "Flag", "value": true, "type": 2}]})"
            << "5 | ~ | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | bw_field_0:Flag=true:text";
        // The password loses its outer blanks, and the history becomes notes text under its own
        // heading. The doubled backslash means the compared line holds a backslash and an n, not a
        // real line break.
        QTest::newRow("history without notes")
            << R"({"login": {"password": " p "}, "passwordHistory": [{"revisionDate": "d1", "password": "old"}]})"
            << "Unnamed Account | ~ | ~ | 6/30/SHA1 | p | ~ | [Password History]\\n- d1: old | ~ | ";
        // A value of the wrong kind costs its item alone.
        QTest::newRow("type as text") << R"({"type": "1"})" << "entry 1 left out";
        // The bad value sits in a nested field, yet the whole item is left out, not just that
        // field.
        QTest::newRow("field type as text") << R"({"fields": [{"name": "a", "type": "1"}]})" << "entry 1 left out";
        QTest::newRow("notes as number") << R"({"notes": 5})" << "entry 1 left out";
        QTest::newRow("password as number") << R"({"login": {"password": 5}})" << "entry 1 left out";
        // A code this app would get wrong: the login comes in without it.
        QTest::newRow("link with 7 digits is dropped and noted")
            << R"({"name": "Site", "login": {"username": "me", "password": "pw", "totp": "otpauth://totp/me?secret=JBSWY3DPEHPK3PXP&digits=7"}})"
            << "me | Site | ~ | 6/30/SHA1 | pw | ~ | ~ | ~ |  || entry 1 changed";
        // Base32 uses A to Z and 2 to 7, so "-", "1", "8" and "9" all rule this secret out.
        QTest::newRow("link with a secret that is no Base32 is dropped and noted")
            << R"({"name": "Site", "login": {"username": "me", "totp": "otpauth://totp/me?secret=ABC-189"}})"
            << "me | Site | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ |  || entry 1 changed";
    }

    void items()
    {
        QFETCH(QString, item);
        QFETCH(QString, expected);
        // Must exist before the parser runs, since names such as "Bank Card" are put into the
        // record during parsing.
        LanguageScope en(QStringLiteral("en"));
        QCOMPARE(parseItem(item), expected);
    }

    void chineseNames()
    {
        LanguageScope zh(QStringLiteral("zh"));
        // Sections 0 to 1 are the name and issuer with the bar between them. The bar is cut off
        // but the blank before it stays, hence the trailing space in the expected text.
        QCOMPARE(parseItem(R"({"type": 3, "card": {"cardholderName": "Bo", "number": "4111111111111111"}})").section(QLatin1Char('|'), 0, 1),
                 u"Bo (尾号 1111) | 银行卡 "_qs);
        // In Chinese the family name comes first with no space between, and the title "Dr" does
        // not appear in the name.
        QCOMPARE(parseItem(R"({"type": 4, "identity": {"title": "Dr", "firstName": "Wei", "lastName": "Wang"}})").section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("WangWei "));
        QCOMPARE(parseItem(R"({"type": 4, "identity": {"lastName": "王"}})").section(QLatin1Char('|'), 0, 0), u"王 "_qs);
    }

    void csv_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login_totp wins over totp")
            << "name,totp,login_totp,login_username\nSite,GEZDGNBVGY3TQOJQ,JBSWY3DPEHPK3PXP,me"
            << "me | Site | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        QTest::newRow("totp column without login_totp")
            << "name,totp\nSite,jbsw y3dp ehpk 3pxp" << "Site | Site | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        QTest::newRow("login with only a name") << "type,name,login_totp\nlogin,Lonely," << "Lonely | Lonely | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
        // The type matches despite its capitals. The fields cell splits into lines: "a: 1" gives
        // a=1, the blank line is skipped without using up an index, and ":x" has no name and so
        // becomes "Custom Field" with index 1.
        QTest::newRow("note without name, fields lines")
            << "type,name,notes,fields,login_totp\nNOTE,,\" hi \",\"a: 1\r\n\r\n:x\",\n"
            << "Secure Note | ~ | ~ | 6/30/SHA1 | ~ | ~ | hi | ~ | bw_csv_0:a=1:text; bw_csv_1:Custom Field=x:text";
        QTest::newRow("unreadable code noted on its line")
            << "name,login_totp\n\nSite,not-a-secret" << "Site | Site | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ |  || line 3 changed";
        QTest::newRow("short row reads missing columns as empty") << "name,login_username,login_totp\nSite" << "Site | Site | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | ";
    }

    void csv()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        LanguageScope en(QStringLiteral("en"));
        QCOMPARE(describeResult(BitwardenParser::parseCsv(text)), expected);
    }

    void emptyCsvFails()
    {
        LanguageScope en(QStringLiteral("en"));
        // The text is not empty, but its only row has nothing but blank cells, and that counts as
        // no data.
        QVERIFY_THROWS_EXCEPTION(FormatException, BitwardenParser::parseCsv(QStringLiteral(" , \n")));
    }
};

QTEST_GUILESS_MAIN(BitwardenParserTest)
#include "bitwarden_parser_test.moc"
