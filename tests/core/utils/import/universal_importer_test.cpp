/*
 * Checks how one-time-password accounts are pulled out of free text and out of generic CSV. Each
 * data function supplies rows of input and expected outcome, and its test function runs once per
 * row, fetching columns by the names declared there, so names and types must stay in step. Link
 * rows are compared as a list of record names, CSV rows as one flat string from describeResult.
 * Input that is rejected as a whole is checked apart, through FormatException.
 */
#include "core/utils/format_exception.h"
#include "core/utils/import/universal_importer.h"
#include "support/import_test_support.h"

#include <QTest>

using namespace import_test;

class UniversalImporterTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts are English, so the locale is pinned before each row; cleanup lifts the
    // override even after a failed row.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void linksInText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two on one line") << "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV otpauth://totp/b?secret=JBFHX9CSUMMI2IFV"
                                         << QStringList{"a", "b"};
        QTest::newRow("ends at back quote and >") << "`otpauth://totp/c?secret=JBFHX9CSUMMI2IFV`<otpauth://totp/d?secret=JBFHX9CSUMMI2IFV>"
                                                  << QStringList{"c", "d"};
        QTest::newRow("ends at an ideographic space") << u"otpauth://totp/e?secret=JBFHX9CSUMMI2IFV\u3000tail"_qs
                                                      << QStringList{"e"};
        // Repeats are not merged: the list comparison needs "f" twice, in text order.
        QTest::newRow("equal links are both kept") << "otpauth://totp/f?secret=JBFHX9CSUMMI2IFV\notpauth://totp/f?secret=JBFHX9CSUMMI2IFV"
                                                   << QStringList{"f", "f"};
    }

    void linksInText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QVERIFY(UniversalImporter::containsOtpAuthLinks(text));
        QStringList actual;
        for (const TotpRecord& r : UniversalImporter::extractFromText(text).records)
            actual.append(r.name());
        QCOMPARE(actual, names);
    }

    void genericCsv_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The flat form starts with name, issuer, secret and digits/period/algorithm, with ~ where
        // a value is absent; the rest is the same for each imported row here.
        const QString tail = QStringLiteral(" | ~ | ~ | Imported from CSV | ~ | ");
        QTest::newRow("name beats username") << "username,name,secret\nu,n,JBFHX9CSUMMI2IFV" << "n | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("folder as issuer and name") << "folder,otpauth\nWork,JBFHX9CSUMMI2IFV" << "Work | Work | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("no name at all") << "secret\nJBFHX9CSUMMI2IFV" << "CSV Account | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        // The link's own period 45 and the defaults 6 and SHA1 win over the cells 8, 60 and
        // SHA512, yet the issuer cell still fills in, as the link names none.
        QTest::newRow("link cell ignores the other columns")
            << "secret,digits,period,algorithm,issuer\n\"otpauth://totp/me?secret=JBFHX9CSUMMI2IFV&period=45\",8,60,SHA512,Cell"
            << "me | Cell | JBFHX9CSUMMI2IFV | 6/45/SHA1" + tail;
        // Out-of-range numbers do not drop the row: period 5 is raised to 10, 1000 below is cut to
        // 120, and 7 digits become 6. Text such as "abc" falls back to 30.
        QTest::newRow("period 5, digits 7") << "key,step,length\nJBFHX9CSUMMI2IFV,5,7" << "CSV Account | ~ | JBFHX9CSUMMI2IFV | 6/10/SHA1" + tail;
        QTest::newRow("period 1000") << "key,interval\nJBFHX9CSUMMI2IFV,1000" << "CSV Account | ~ | JBFHX9CSUMMI2IFV | 6/120/SHA1" + tail;
        QTest::newRow("period abc") << "key,period,algo\nJBFHX9CSUMMI2IFV,abc,sha256" << "CSV Account | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA256" + tail;
        QTest::newRow("lower case with spaces accepted") << "secret\n\" jbsw y3dp ehpk 3pxp \"" << "CSV Account | ~ | JBFHX9CSUMMI2IFV | 6/30/SHA1" + tail;
        QTest::newRow("digits outside Base32 noted") << "secret\nJBSWY3DPEHPK3PX1\nJBSWY3DPEHPK3PX8\nJBSWY3DPEHPK3PX0\nJBSW-Y3DP"
                                                     << "line 2 left out || line 3 left out || line 4 left out || line 5 left out";
        QTest::newRow("short row noted") << "name,x,secret\nalice" << "line 2 left out";
    }

    void genericCsv()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describeResult(UniversalImporter::parseGenericCsv(text)), expected);
    }

    void csvFailures()
    {
        // A header with no data rows is a failure, not an empty result.
        QVERIFY_THROWS_EXCEPTION(FormatException, UniversalImporter::parseGenericCsv(QStringLiteral("secret,name\n")));
        try {
            UniversalImporter::parseGenericCsv(QStringLiteral("name\nalice"));
            QFAIL("no failure");
        } catch (const FormatException& error) {
            QCOMPARE(error.message(), QStringLiteral("Missing secret column in CSV header (expected e.g. secret, totp, otpauth)."));
        }
    }
};

QTEST_GUILESS_MAIN(UniversalImporterTest)
#include "universal_importer_test.moc"
