/*
 * Feeds whole texts to ImportFormatDetector::detectAndParse and checks which reader takes each
 * one, which records come out, and which notes or errors come with them. Most tests come in pairs:
 * Qt Test runs the _data slot to fill a table, then calls the slot of the same name once per row,
 * where QFETCH picks the cells by column name and type. Small texts are judged through outcome(),
 * which folds a result or an error into one string, while the fixture files are compared record by
 * record and note by note. The chosen language is shared state that decides the wording of labels,
 * reasons and errors, so tests that compare wording set it with a LanguageScope first. Codes are
 * generated for one fixed moment, which keeps the results independent of the clock.
 */
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/import_text.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/import/two_fas_parser.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/wrong_kind_exception.h"
#include "support/import_test_support.h"

#include <QTest>

#include <functional>

using namespace import_test;

namespace {
// Two codes can be compared only if they are made for the same instant, because a TOTP code
// changes with each period. Every code in these tests therefore uses this value.
const qint64 kCodeTime = 1700000000000;

// Sets just a name and a secret and leaves length, period and algorithm at the defaults of
// TotpRecordFields. fixtures() compares the result with the code of alice, who is listed as
// 6/30/SHA1, so that check holds only while the defaults agree with those values.
QString codeOf(const QString& secret)
{
    return generateTotpCodeAt(TotpRecord(TotpRecordFields{.name = QStringLiteral("x"), .secret = secret}), kCodeTime);
}

// The outcome of one detection as one line: the label and record count, "encrypted", or the
// error's message.
QString outcome(const QString& text, const std::optional<QString>& fileName = std::nullopt)
{
    // Only a FormatException becomes text here. An exception of an unrelated type leaves the
    // function and fails the running test, so it cannot pass for an expected error.
    try {
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, fileName);
        // Tested before the count is written: "abc:def" gives "encrypted: " and the label, with no
        // " x0" behind it.
        if (result.isEncrypted)
            return QStringLiteral("encrypted: ") + result.sourceName;
        // A reading that succeeds with no records ends in " x0", which keeps it apart from a
        // refused text, whose line starts with "error: ".
        return result.sourceName + QStringLiteral(" x") + QString::number(result.records.size());
    } catch (const FormatException& error) {
        // The message is in the language set at the time of the call, so callers that compare the
        // whole line hold a LanguageScope.
        return QStringLiteral("error: ") + error.message();
    }
}

// The reason of a result's first note, thrown as the failure it replaced: a bad entry now
// costs only itself, and its note must speak as plainly as the error did.
void throwFirstNote(const ImportParseResult& result)
{
    // Without notes the function returns quietly. onlyGuidanceMessagesHaveGuidanceWords then finds
    // an empty message and reports the case as one that did not fail.
    if (!result.notes.isEmpty())
        throw FormatException(result.notes.constFirst().reason);
}

// The two readers of this app's own "entries" list: the import detector and the backup's.
enum class ImportTextPath { detector, backupReader };

// Carries the "error: " that outcome() puts in front, so it compares directly with outcome() and
// with the line readersGiveTheSameReason() builds in its own catch. It is the English wording and
// matches only under an English LanguageScope.
const QString kUnrecognized =
    QStringLiteral("error: Unrecognized file format: no valid 2FA (TOTP) credentials could be parsed.");
} // namespace

// Qt Test finds the tests through the meta-object, so a test has to be a private slot of a
// Q_OBJECT class. Slots ending in _data and the slot named cleanup are recognised by name and are
// not run as tests themselves.
class ImportFormatDetectorTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and after every data row, also when a check
    // failed, so no language setting reaches the next one.
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // The hand-written exports of every format, describing the same accounts where the
    // format allows, each with a few bad entries.
    void fixtures_data()
    {
        // A line in "records" holds, parted by " | ", the name, issuer, secret,
        // digits/period/algorithm, password, site, notes, folder and extra fields, with ~ where
        // the record lacks the part. An empty "fileName" means that detection gets no name.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("labelEn");
        QTest::addColumn<QString>("labelZh");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("notes");

        // Completes a head of four parts for a record that has a code and notes but no password,
        // site, folder or extra fields. Bob's head with the notes "savings" becomes "bob | Example
        // Bank | GEZDGNBVGY3TQOJQ | 8/60/SHA256 | ~ | ~ | savings | ~ | ". The blank at the end
        // belongs to the expected text.
        const auto totp = [](const QString& head, const QString& notes) {
            return head + QStringLiteral(" | ~ | ~ | ") + notes + QStringLiteral(" | ~ | ");
        };
        // Bob's notes are a parameter of their own because one export carries a note for him,
        // which has to win over the "Imported from" text. The plain text and the generic CSV rows
        // go without carol and expect two records.
        const auto accounts = [&totp](const QString& notes, const QString& bobNotes, bool withCarol) {
            QStringList list{totp(QStringLiteral("alice@example.com | GitHub | JBFHX9CSUMMI2IFV | 6/30/SHA1"), notes),
                             totp(QStringLiteral("bob | Example Bank | GEZDGNBVGY3TQOJQ | 8/60/SHA256"), bobNotes)};
            if (withCarol)
                list.append(totp(QStringLiteral("carol | Legacy VPN | MFRGGZDFMZTWQ2LK | 6/30/SHA1"), notes));
            return list;
        };
        // A "changed" entry still becomes a record, a "left out" one does not. Entry 3 is carol,
        // so she appears both in the records and here, while entries 4 to 6 leave only their
        // notes.
        const QStringList badEntries{"entry 3 changed", "entry 4 left out", "entry 5 left out", "entry 6 left out"};

        // The label is the same in both languages. Bob's own note "savings" is kept, and the other
        // two accounts get the text that names the source.
        QTest::newRow("aegis") << "aegis_plain.json" << "" << "Aegis Authenticator" << "Aegis Authenticator"
                               << accounts("Imported from Aegis Authenticator", "savings", true) << badEntries;
        // Bob has no note of his own in this export, so all three records carry the same source
        // text, which is in English whatever the label of the Chinese run says.
        QTest::newRow("2fas") << "two_fas.2fas" << "" << "2FAS Authenticator" << u"2FAS 验证器"_qs
                              << accounts("Imported from 2FAS Authenticator", "Imported from 2FAS Authenticator", true)
                              << badEntries;
        // Items without a code become records too, with ~ for the secret and the default
        // 6/30/SHA1. Extra fields share one running number per record: alice has bw_field_0 and
        // bw_field_1, then her second address as bw_uri_2, and the card starts again at bw_card_0.
        // The card's name ends in the last four digits of its number, so 4111111111111111 gives
        // "(*1111)". Carol keeps her password but not her code, which is what "entry 3 changed"
        // reports.
        QTest::newRow("bitwarden json")
            << "bitwarden.json" << "" << "Bitwarden Vault" << u"Bitwarden 密码库"_qs
            << QStringList{
                   "alice@example.com | GitHub | JBFHX9CSUMMI2IFV | 6/30/SHA1 | hunter2 | https://github.com | Main "
                   "account\\n\\n[Password History]\\n- 2024-01-02T03:04:05.000Z: old1\\n- old0 | Work_Projects | "
                   "bw_field_0:Recovery code=r-123:hidden; bw_field_1:Custom Field=orphan:text; bw_uri_2:Alternative "
                   "URL=https://gist.github.com:url",
                   "bob | Example Bank | GEZDGNBVGY3TQOJQ | 8/60/SHA256 | pw | ~ | ~ | ~ | ",
                   "carol | Legacy VPN | ~ | 6/30/SHA1 | vpnpass | ~ | ~ | ~ | ",
                   "Forum | Forum | ~ | 6/30/SHA1 | forum-pw | ~ | ~ | ~ | ",
                   "Wi-Fi | ~ | ~ | 6/30/SHA1 | ~ | ~ | SSID: home | ~ | ",
                   "Alice Example (*1111) | Visa | ~ | 6/30/SHA1 | 4111111111111111 | ~ | ~ | ~ | "
                   "bw_card_0:Cardholder=Alice Example:text; bw_card_1:Brand=Visa:text; bw_card_2:Card "
                   "Number=4111111111111111:text; bw_card_3:Expires=12/2030:text; bw_card_4:CVV=123:hidden",
                   "Ms Alice Example | Passport | ~ | 6/30/SHA1 | ~ | ~ | ~ | ~ | bw_id_0:Full Name=Ms Alice "
                   "Example:text; bw_id_1:Email=alice@example.com:text; bw_id_2:ID / SSN=X1234567:text",
                   "Other Item | ~ | ~ | 6/30/SHA1 | ~ | ~ | an SSH key | ~ | "}
            << QStringList{"entry 3 changed", "entry 9 left out"};
        // Extra fields are numbered from bw_csv_0 and all have the type "text", even the recovery
        // code that the JSON export marks as hidden. A field with nothing after its name stays, as
        // "Pin=" shows. The line break inside alice's quoted notes and the doubled quotes around
        // "home" have to survive the CSV reading.
        QTest::newRow("bitwarden csv")
            << "bitwarden.csv" << "bitwarden.csv" << "Bitwarden CSV" << u"Bitwarden CSV 密码库"_qs
            << QStringList{"alice@example.com | GitHub | JBFHX9CSUMMI2IFV | 6/30/SHA1 | hunter2 | https://github.com | "
                           "Main account\\nsecond line | Work | bw_csv_0:Recovery code=r-123:text; bw_csv_1:Pin=:text",
                           "bob | Example Bank | GEZDGNBVGY3TQOJQ | 8/60/SHA256 | pw | ~ | ~ | ~ | ",
                           "carol | Legacy VPN | ~ | 6/30/SHA1 | vpnpass | ~ | ~ | ~ | ",
                           "Wi-Fi | ~ | ~ | 6/30/SHA1 | ~ | ~ | SSID: \"home\" | ~ | ",
                           "Forum | Forum | ~ | 6/30/SHA1 | forum-pw | ~ | ~ | ~ | "}
            << QStringList{"line 6 changed"};
        // The secret of alice stays in lower case here, where the rows above expect capitals: this
        // app's own list is taken as written except for white space. fixtures() still demands that
        // it yields the same code as the capital form.
        QTest::newRow("own plaintext entries")
            << "quendrel_plain.json" << "" << "Quendrel Backup" << u"Quendrel 备份文件"_qs
            << QStringList{totp("alice@example.com | GitHub | jbswy3dpehpk3pxp | 6/30/SHA1", "Restored from plaintext backup"),
                           totp("bob | Example Bank | GEZDGNBVGY3TQOJQ | 8/60/SHA256", "Restored from plaintext backup"),
                           totp("carol | Legacy VPN | MFRGGZDFMZTWQ2LK | 6/10/SHA1", "Restored from plaintext backup")}
            << QStringList{"entry 4 left out", "entry 5 left out", "entry 6 left out"};
        // The label carries the file name in brackets. Without a name the same reader writes
        // "(Text)", as the rows of edgeCases show. Bad links are placed by line, not by entry.
        QTest::newRow("links in text") << "links.txt" << "links.txt" << "2FA Text (links.txt)"
                                       << u"通用两步验证文本 (links.txt)"_qs
                                       << accounts("Imported from text", "Imported from text", false)
                                       << QStringList{"line 3 left out", "line 4 left out"};
        QTest::newRow("generic csv") << "generic.csv" << "" << "Generic CSV (Table)" << u"通用 CSV 账户表 (表格)"_qs
                                     << accounts("Imported from CSV", "Imported from CSV", false)
                                     << QStringList{"line 4 left out", "line 5 left out", "line 6 left out"};
    }

    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, fileName);
        QFETCH(QString, labelEn);
        QFETCH(QString, labelZh);
        QFETCH(QStringList, records);
        QFETCH(QStringList, notes);
        const QString text = readFixture(file);
        // An empty cell must become a missing name, not an empty one, since the label of the text
        // reader is built from the name if there is one.
        const std::optional<QString> name = fileName.isEmpty() ? std::nullopt : std::optional(fileName);

        {
            // The braces end the English scope before the Chinese one begins. The text is read
            // again in each, because the label and the reasons are compared as the strings that
            // came with that one result.
            LanguageScope en(QStringLiteral("en"));
            const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, name);
            QCOMPARE(result.sourceName, labelEn);
            QVERIFY(!result.isEncrypted);
            // The comparison covers the whole list, so a changed order, a missing record and a
            // doubled one fail as well as a wrong field.
            QCOMPARE(describeAll(result.records), records);
            QCOMPARE(describeNotes(result.notes), notes);
            for (const TotpRecord& record : result.records) {
                QVERIFY(isNewRecord(record));
                // Written with spaces, tabs or lower case in every file: the code must work.
                if (record.name() == QLatin1String("alice@example.com") && record.secret())
                    QCOMPARE(generateTotpCodeAt(record, kCodeTime), codeOf(QStringLiteral("JBFHX9CSUMMI2IFV")));
            }
            for (const ImportNote& note : result.notes) {
                // Guidance words mark the message for an encrypted export of another app. A note
                // about a single bad entry that contained them would be mistaken for one.
                QVERIFY(!note.reason.isEmpty() && !hasCjk(note.reason) && !hasGuidanceWords(note.reason));
                QVERIFY(note.place.endsWith(QString::number(note.number)));
            }
        }
        {
            LanguageScope zh(QStringLiteral("zh"));
            const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, name);
            QCOMPARE(result.sourceName, labelZh);
            // The expected lines were written for the English run, so only the count is compared
            // here.
            QCOMPARE(result.records.size(), records.size());
            // describeNotes gives the same English words, such as "entry 3 changed", in either
            // language, so the same list serves both runs. The translated reason and place are
            // checked separately below.
            QCOMPARE(describeNotes(result.notes), notes);
            for (const ImportNote& note : result.notes)
                QVERIFY2(hasCjk(note.reason) && hasCjk(note.place) && !hasGuidanceWords(note.reason), qPrintable(note.reason));
        }
    }

    void edgeCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Holds two colons, after "otpauth" and after "Site", so cutting it at the colons gives
        // three pieces, as many as an encrypted backup may have.
        const QString link = QStringLiteral("otpauth://totp/Site:me?secret=JBFHX9CSUMMI2IFV");
        QTest::newRow("white space only") << " \t\r\n " << "error: File content is empty.";
        // U+FEFF is not white space to Qt, so trimming alone would leave one character and the
        // text would not count as empty.
        QTest::newRow("byte-order mark only") << u" \uFEFF \n"_qs << "error: File content is empty.";
        // The mark has to go before the first character is looked at, or the text would not seem
        // to start with "{". The empty list then counts as a success with no records.
        QTest::newRow("byte-order mark before json") << u"\uFEFF {\n\"entries\": []\n}"_qs << "Quendrel Backup x0";
        // Valid JSON, but none of its keys belongs to a known export. Its two colons also make
        // three pieces, yet it must not be taken for an encrypted backup.
        QTest::newRow("object matching no json test") << "{\n\"vault\": 1,\n\"x\": 2\n}" << kUnrecognized;
        // The text starts with "[" and not with "{", so the link inside is found by the plain text
        // reader, as the label shows.
        QTest::newRow("json array never enters the json step") << "[\"" + link + "\"]" << "2FA Text (Text) x1";
        // The key "db" alone is not enough, its value has to be an object. The next row has such
        // an object and is recognised even though its list is empty.
        QTest::newRow("aegis db as text is not aegis") << "{\n\"db\": \"abc\",\n\"x\": 1\n}" << kUnrecognized;
        QTest::newRow("aegis with empty entries") << "{\"db\": {\"entries\": []}, \"header\": {\"slots\": []}}"
                                                  << "Aegis Authenticator x0";
        QTest::newRow("entries digits as text abandons json") << "{\n\"entries\": [{\"name\": \"a\", \"secret\": \"B\", \"digits\": \"6\"}]\n}"
                                                               << kUnrecognized;
        // The first entry is good and still nothing is imported: a number written as text ends the
        // JSON reading for the whole list. A number of the right kind but with an odd value, such
        // as 7, does not have that effect.
        QTest::newRow("entries digits as text beside good entries abandons json")
            << "{\"entries\": [{\"name\": \"a\", \"secret\": \"JBFHX9CSUMMI2IFV\"},\n"
               "{\"name\": \"b\", \"secret\": \"JBFHX9CSUMMI2IFV\", \"digits\": \"8\"}]}" << kUnrecognized;
        QTest::newRow("aegis period as text abandons json")
            << "{\n\"db\": {\"entries\": [{\"name\": \"a\", \"info\": {\"secret\": \"B\", \"period\": \"30\"}}]}\n}" << kUnrecognized;
        // The same rule holds for a field that should be text and is a number. The good first
        // entry does not save the file.
        QTest::newRow("aegis note not text beside good entries abandons json")
            << "{\"db\": {\"entries\": [{\"name\": \"a\", \"info\": {\"secret\": \"JBFHX9CSUMMI2IFV\"}},\n"
               "{\"name\": \"b\", \"note\": 5, \"info\": {\"secret\": \"JBFHX9CSUMMI2IFV\"}}]}}" << kUnrecognized;
        QTest::newRow("2fas digits as text beside good services abandons json")
            << "{\"services\": [{\"name\": \"a\", \"secret\": \"JBFHX9CSUMMI2IFV\"},\n"
               "{\"name\": \"b\", \"secret\": \"JBFHX9CSUMMI2IFV\", \"otp\": {\"digits\": \"6\"}}]}" << kUnrecognized;
        // A single line is judged by its pieces between colons: two pieces pass as an encrypted
        // backup, and so do three that start with "v2". The four pieces "a:b:c:d" do not, and "v3"
        // with four one-letter pieces behind it does not either. No password is involved, the
        // result only says that the text is encrypted.
        QTest::newRow("two pieces") << "abc:def" << "encrypted: Quendrel Encrypted Backup";
        QTest::newRow("three pieces") << "v2:c2FsdA==:ZGF0YQ==" << "encrypted: Quendrel Encrypted Backup";
        QTest::newRow("four pieces") << "a:b:c:d" << kUnrecognized;
        QTest::newRow("five pieces of the current form") << "v3:a:b:c:d" << kUnrecognized;
        // Has three pieces by its colons like the "v2" row above, so the test for a link has to
        // win over the test for an encrypted backup.
        QTest::newRow("one-line link with two colons") << link << "2FA Text (Text) x1";
        // Scheme and type are matched without regard to case. This form has the same two colons
        // and the same risk of being taken for a backup.
        QTest::newRow("one-line link in capitals") << "OTPAUTH://TOTP/SITE:ME?secret=JBFHX9CSUMMI2IFV" << "2FA Text (Text) x1";
        // The column name decides for this reader, also in capitals. Without that match the table
        // would have to go to the generic CSV reader, under another label.
        QTest::newRow("login_totp in any case") << "Name,LOGIN_TOTP\nsite,JBFHX9CSUMMI2IFV" << "Bitwarden CSV x1";
        // Counter-based links are not imported. With no other account in the text and no table to
        // read, the whole text is refused.
        QTest::newRow("only hotp links, no table") << "otpauth://hotp/a?secret=JBFHX9CSUMMI2IFV&counter=1\nmore" << kUnrecognized;
        // The search for links finds an otpauth address but no account it can use, and that must
        // not end the detection: the table reader still gets its turn. It drops the hotp row and
        // keeps the plain one, hence x1.
        QTest::newRow("hotp link then generic csv")
            << "secret,name\notpauth://hotp/a?secret=JBFHX9CSUMMI2IFV,hotp\nJBFHX9CSUMMI2IFV,plain" << "Generic CSV (Table) x1";
        QTest::newRow("csv without secret column") << "name,issuer\nalice,GitHub" << kUnrecognized;
        // A generic table without rows is refused, unlike an empty "entries" list or a lone
        // login_totp header, which both succeed with x0. A column called "secret" is weaker
        // evidence of an export than those.
        QTest::newRow("csv header only") << "secret,name\n" << kUnrecognized;
        // In the second line two blanks, "items" in its quotes, the colon, a blank, the bracket,
        // the 1 and the first comma take columns 1 to 14. The second comma, where a value had to
        // stand, is column 15.
        QTest::newRow("malformed json") << "{\n  \"items\": [1,,]\n}"
                                        << "error: Invalid JSON format: syntax error at line 2, column 15";
        // 1E400 lies beyond the largest double, about 1.8E308. It is reported as an error of its
        // own and not turned into infinity.
        QTest::newRow("number out of range") << "{\"entries\": [1E400]}" << "error: Invalid JSON format: a number is out of range";
        // The text before the brackets takes five columns, so column 261 is the 256th bracket.
        // Counting the outer object as level 1, that bracket would open level 257. The limit stops
        // a reader that calls itself for each level from using up the stack.
        QTest::newRow("nesting too deep") << "{\"a\":" + QString(300, QLatin1Char('[')) << "error: Invalid JSON format: nesting too deep at line 1, column 261";
        // The list of items is there and could be read as an empty vault. The "encrypted" flag has
        // to be looked at first, or the user would get zero records instead of the advice.
        QTest::newRow("encrypted bitwarden with items")
            << "{\"encrypted\": true, \"encKeyValidation_DO_NOT_EDIT\": \"2.x|y|z\", \"folders\": [], \"items\": []}"
            << "error: Encrypted Bitwarden export detected. Please export Bitwarden vault as \".json (unencrypted)\" before importing.";
        // A header alone gives an empty result here, because login_totp already names the format.
        // The generic header "secret,name" above is refused.
        QTest::newRow("broken bitwarden csv reaches the caller") << "login_totp" << "Bitwarden CSV x0";
        const QHash<QString, QString> links = migrationLinks();
        // When no link of several can be read, the failure is thrown and not noted. The two links
        // are damaged in different ways, and the message is that of the first. With one good link
        // beside them they would become notes, as badEntriesCostOnlyThemselves shows.
        QTest::newRow("every google export link damaged")
            << links.value(QStringLiteral("length_past_end")) + "\n" + links.value(QStringLiteral("bad_base64"))
            << "error: Protobuf length exceeds buffer bounds.";
        QTest::newRow("one damaged google export link")
            << links.value(QStringLiteral("length_past_end")) << "error: Protobuf length exceeds buffer bounds.";
    }

    void edgeCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        LanguageScope en(QStringLiteral("en"));
        // No file name is passed, which is why the rows for plain text expect "(Text)" in the
        // label.
        QCOMPARE(outcome(text), expected);
    }

    // A hand-made "entries" list may state any length and period. Its records get the rules
    // of every other reader (8 stays 8, anything else is 6; periods are cut to 10..120), so
    // nothing it stores asks a view for a code of two billion digits.
    void entriesGetTheReadersLengthAndPeriod_data()
    {
        // "digits" and "period" are text here because they are pasted into the JSON as bare
        // numbers, so a row can hold 1e300 or 8.9 exactly as written. An empty cell leaves the key
        // out.
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("expectedDigits");
        QTest::addColumn<int>("expectedPeriod");
        QTest::newRow("digits INT_MAX") << "2147483647" << "30" << 6 << 30;
        // Far outside the range of int. Converting such a double to int is undefined in C++, so
        // the value has to be limited or refused before the conversion.
        QTest::newRow("digits 1e300") << "1e300" << "30" << 6 << 30;
        QTest::newRow("digits -1e300") << "-1e300" << "30" << 6 << 30;
        QTest::newRow("digits 0") << "0" << "30" << 6 << 30;
        // A length is not moved to the nearest permitted one: 99 becomes 6, not 8. Periods behave
        // differently, and 1e300 ends at the upper bound of 120.
        QTest::newRow("digits 99") << "99" << "30" << 6 << 30;
        QTest::newRow("digits 7") << "7" << "30" << 6 << 30;
        // The fraction is cut before the length is judged, so 8.9 counts as 8. Rounding would give
        // 9 and, with that, 6.
        QTest::newRow("digits 8.9 cut to 8") << "8.9" << "30" << 8 << 30;
        // Zero is a stated value and goes to the lower bound of 10. Only an absent period gets the
        // default of 30, as the last row shows.
        QTest::newRow("period 0") << "6" << "0" << 6 << 10;
        QTest::newRow("period -30") << "6" << "-30" << 6 << 10;
        QTest::newRow("period 1e300") << "8" << "1e300" << 8 << 120;
        QTest::newRow("period INT_MAX") << "6" << "2147483647" << 6 << 120;
        QTest::newRow("period 45.7 cut to 45") << "6" << "45.7" << 6 << 45;
        QTest::newRow("absent") << "" << "" << 6 << 30;
    }

    void entriesGetTheReadersLengthAndPeriod()
    {
        QFETCH(QString, digits);
        QFETCH(QString, period);
        QFETCH(int, expectedDigits);
        QFETCH(int, expectedPeriod);
        // The object stays open so that the optional keys can be added, and its closing brace
        // comes with the end of the list below. Digits "8.9" and period "30" give {"name": "x",
        // "secret": "JBFHX9CSUMMI2IFV", "digits": 8.9, "period": 30}.
        QString entry = QStringLiteral(R"({"name": "x", "secret": "JBSWY3DPEHPK3PXP")");
        if (!digits.isEmpty())
            entry += QStringLiteral(", \"digits\": ") + digits;
        if (!period.isEmpty())
            entry += QStringLiteral(", \"period\": ") + period;
        const QString text = QStringLiteral("{\"entries\": [") + entry + QStringLiteral("}]}");
        // The same text goes through the import and through the reader of backups, which have to
        // agree. Otherwise one file would give different accounts depending on where it is opened.
        for (const ImportTextPath path : {ImportTextPath::detector, ImportTextPath::backupReader}) {
            const QList<TotpRecord> records = path == ImportTextPath::detector
                ? ImportFormatDetector::detectAndParse(text).records
                : BackupRestoreService::parsePayloadJson(text).records;
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].digits(), expectedDigits);
            QCOMPARE(records[0].period(), expectedPeriod);
            // Checks that the limited length is what the generator really uses, not just what the
            // record reports.
            QCOMPARE(generateTotpCodeAt(records[0], kCodeTime).size(), expectedDigits);
        }
    }

    // The readers of whole exports keep a secret that is no Base32 text (this app's list as
    // written but for its spaces, the other authenticators' cleaned as every secret is); the
    // record comes in and shows the placeholder of its length.
    void exportsKeepASecretThatIsNoBase32_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("secrets");
        // Base32 knows the letters A to Z and the digits 2 to 7, so "-", "1", "8", "9", "0" and
        // "!" spoil the first secret and the final "1" the second. This reader removes the spaces
        // of the second and leaves its lower case.
        QTest::newRow("own entries") << QStringLiteral(R"({"entries": [)"
            R"({"name": "six", "secret": "JBSW-1890!"},)"
            R"({"name": "eight", "secret": "jbsw y3dp ehpk 3px1", "digits": 8}]})")
                                     << QStringList{"JBSW-1890!", "jbswy3dpehpk3px1"};
        // The same two secrets, but the second also comes out in capitals, as in the row after
        // this one. The first has neither blanks nor small letters and stays as it is.
        QTest::newRow("aegis") << QStringLiteral(R"({"db": {"entries": [)"
            R"({"name": "six", "info": {"secret": "JBSW-1890!"}},)"
            R"({"name": "eight", "info": {"secret": "jbsw y3dp ehpk 3px1", "digits": 8}}]}})")
                               << QStringList{"JBSW-1890!", "JBSWY3DPEHPK3PX1"};
        QTest::newRow("2fas") << QStringLiteral(R"({"services": [)"
            R"({"name": "six", "secret": "JBSW-1890!"},)"
            R"({"name": "eight", "secret": "jbsw y3dp ehpk 3px1", "otp": {"digits": 8}}]})")
                              << QStringList{"JBSW-1890!", "JBSWY3DPEHPK3PX1"};
    }

    void exportsKeepASecretThatIsNoBase32()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, secrets);
        LanguageScope en(QStringLiteral("en"));
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text);
        // A secret kept this way is not reported, the placeholder in place of a code is the only
        // sign of it.
        QCOMPARE(result.notes.size(), 0);
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(result.records[0].secret(), secrets[0]);
        // The generator answers an unusable secret with one dash per digit: six for the default
        // length here, eight for the record with "digits": 8. It must not throw, since such
        // records are stored.
        QCOMPARE(generateTotpCodeAt(result.records[0], kCodeTime), QStringLiteral("------"));
        QCOMPARE(result.records[1].secret(), secrets[1]);
        QCOMPARE(generateTotpCodeAt(result.records[1], kCodeTime), QStringLiteral("--------"));
    }

    // Entries the app could not take in as written (a code length other than 6 or 8, a secret
    // that is no Base32, a field of the wrong kind) cost only themselves, each named in the
    // notes; the good entries beside them come in as always. The exports of the other
    // authenticators and this app's own list keep such entries instead (a length the app cannot
    // make becomes 6, noted; a secret that is no Base32 text shows the placeholder), and a
    // value of the wrong kind there costs the whole file (edgeCases).
    void badEntriesCostOnlyThemselves_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("notes");
        // The accounts expected from readers that keep every entry, in file order. Readers that
        // leave out faulty entries expect only "alice" and "bob".
        const QStringList keptAll{"alice", "seven", "badsecret", "bob"};

        // Of the two faults only the length is noted: 7 digits become 6, which changes the codes.
        // The secret that is no Base32 comes in without a note.
        QTest::newRow("aegis") << R"({"db": {"entries": [)"
            R"({"name": "alice", "info": {"secret": "JBSWY3DPEHPK3PXP", "digits": 6}},)"
            R"({"name": "seven", "info": {"secret": "JBSWY3DPEHPK3PXP", "digits": 7}},)"
            R"({"name": "badsecret", "info": {"secret": "JBSW-1890!"}},)"
            R"({"name": "bob", "info": {"secret": "GEZDGNBVGY3TQOJQ", "digits": 8}}]}})"
                               << "Aegis Authenticator x4" << keptAll << QStringList{"entry 2 changed: seven"};
        // The names come from "account" inside "otp", not from the service names A, S, B and C,
        // and the note uses that same name.
        QTest::newRow("2fas v4") << R"({"schemaVersion": 4, "services": [)"
            R"({"name": "A", "secret": "JBSWY3DPEHPK3PXP", "otp": {"account": "alice", "link": "otpauth://totp/A:alice?secret=JBSWY3DPEHPK3PXP"}},)"
            R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"account": "seven", "digits": 7}},)"
            R"({"name": "B", "secret": "JBSW-1890!", "otp": {"account": "badsecret"}},)"
            R"({"name": "C", "secret": "GEZDGNBVGY3TQOJQ", "otp": {"account": "bob", "digits": 8}}]})"
                                 << "2FAS Authenticator x4" << keptAll << QStringList{"entry 2 changed: seven"};
        // A login keeps its password when its code cannot be taken in; an item with a field of
        // the wrong kind is left out alone (the file is not read as bare links instead).
        QTest::newRow("bitwarden json") << R"({"items": [)"
            R"({"type": 1, "name": "A", "login": {"username": "alice", "totp": "otpauth://totp/A:alice?secret=JBSWY3DPEHPK3PXP"}},)"
            R"({"type": 1, "name": "S", "login": {"username": "seven", "password": "pw7", "totp": "otpauth://totp/S:seven?secret=JBSWY3DPEHPK3PXP&digits=7"}},)"
            R"({"type": 1, "name": "B", "login": {"username": "badsecret", "password": "pwb", "totp": "otpauth://totp/B:badsecret?secret=JBSW-1890!"}},)"
            R"({"type": "1", "name": "textdigits", "login": {"username": "t"}},)"
            R"({"type": 1, "name": "C", "login": {"username": "bob", "totp": "GEZDGNBVGY3TQOJQ"}}]})"
                                        << "Bitwarden Vault x4" << QStringList{"alice", "seven", "badsecret", "bob"}
                                        << QStringList{"entry 2 changed: S", "entry 3 changed: B", "entry 4 left out: textdigits"};
        // A bare link has nothing worth keeping without its code, so a length of 7 or a bad secret
        // leaves the account out. The exports above change or keep the same entries.
        QTest::newRow("links in text") << "otpauth://totp/A:alice?secret=JBFHX9CSUMMI2IFV\n"
                                          "otpauth://totp/S:seven?secret=JBFHX9CSUMMI2IFV&digits=7\n"
                                          "otpauth://totp/B:badsecret?secret=JBSW-1890!\n"
                                          "otpauth://totp/C:bob?secret=GEZDGNBVGY3TQOJQ&digits=8\n"
                                       << "2FA Text (Text) x2" << QStringList{"alice", "bob"}
                                       << QStringList{"line 2 left out: seven", "line 3 left out: badsecret"};
        // A Google Authenticator export kept as text goes to its own reader, not taken for
        // one of this app's encrypted backups.
        const QHash<QString, QString> links = migrationLinks();
        // A single link counts the accounts inside it, so its notes say "entry". The rows with
        // several lines give the line of the link instead.
        QTest::newRow("one google export link") << links.value(QStringLiteral("accounts")) << "Google Authenticator x3"
                                                << QStringList{"alice@example.com", "bob", "carol"}
                                                << QStringList{"entry 3 changed: carol", "entry 4 left out: ghost"};
        QTest::newRow("google export links on lines")
            << "Exported from my phone:\n" + links.value(QStringLiteral("accounts")) + "\n"
                   + links.value(QStringLiteral("batch_second")) + "\n"
            << "Google Authenticator x4" << QStringList{"alice@example.com", "bob", "carol", "dan"}
            << QStringList{"line 2 changed: carol", "line 2 left out: ghost"};
        // One damaged code of an export costs its own accounts, named by its line.
        QTest::newRow("google export links, one damaged")
            << links.value(QStringLiteral("accounts")) + "\n" + links.value(QStringLiteral("length_past_end")) + "\n"
                   + links.value(QStringLiteral("wire3")) + "\n" + links.value(QStringLiteral("batch_second"))
            << "Google Authenticator x4" << QStringList{"alice@example.com", "bob", "carol", "dan"}
            << QStringList{"line 1 changed: carol", "line 1 left out: ghost", "line 2 left out: ", "line 3 left out: "};
        // A length of 7 becomes 6 here as well, but without a note, unlike in the exports of the
        // other authenticators. The empty list is therefore part of the expectation.
        QTest::newRow("own plaintext entries") << R"({"entries": [)"
            R"({"name": "alice", "secret": "JBSWY3DPEHPK3PXP", "digits": 6},)"
            R"({"name": "seven", "secret": "JBSWY3DPEHPK3PXP", "digits": 7},)"
            R"({"name": "badsecret", "secret": "JBSW-1890!"},)"
            R"({"name": "bob", "secret": "GEZDGNBVGY3TQOJQ", "digits": 8}]})"
                                               << "Quendrel Backup x4" << QStringList{"alice", "seven", "badsecret", "bob"}
                                               << QStringList{};
    }

    void badEntriesCostOnlyThemselves()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        QFETCH(QStringList, notes);
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            LanguageScope scope(language);
            const DetectedImportResult result = ImportFormatDetector::detectAndParse(text);
            QVERIFY(!result.isEncrypted);
            QStringList shownNotes;
            for (qsizetype i = 0; i < result.notes.size(); ++i) {
                const ImportNote& note = result.notes.at(i);
                // Joins the language-free description with the name, as in "entry 2 changed:
                // seven". A damaged link has no account name, so its line ends after the colon and
                // the blank.
                shownNotes.append(describeNotes({note}).constFirst() + QStringLiteral(": ") + note.name);
                QVERIFY2(!note.reason.isEmpty() && !hasGuidanceWords(note.reason), qPrintable(note.reason));
                QCOMPARE(hasCjk(note.reason), language == QLatin1String("zh"));
            }
            QCOMPARE(shownNotes, notes);
            // The label is translated, and "expected" and the prefixes below are in English. The
            // notes and their language have been checked for both runs by now.
            if (language == QLatin1String("zh"))
                continue;
            QCOMPARE(result.sourceName + QStringLiteral(" x") + QString::number(result.records.size()), expected);
            // The three readers that take a secret as it stands. For all others a bad secret must
            // have been dropped, alone or with its entry.
            const bool keepsSecretsAsWritten = result.sourceName.startsWith(QLatin1String("Quendrel"))
                                               || result.sourceName.startsWith(QLatin1String("Aegis"))
                                               || result.sourceName.startsWith(QLatin1String("2FAS"));
            QStringList shownNames;
            for (const TotpRecord& record : result.records) {
                shownNames.append(record.name());
                // What comes in has a code the service accepts, or none at all; the exports of
                // the other authenticators and this app's own list keep a secret as written.
                QVERIFY(record.digits() == 6 || record.digits() == 8);
                // The secret is optional: a login whose code was refused comes in without one. The
                // test for its presence has to come before the value is read.
                if (record.secret() && !keepsSecretsAsWritten)
                    QVERIFY2(ImportText::isBase32Text(*record.secret()), qPrintable(*record.secret()));
            }
            QCOMPARE(shownNames, names);
        }
    }

    // The readers leave out the same entry for the same fault, and say so in the same words;
    // the readers of whole exports (Aegis, 2FAS, this app's list) keep a secret that is no
    // Base32 text and stop reading the text as JSON at a value of the wrong kind.
    void readersGiveTheSameReason_data()
    {
        // An empty "reason" means that no note at all is expected, so the entry was taken in
        // silently.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        const QString notBase32 = QStringLiteral("The secret is not a Base32 text; left out");
        const QString typeText = QStringLiteral("Invalid data: \"type\" has the wrong type; left out");
        const QString bad = QStringLiteral("JBSW-1890!");
        QTest::newRow("aegis, not base32 is kept") << "{\"db\": {\"entries\": [{\"name\": \"a\", \"info\": {\"secret\": \"" + bad + "\"}}]}}" << "";
        QTest::newRow("2fas, not base32 is kept") << "{\"services\": [{\"name\": \"a\", \"secret\": \"" + bad + "\"}]}" << "";
        QTest::newRow("entries, not base32 is kept") << "{\"entries\": [{\"name\": \"a\", \"secret\": \"" + bad + "\"}]}" << "";
        // The doubled backslash puts the JSON escape for a tab into the text, so the secret holds
        // a real tab once the JSON is read.
        QTest::newRow("entries, lower-case base32 with a tab is kept") << "{\"entries\": [{\"name\": \"a\", \"secret\": \"jbsw\\ty3dp\"}]}"
                                                                      << "";
        // The text readers need one good account beside, or the text is no import at all.
        QTest::newRow("link, not base32") << "otpauth://totp/a?secret=" + bad + "\notpauth://totp/b?secret=JBFHX9CSUMMI2IFV"
                                          << notBase32;
        // The row of b is the good account that keeps the table an import. The reason for a is
        // word for word the one the link reader gives.
        QTest::newRow("csv, not base32") << "name,secret\na," + bad + "\nb,JBFHX9CSUMMI2IFV" << notBase32;
        // No note can be expected here: the reading as JSON ends, no other reader finds an
        // account, and the final error is what the test collects.
        QTest::newRow("aegis, digits as text") << R"({"db": {"entries": [{"name": "a", "info": {"secret": "B", "digits": "8"}}]}})"
                                               << kUnrecognized;
        QTest::newRow("2fas, digits as text") << R"({"services": [{"name": "a", "secret": "B", "otp": {"digits": "8"}}]})"
                                              << kUnrecognized;
        // This reader drops the single item and goes on. No record is left, but the reading
        // succeeds and the reason arrives as a note, not as an error.
        QTest::newRow("bitwarden, type as text costs the item") << R"({"items": [{"type": "1", "name": "a"}]})" << typeText;
        QTest::newRow("entries, digits as text") << R"({"entries": [{"name": "a", "secret": "B", "digits": "8"}]})" << kUnrecognized;
    }

    void readersGiveTheSameReason()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        LanguageScope en(QStringLiteral("en"));
        QStringList reasons;
        try {
            for (const ImportNote& note : ImportFormatDetector::detectAndParse(text).notes)
                reasons.append(note.reason);
        } catch (const FormatException& error) {
            // Errors go into the same list as the reasons, with the prefix that kUnrecognized has,
            // so a row can expect either in one column.
            reasons.append(QStringLiteral("error: ") + error.message());
        }
        // Compares the whole list, so a note about the good account beside the bad one would fail
        // the row too.
        QCOMPARE(reasons, reason.isEmpty() ? QStringList() : QStringList{reason});
    }

    // A code length or period written in a table counts only as a whole number, in any form
    // a JSON reader reads; a JSON number's fraction is cut instead.
    void tableNumbersAreWholeNumbers_data()
    {
        // The same number is written into a table and into JSON. The "expected" columns are for
        // the table, the "json" columns for the list, and they differ only where the number has a
        // fraction.
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("expectedDigits");
        QTest::addColumn<int>("expectedPeriod");
        QTest::addColumn<int>("jsonDigits");
        QTest::addColumn<int>("jsonPeriod");
        QTest::newRow("8 and 30") << "8" << "30" << 8 << 30 << 8 << 30;
        QTest::newRow("8.0 and 60.0") << "8.0" << "60.0" << 8 << 60 << 8 << 60;
        QTest::newRow("8e0 and 6E1") << "8e0" << "6E1" << 8 << 60 << 8 << 60;
        // 80e-1 is 8, so the value counts and not the way it is written. A check for a decimal
        // point or a minus sign would refuse it wrongly.
        QTest::newRow("80e-1") << "80e-1" << "30" << 8 << 30 << 8 << 30;
        QTest::newRow("6.0") << "6.0" << "30" << 6 << 30 << 6 << 30;
        // The table does not accept 8.5 and falls back to the default of 6, while JSON cuts it to
        // 8.
        QTest::newRow("8.5 is no whole number") << "8.5" << "30" << 6 << 30 << 8 << 30;
        QTest::newRow("7") << "7" << "30" << 6 << 30 << 6 << 30;
        // Not accepted in the table, so the default of 30 applies. It is not cut to 45, as in
        // JSON.
        QTest::newRow("period 45.7 is no whole number") << "6" << "45.7" << 6 << 30 << 6 << 45;
        // A whole number outside 10 to 120 is still accepted and then limited: 5 becomes 10 and
        // 1000.0 becomes 120, in both readers.
        QTest::newRow("period 5 clamped") << "8" << "5" << 8 << 10 << 8 << 10;
        QTest::newRow("period 1000.0 clamped") << "8" << "1000.0" << 8 << 120 << 8 << 120;
    }

    void tableNumbersAreWholeNumbers()
    {
        QFETCH(QString, digits);
        QFETCH(QString, period);
        QFETCH(int, expectedDigits);
        QFETCH(int, expectedPeriod);
        QFETCH(int, jsonDigits);
        QFETCH(int, jsonPeriod);
        // Digits "8e0" and period "6E1" give the row "a,JBFHX9CSUMMI2IFV,8e0,6E1", from which the
        // reader has to make 8 and 60.
        const QList<TotpRecord> fromCsv = ImportFormatDetector::detectAndParse(
            QStringLiteral("name,secret,digits,period\na,JBFHX9CSUMMI2IFV,") + digits + QLatin1Char(',') + period).records;
        // The number goes in without quotes, because as text it would end the JSON reading. Each
        // row must therefore use a form that JSON permits.
        const QList<TotpRecord> fromJson = ImportFormatDetector::detectAndParse(
            QStringLiteral(R"({"entries": [{"name": "a", "secret": "JBSWY3DPEHPK3PXP", "digits": )") + digits
            + QStringLiteral(", \"period\": ") + period + QStringLiteral("}]}")).records;
        QCOMPARE(fromCsv.size(), 1);
        QCOMPARE(fromCsv[0].digits(), expectedDigits);
        QCOMPARE(fromCsv[0].period(), expectedPeriod);
        QCOMPARE(fromJson.size(), 1);
        QCOMPARE(fromJson[0].digits(), jsonDigits);
        QCOMPARE(fromJson[0].period(), jsonPeriod);
        // Anything that is no number leaves the defaults.
        const QList<TotpRecord> words = ImportFormatDetector::detectAndParse(
            QStringLiteral("name,secret,digits,period\na,JBFHX9CSUMMI2IFV,8 digits,0x1E")).records;
        QCOMPARE(words.size(), 1);
        QCOMPARE(words[0].digits(), 6);
        QCOMPARE(words[0].period(), 30);
    }

    // A real encrypted export of each app is routed to its parser, whose message says how to
    // export without encryption.
    void encryptedExportsGetGuidance_data()
    {
        // "startEn" holds only the beginning of the English message, without the "error: " that
        // outcome() adds.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("startEn");
        QTest::newRow("aegis") << "aegis_encrypted.json" << "Encrypted Aegis backup file detected.";
        QTest::newRow("2fas") << "two_fas_encrypted.2fas" << "Encrypted 2FAS backup detected.";
        QTest::newRow("bitwarden") << "bitwarden_encrypted.json" << "Encrypted Bitwarden export detected.";
    }

    void encryptedExportsGetGuidance()
    {
        QFETCH(QString, file);
        QFETCH(QString, startEn);
        const QString text = readFixture(file);
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            LanguageScope scope(language);
            const QString result = outcome(text);
            // The guidance words are required in both languages, since the import screen
            // recognises this kind of failure by them.
            QVERIFY2(result.startsWith(QLatin1String("error: ")) && hasGuidanceWords(result), qPrintable(result));
            // The English message is compared by its start. For the Chinese one a short fragment
            // is enough, besides the guidance words checked above.
            if (language == QLatin1String("en"))
                QVERIFY(result.startsWith(QStringLiteral("error: ") + startEn));
            else
                QVERIFY(result.contains(QString::fromUtf8("请在")));
        }
    }

    // The settings import tells "encrypted export of another app" by these words: every
    // other message of the importers, in both languages, must be free of them.
    void onlyGuidanceMessagesHaveGuidanceWords()
    {
        // The lambdas below copy this table, so each stays valid by itself for as long as the list
        // holds it.
        const auto links = migrationLinks();
        // The flag says whether the message must contain guidance words, and the function must
        // throw. The calls are stored and not made here, because each has to run once under either
        // language to produce its message in that language. Many go straight to a parser, since
        // the detector may pass a text on to another reader and so hide the parser's own message.
        const QList<std::pair<bool, std::function<void()>>> failures{
            {true, [] { AegisParser::parse(readFixture(QStringLiteral("aegis_encrypted.json"))); }},
            {true, [] { TwoFasParser::parse(readFixture(QStringLiteral("two_fas_encrypted.2fas"))); }},
            {true, [] { BitwardenParser::parseJson(readFixture(QStringLiteral("bitwarden_encrypted.json"))); }},
            {false, [] { ImportFormatDetector::detectAndParse(QStringLiteral("  ")); }},
            {false, [] { ImportFormatDetector::detectAndParse(QStringLiteral("nothing here")); }},
            {false, [] { AegisParser::parse(QStringLiteral("{")); }},
            {false, [] { AegisParser::parse(QStringLiteral("[]")); }},
            {false, [] { AegisParser::parse(QStringLiteral("{}")); }},
            {false, [] { AegisParser::parse(QStringLiteral("{\"db\": {}}")); }},
            {false, [] { throwFirstNote(AegisParser::parse(QStringLiteral("{\"db\": {\"entries\": [{\"note\": 5}]}}"))); }},
            {false, [] { TwoFasParser::parse(QStringLiteral("[]")); }},
            {false, [] { TwoFasParser::parse(QStringLiteral("{}")); }},
            {false, [] { BitwardenParser::parseJson(QStringLiteral("[]")); }},
            {false, [] { BitwardenParser::parseJson(QStringLiteral("{}")); }},
            {false, [] { throwFirstNote(BitwardenParser::parseJson(QStringLiteral("{\"items\": [{\"type\": \"1\"}]}"))); }},
            {false, [] { throwFirstNote(TwoFasParser::parse(QStringLiteral("{\"services\": [{\"secret\": \"B\", \"otp\": {\"digits\": 7}}]}"))); }},
            {false, [] { throwFirstNote(UniversalImporter::extractFromText(QStringLiteral("otpauth://totp/a?secret=B-1"))); }},
            {false, [] { BitwardenParser::parseCsv(QStringLiteral("\n\n")); }},
            {false, [] { UniversalImporter::parseGenericCsv(QStringLiteral("secret")); }},
            {false, [] { UniversalImporter::parseGenericCsv(QStringLiteral("a,b\n1,2")); }},
            {false, [] { GoogleMigrationParser::parse(QStringLiteral("otpauth://x")); }},
            {false, [links] { GoogleMigrationParser::parse(links.value(QStringLiteral("no_data"))); }},
            {false, [links] { GoogleMigrationParser::parse(links.value(QStringLiteral("bad_base64"))); }},
            {false, [links] { GoogleMigrationParser::parse(links.value(QStringLiteral("wire3"))); }},
            {false, [links] { GoogleMigrationParser::parse(links.value(QStringLiteral("varint_11_bytes"))); }},
            {false, [links] { GoogleMigrationParser::parse(links.value(QStringLiteral("length_past_end"))); }},
            {false, [] { GoogleMigrationParser::parsePayload(QByteArray::fromHex("0a0212")); }},
            {false, [] { GoogleMigrationParser::parsePayload(QByteArray::fromHex("0a0209")); }},
            {false, [] { GoogleMigrationParser::parsePayload(QByteArray::fromHex("0a020d00")); }},
            {false, [] { GoogleMigrationParser::parsePayload(QByteArray::fromHex("0a021a05")); }},
        };
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            LanguageScope scope(language);
            for (qsizetype i = 0; i < failures.size(); ++i) {
                // Starts empty for each case, so an empty message after the call means that
                // nothing was thrown.
                QString message;
                try {
                    failures[i].second();
                } catch (const FormatException& error) {
                    // The parsers throw two kinds of exception, and the words of both can reach
                    // the user. A third kind would leave the loop and fail the test.
                    message = error.message();
                } catch (const WrongKindException& error) {
                    message = error.message();
                }
                // The number in the report is the position in the list, counted from 0.
                QVERIFY2(!message.isEmpty(), qPrintable(QStringLiteral("case %1 did not fail").arg(i)));
                // Compares in both directions: a lost guidance word in the first three cases fails
                // as much as a stray one in the others.
                QVERIFY2(hasGuidanceWords(message) == failures[i].first, qPrintable(message));
                QCOMPARE(hasCjk(message), language == QLatin1String("zh"));
            }
        }
    }

    // U+4E2D takes one UTF-16 unit but three bytes in UTF-8. With the limit of 64 MiB the text has
    // 32 Mi units and would need 96 MiB, so a check on the length of the QString alone would let
    // it pass.
    void oversizedTextFailsAtOnce()
    {
        // Under the limit in UTF-16 units, over it in UTF-8 bytes.
        const QString text(ImportText::maxBytes / 2, QChar(0x4E2D));
        {
            LanguageScope en(QStringLiteral("en"));
            QCOMPARE(outcome(text), QStringLiteral("error: The file is larger than 64 MiB and cannot be imported."));
        }
        // Stands outside the braces above, so the English scope has ended before this one begins.
        LanguageScope zh(QStringLiteral("zh"));
        const QString message = outcome(text);
        QCOMPARE(message, u"error: 文件过大（超过 64 MiB），无法导入"_qs);
        // A file that is too large must not be taken for an encrypted export, so its message has
        // to be free of guidance words.
        QVERIFY(!hasGuidanceWords(message));
    }

    void strayQuoteIsListed()
    {
        LanguageScope en(QStringLiteral("en"));
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(
            QStringLiteral("name,secret,notes\nalice,JBFHX9CSUMMI2IFV,\"fine\"\nbob,GEZDGNBVGY3TQOJQ,\"oops\ncarol,MFRGGZDFMZTWQ2LK,x\n"));
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(describeNotes(result.notes), QStringList{"line 3 changed"});
        QVERIFY(result.notes.first().reason.startsWith(QLatin1String("The quote opened on line 3 never closes")));
    }
};

// Creates a QCoreApplication without any GUI, which is enough for parsers. The moc file has to be
// included after the class because a Q_OBJECT class defined in a .cpp file has no header through
// which its meta-object code could be built.
QTEST_GUILESS_MAIN(ImportFormatDetectorTest)
#include "import_format_detector_test.moc"
