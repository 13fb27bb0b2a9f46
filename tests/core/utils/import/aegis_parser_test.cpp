/*
 * Runs single entries through the Aegis and 2FAS import parsers and compares what comes out: the
 * account, the notes about changed or dropped entries, or the failure of the whole file. Most
 * tables hold just one entry as JSON, and the test wraps it in the smallest file its parser
 * accepts. The outcome is flattened into one line of text, so a row can state all fields and notes
 * at once. The last tests check the wording of the notes, for which otpauth links are read as
 * well.
 */
#include "core/models/otp_auth_data.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/import_text.h"
#include "core/utils/import/two_fas_parser.h"
#include "core/utils/wrong_kind_exception.h"
#include "support/import_test_support.h"

#include <QTest>

using namespace import_test;

// The two authenticator formats share their rules (secret cleaning, digits, period clamp,
// HOTP taken as time-based): one table each, on single entries.
class AegisParserTest : public QObject
{
    Q_OBJECT

private slots:
    // The notes and the fallback account name are compared in English, so the locale is pinned for
    // each test.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void aegisEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        // The end of the line that is the same for each account in this table. "~" stands for a
        // field without a value, as in the issuer place of the first row.
        const QString tail = QStringLiteral(" | ~ | ~ | Imported from Aegis Authenticator | ~ | ");
        // The type is matched in any letter case. The entry becomes a time-based one with the
        // default period of 30, its counter is not carried over, and a note records the change.
        QTest::newRow("HOTP in capitals") << R"({"type": "HOTP", "name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "counter": 3}})"
                                          << "n | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail + " || entry 1 changed";
        // With no usable "info" object the secret is taken from the entry itself. An "info" of the
        // wrong kind is tolerated here, unlike the wrong kinds in the last rows. Cleaning removes
        // the spaces and raises the letters to capitals.
        QTest::newRow("secret without info") << R"({"name": "n", "secret": "jbsw y3dp ehpk 3pxp", "info": "x"})"
                                             << "n | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        // Only the first colon splits the name, so the account keeps "me:work". Both halves are
        // trimmed.
        QTest::newRow("issuer from a name with two colons") << R"({"name": " Svc : me:work ", "info": {"secret": "JBSWY3DPEHPK3PXP"}})"
                                                            << "me:work | Svc | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("issuer but no name") << R"({"issuer": "Svc", "info": {"secret": "JBSWY3DPEHPK3PXP"}})"
                                            << "Svc | Svc | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("neither name nor issuer") << R"({"info": {"secret": "JBSWY3DPEHPK3PXP"}})"
                                                 << "Unnamed Account | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        // Periods are clamped to 10 to 120 seconds, so 5 becomes 10 here and 300 becomes 120
        // further down. The clamp leaves no note, while a replaced code length does.
        QTest::newRow("digits 8, period 5") << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "digits": 8, "period": 5}})"
                                            << "n | ~ | JBFHX9CSUMMI2IFV | 8/10/SHA1" + tail;
        // A length the app cannot make is taken as 6, with a note; a secret that is no Base32
        // text is kept (its record shows the placeholder code).
        QTest::newRow("digits 7 gives 6") << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "digits": 7}})"
                                          << "n | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail + " || entry 1 changed";
        // Only white space is removed. The hyphen and the digits 1, 8, 9 and 0 stay although
        // Base32 has no such symbols.
        QTest::newRow("secret not Base32 kept") << R"({"name": "n", "info": {"secret": "jbsw-1890 x"}})"
                                                << "n | ~ | JBSW-1890X | 6/30/SHA1" + tail;
        // Nothing is left after cleaning, so the entry is dropped and only its note remains. The
        // \t is a JSON escape that the parser sees as a tab.
        QTest::newRow("blank secret dropped") << R"({"name": "n", "info": {"secret": " \t "}})" << "entry 1 left out";
        QTest::newRow("period 300, algorithm key") << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "period": 300, "algorithm": "sha512"}})"
                                                   << "n | ~ | JBFHX9CSUMMI2IFV | 6/120/SHA512" + tail;
        // When both keys are present "algo" wins over "algorithm". 45 is inside the clamp range
        // and is not rounded to a more usual period.
        QTest::newRow("period 45 kept") << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "period": 45, "algo": "SHA256", "algorithm": "SHA512"}})"
                                        << "n | ~ | JBFHX9CSUMMI2IFV | 6/45/SHA256" + tail;
        // A value of the wrong kind fails the whole file.
        QTest::newRow("note not text fails") << R"({"name": "n", "note": 1, "info": {"secret": "JBSWY3DPEHPK3PXP"}})"
                                             << "wrong kind";
        // A number written as text is not converted.
        QTest::newRow("period as text fails") << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "period": "30"}})"
                                              << "wrong kind";
    }

    void aegisEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return AegisParser::parse(QStringLiteral("{\"db\": {\"entries\": [") + entry + QStringLiteral("]}}")); }),
                 expected);
    }

    void twoFasServices_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral(" | ~ | ~ | Imported from 2FAS Authenticator | ~ | ");
        // Without an account the service name fills both the account and the issuer.
        QTest::newRow("without otp") << R"({"name": "Svc", "secret": "jbsw\ty3dp ehpk 3pxp"})" << "Svc | Svc | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("neither name nor account") << R"({"secret": "JBSWY3DPEHPK3PXP", "otp": {"tokenType": "totp"}})"
                                                  << "Unnamed Account | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        // The account, once trimmed, becomes the entry's name and the service name its issuer. The
        // single note comes from the HOTP type, since the clamp from 1 to 10 adds none.
        QTest::newRow("hotp, eight digits, clamp") << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"tokenType": "HOTP", "digits": 8, "period": 1, "account": " a "}})"
                                                   << "a | S | JBFHX9CSUMMI2IFV | 8/10/SHA1" + tail + " || entry 1 changed";
        QTest::newRow("unsupported type") << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"tokenType": "STEAM"}})" << "entry 1 left out";
        QTest::newRow("digits as text fails") << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"digits": "6"}})"
                                              << "wrong kind";
        QTest::newRow("period as text fails") << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"period": "30"}})"
                                              << "wrong kind";
        // TotpGenerator can make ten digits, but an import accepts only 6 or 8.
        QTest::newRow("digits 10 gives 6") << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"digits": 10}})"
                                           << "S | S | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail + " || entry 1 changed";
        QTest::newRow("secret not Base32 kept") << R"({"name": "S", "secret": "JBSW-1890!"})"
                                                << "S | S | JBSW-1890! | 6/30/SHA1" + tail;
        QTest::newRow("blank secret dropped") << R"({"name": "S", "secret": "   ", "otp": {"account": "a"}})" << "entry 1 left out";
    }

    void twoFasServices()
    {
        QFETCH(QString, service);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return TwoFasParser::parse(QStringLiteral("{\"services\": [") + service + QStringLiteral("]}")); }),
                 expected);
    }

    void twoFasEncryptedShapes()
    {
        // An encrypted backup can appear in two shapes: an empty service list beside
        // "servicesEncrypted", or text where the list should be. The first must not pass as a file
        // that merely has no accounts.
        for (const char* text : {R"({"services": [], "servicesEncrypted": "a:b:c"})", R"({"schemaVersion": 4, "services": "a:b:c"})"}) {
            try {
                TwoFasParser::parse(QString::fromUtf8(text));
                QFAIL("no failure");
            } catch (const FormatException& error) {
                // The exception type alone is not enough, as the user also needs words that tell
                // them what to do.
                QVERIFY(hasGuidanceWords(error.message()));
            }
        }
        // The presence of "servicesEncrypted" decides, even with a 0 as its value. A schema
        // version by itself does not identify the format.
        QVERIFY(TwoFasParser::isTwoFasJson(ImportJson::decode(QStringLiteral(R"({"schemaVersion": 1, "servicesEncrypted": 0})"))));
        QVERIFY(!TwoFasParser::isTwoFasJson(ImportJson::decode(QStringLiteral(R"({"schemaVersion": 1})"))));
    }

    // An absurd code length is named in full in its note, never in exponent form, whichever
    // reader found it; the links leave such an entry out, the two exports take it with 6
    // digits.
    void codeLengthNotesNameTheWholeNumber_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("shown");
        // 4294967296 is 2 to the power 32. A reader that narrowed the length to 32 bits would see
        // 0 and name the wrong number in its note.
        for (const char* reader : {"aegis", "2fas", "link"})
            QTest::addRow("%s", reader) << reader << "4294967296"
                                        << "4294967296";
        // 1e20 is beyond 64-bit integers, so it arrives as a floating-point number and still has
        // to be written out digit by digit.
        QTest::newRow("aegis, 1e20") << "aegis"
                                     << "1e20"
                                     << "100000000000000000000";
        // Cutting 6.5 down to 6 would make it look supported and hide the odd value.
        QTest::newRow("2fas, a fraction") << "2fas"
                                          << "6.5"
                                          << "6.5";
    }
    void codeLengthNotesNameTheWholeNumber()
    {
        QFETCH(QString, reader);
        QFETCH(QString, digits);
        QFETCH(QString, shown);
        const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        const QString takenAsSix = QStringLiteral("taken in with 6 digits, which the service may not accept");
        QString reason;
        if (reader == QLatin1String("link")) {
            // A link is parsed without a note of its own. linkProblem finds the reason and
            // leftOutBecause adds the ending. If no problem were found, the empty text would fail
            // the comparison below instead of an empty optional being read.
            const OtpAuthData link = parseOtpAuthUrl(QStringLiteral("otpauth://totp/S:n?secret=") + secret
                                                     + QStringLiteral("&digits=") + digits);
            reason = ImportNote::leftOutBecause(ImportText::linkProblem(link).value_or(QString()));
        } else {
            // digits goes into the JSON without quotes, because as text it would fail the file as
            // a wrong kind.
            const ImportParseResult result = reader == QLatin1String("aegis")
                ? AegisParser::parse(QStringLiteral(R"({"db": {"entries": [{"name": "n", "info": {"secret": ")")
                                     + secret + QStringLiteral(R"(", "digits": )") + digits + QStringLiteral("}}]}}"))
                : TwoFasParser::parse(QStringLiteral(R"({"services": [{"name": "S", "secret": ")") + secret
                                      + QStringLiteral(R"(", "otp": {"digits": )") + digits + QStringLiteral("}}]}"));
            // Stops the test before notes[0] is read from an empty list.
            QCOMPARE(result.notes.size(), 1);
            reason = result.notes[0].reason;
        }
        QCOMPARE(reason,
                 QStringLiteral("Codes of ") + shown + QStringLiteral(" digits are not supported, only 6 or 8; ")
                     + (reader == QLatin1String("link") ? QStringLiteral("left out") : takenAsSix));
    }

    // A value a note quotes is cut, so that a hostile file's note still fits the sheet.
    void longValuesAreCutInNotes_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("reason");
        // Written out, 1e308 has 309 digits. The quote keeps the first 23 characters and adds an
        // ellipsis, 24 in all.
        const QString cutNumber = QStringLiteral("1") + QString(22, QLatin1Char('0')) + QChar(0x2026);
        const QString longType = QString(5000, QLatin1Char('x'));
        const QString cutType = QString(23, QLatin1Char('x')) + QChar(0x2026);
        const QString takenAsSix = QStringLiteral("; taken in with 6 digits, which the service may not accept");
        QTest::newRow("2fas digits 1e308") << "2fas" << R"({"name": "S", "secret": "JBSWY3DPEHPK3PXP", "otp": {"digits": 1e308}})"
                                           << "Codes of " + cutNumber + " digits are not supported, only 6 or 8" + takenAsSix;
        QTest::newRow("aegis digits 1e308") << "aegis" << R"({"name": "n", "info": {"secret": "JBSWY3DPEHPK3PXP", "digits": 1e308}})"
                                            << "Codes of " + cutNumber + " digits are not supported, only 6 or 8" + takenAsSix;
        // The entry has no secret either, yet the note names the type, so the type has to be
        // checked first.
        QTest::newRow("aegis long type") << "aegis" << "{\"name\": \"n\", \"type\": \"" + longType + "\"}"
                                         << "Unsupported type \"" + cutType + "\"; left out";
        // 2FAS types are quoted in capitals, Aegis types as written. toUpper() leaves the ellipsis
        // alone.
        QTest::newRow("2fas long token type") << "2fas" << "{\"name\": \"S\", \"secret\": \"B\", \"otp\": {\"tokenType\": \"" + longType + "\"}}"
                                              << "Unsupported type \"" + cutType.toUpper() + "\"; left out";
        // Exactly 24 characters pass uncut. One more would bring the ellipsis, so this row guards
        // the limit against an off-by-one.
        QTest::newRow("a value at the limit stays whole") << "aegis" << "{\"name\": \"n\", \"type\": \"" + QString(24, QLatin1Char('y')) + "\"}"
                                                          << "Unsupported type \"" + QString(24, QLatin1Char('y')) + "\"; left out";
    }

    void longValuesAreCutInNotes()
    {
        QFETCH(QString, reader);
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        const ImportParseResult result = reader == QLatin1String("aegis")
            ? AegisParser::parse(QStringLiteral(R"({"db": {"entries": [)") + entry + QStringLiteral("]}}"))
            : TwoFasParser::parse(QStringLiteral(R"({"services": [)") + entry + QStringLiteral("]}"));
        QCOMPARE(result.notes.size(), 1);
        QCOMPARE(result.notes[0].reason, reason);
    }

private:
    // Takes the parse as a callable so that it runs inside the try block. Only WrongKindException
    // is turned into text; an exception of an unrelated type passes through and fails the test.
    template<typename F>
    static QString outcome(F parse)
    {
        try {
            return describeResult(parse());
        } catch (const WrongKindException&) {
            return QStringLiteral("wrong kind");
        }
    }
};

QTEST_GUILESS_MAIN(AegisParserTest)
#include "aegis_parser_test.moc"
