/*
 * Runs Google Authenticator migration links through GoogleMigrationParser and checks the records,
 * the remarks on entries, the batch position and the error texts. Most links are loaded by name
 * from a fixture into _links once, before the first test, and links compares the one-line outcome
 * of each with its expected text. The knownAnswer test carries its link in the source, so it does
 * not depend on that fixture. English is set before each test, and chineseTexts switches to
 * Chinese for its own length.
 */
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/codes/totp_code.h"
#include "support/import_test_support.h"

#include <QTest>

using namespace import_test;

// Links come from tests/fixtures/import/make_migration_links.py, which encodes the published
// field numbers on its own.
class GoogleMigrationParserTest : public QObject
{
    Q_OBJECT

    QHash<QString, QString> _links;

    QString outcome(const QString& text)
    {
        try {
            const ImportParseResult result = GoogleMigrationParser::parse(text);
            // The batch position is added only when the payload gave one, for example " || batch
            // 1/3"; error rows have no such suffix.
            return describeResult(result) + (result.batch ? QStringLiteral(" || batch ") + result.batch->text() : QString());
        } catch (const FormatException& error) {
            return QStringLiteral("error: ") + error.message();
        }
    }

private slots:
    void initTestCase() { _links = migrationLinks(); }
    // Runs before each data row as well, so error texts and notes come out in English whatever the
    // system language is.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void knownAnswer()
    {
        // The %3D at the end is a percent-encoded "=", so this link also needs the query value
        // decoded before Base64.
        const ImportParseResult result = GoogleMigrationParser::parse(QStringLiteral(
            "otpauth-migration://offline?data=Ci0KCkhlbGxvId6tvu8SEWFsaWNlQGV4YW1wbGUuY29tGgZHaXRIdWIgASgBMAIQARgBIAA%3D"));
        QCOMPARE(describeAll(result.records),
                 QStringList{"alice@example.com | GitHub | JBSWY3DPEHPK3PXP | 6/30/SHA1 | ~ | ~ | Imported from Google "
                             "Authenticator | ~ | "});
        QVERIFY(isNewRecord(result.records.first()));
        QVERIFY(result.notes.isEmpty());
        QCOMPARE(result.batch->text(), QStringLiteral("1/1"));
        QVERIFY(!result.batch->moreFollow());
    }

    void links_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The columns shared by the time-based rows. The counter-based entry in "accounts" spells
        // its columns out because its note differs.
        const QString google = QStringLiteral(" | ~ | ~ | Imported from Google Authenticator | ~ | ");
        const QString plus = "plus | Signs | IBSYVL6U7EPEG2EN | 6/30/SHA1" + google + " || batch 1/1";
        // Four entries give three records: the HOTP one is kept with 6/30/SHA1 and reported as
        // changed, while the fourth is left out. Entry numbers count the payload's entries, not
        // the records.
        QTest::newRow("accounts") << "accounts"
                                  << "alice@example.com | GitHub | JBSWY3DPEHPK3PXP | 6/30/SHA1" + google
                                         + " || bob | Example Bank | GEZDGNBVGY3TQOJQ | 8/30/SHA256" + google
                                         + " || carol | Legacy VPN | MFRGGZDFMZTWQ2LK | 6/30/SHA1 | ~ | ~ | Imported from "
                                           "Google Authenticator (HOTP counter-based) | ~ | "
                                           " || entry 3 changed || entry 4 left out || batch 1/3";
        QTest::newRow("second code of three") << "batch_second" << "dan | Shop | ONSWG33OMQQGG33EMUQQ | 6/30/SHA1" + google + " || batch 2/3";
        QTest::newRow("standard base64") << "plus_standard" << plus;
        // Query decoding can turn "+" into a space. The row expects the same secret as the
        // standard Base64 row, so the space has to be read as a plus again.
        QTest::newRow("plus arrived as space") << "plus_as_space" << plus;
        QTest::newRow("base64url unpadded") << "base64url" << plus;
        // Wire type 5 is a fixed four-byte value that can be skipped over to reach the known
        // fields; type 3, in the next row, ends the reading with an error instead.
        QTest::newRow("unknown wire type 5 first") << "wire5_first"
                                                   << "alice@example.com | GitHub | JBSWY3DPEHPK3PXP | 6/30/SHA1" + google + " || batch 1/1";
        QTest::newRow("wire type 3 named") << "wire3" << "error: Unsupported Protobuf wire type: 3";
        // A varint carries 7 bits per byte, so 10 bytes are enough for 64 bits and an eleventh
        // means corrupt data.
        QTest::newRow("11-byte varint") << "varint_11_bytes" << "error: Protobuf varint overflow or corrupt data.";
        QTest::newRow("length past the end") << "length_past_end" << "error: Protobuf length exceeds buffer bounds.";
        // Adding a length this large to a read position can overflow a signed 64-bit number, so a
        // bounds check must not rely on that sum. The same error is expected as for a length that
        // is slightly too long.
        QTest::newRow("length near 2^63") << "length_near_2_63" << "error: Protobuf length exceeds buffer bounds.";
        QTest::newRow("negative length") << "length_negative" << "error: Protobuf length exceeds buffer bounds.";
        QTest::newRow("10-byte secret") << "secret_10_bytes" << "ten | ~ | GAYTEMZUGU3DOOBZ | 6/30/SHA1" + google + " || batch 1/1";
        // 11 bytes are 88 bits, which need 18 Base32 characters of 5 bits; the padding is left
        // off. The 10-byte secret above fills exactly 16.
        QTest::newRow("11-byte secret") << "secret_11_bytes" << "eleven | ~ | GAYTEMZUGU3DOOBZIE | 6/30/SHA1" + google + " || batch 1/1";
        // An algorithm the app does not take over comes out as SHA1, and unspecified digits as 6,
        // without a remark on the entry.
        QTest::newRow("md5 and unspecified digits") << "md5_unspecified_digits" << "md5 | Old | MFRGGZDFMZTWQ2LK | 6/30/SHA1" + google + " || batch 1/1";
        QTest::newRow("sha512 eight digits") << "sha512_eight" << "x | Strong | MFRGGZDFMZTWQ2LK | 8/30/SHA512" + google + " || batch 1/1";
        // The part before the colon is not taken for an issuer when the entry has an issuer of its
        // own.
        QTest::newRow("colon name keeps the issuer field") << "colon_with_issuer" << "dave: ops | Acme | MFRGGZDFMZTWQ2LK | 6/30/SHA1" + google + " || batch 1/1";
        QTest::newRow("later field wins") << "later_field_wins" << "second | ~ | MFRGGZDFMZTWQ2LK | 6/30/SHA1" + google + " || batch 1/1";
        QTest::newRow("malformed utf-8 replaced") << "bad_utf8_name" << u"n\uFFFDm | Bytes | MFRGGZDFMZTWQ2LK | 6/30/SHA1"_qs + google + " || batch 1/1";
        // Leaving out the only entry is not an error: the result has no records but still carries
        // the remark and the batch.
        QTest::newRow("no usable entry") << "no_usable_entry" << "entry 1 left out || batch 1/1";
        QTest::newRow("bad base64") << "bad_base64" << "error: Failed to Base64 decode Google migration payload: invalid characters or length";
        QTest::newRow("no data") << "no_data" << "error: Missing migration data: \"data\" query parameter not found.";
        QTest::newRow("scheme in capitals") << "upper_scheme" << "error: Invalid Google migration QR code: scheme must be otpauth-migration://";
    }

    void links()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // QHash::value gives an empty string for a missing name, which would show up as a puzzling
        // parser error, so a missing fixture is reported by its name first.
        QVERIFY2(_links.contains(name), qPrintable(name));
        QCOMPARE(outcome(_links.value(name)), expected);
    }

    void recognisesOnlyTheExactScheme()
    {
        // Blanks around the link are accepted, while the next check shows that the scheme's letter
        // case is not ignored.
        QVERIFY(GoogleMigrationParser::isGoogleMigrationUrl(QStringLiteral("  otpauth-migration://offline?data=x ")));
        QVERIFY(!GoogleMigrationParser::isGoogleMigrationUrl(_links.value(QStringLiteral("upper_scheme"))));
        QVERIFY(!GoogleMigrationParser::isGoogleMigrationUrl(QStringLiteral("otpauth://totp/x?secret=AAAA")));
    }

    void chineseTexts()
    {
        LanguageScope zh(QStringLiteral("zh"));
        const ImportParseResult result = GoogleMigrationParser::parse(_links.value(QStringLiteral("accounts")));
        QCOMPARE(result.records.at(0).notes(), u"从 Google 身份验证器迁移导入"_qs);
        // Index 2 is the counter-based entry, whose note has its own translation.
        QCOMPARE(result.records.at(2).notes(), u"来自 Google 身份验证器 (原为 HOTP 计数器认证)"_qs);
        QCOMPARE(outcome(_links.value(QStringLiteral("wire3"))), u"error: 不支持的 Protobuf Wire Type: 3"_qs);
    }
};

QTEST_GUILESS_MAIN(GoogleMigrationParserTest)
#include "google_migration_parser_test.moc"
