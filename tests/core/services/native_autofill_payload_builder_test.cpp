/*
 * Checks how a login name is picked from a record's issuer and name: each data row is built into a
 * record, resolved once and compared with the row's expected text.
 */
#include "core/services/native_autofill_payload_builder.h"
#include "support/test_record_builder.h"

#include <QtTest>

class NativeAutofillPayloadBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void resolveUsername_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no issuer") << "" << " alice " << "alice";
        QTest::newRow("blank issuer") << "   " << "alice" << "alice";
        QTest::newRow("plain issuer keeps the name") << "GitHub" << "alice" << "alice";
        QTest::newRow("mail issuer over a plain name") << " bob@example.com " << "Work" << "bob@example.com";
        QTest::newRow("mail issuer, mail name") << "bob@example.com" << "carol@example.com" << "carol@example.com";
        // An empty name stays empty. The mail issuer replaces a name only when that name has text
        // and is not an address itself.
        QTest::newRow("mail issuer, empty name") << "bob@example.com" << "" << "";
        QTest::newRow("phone issuer") << "+8613800138000" << "Bank" << "+8613800138000";
        // Seven digits is the shortest run accepted here as a phone number; with six, in the next
        // row, the name is kept.
        QTest::newRow("seven digits") << "1234567" << "Bank" << "1234567";
        QTest::newRow("six digits is no phone") << "123456" << "Bank" << "Bank";
        QTest::newRow("dashes are no phone") << "138-0013-8000" << "Bank" << "Bank";
        QTest::newRow("plus only at the start") << "1380013+8000" << "Bank" << "Bank";
        QTest::newRow("non-ASCII digits are no phone") << QString::fromUtf8("١٢٣٤٥٦٧٨") << "Bank" << "Bank";
    }
    void resolveUsername()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        TestRecordBuilder builder(1, name);
        // The "no issuer" row skips the setter, so it covers a record whose issuer was left unset,
        // while the blank row passes three spaces.
        if (!issuer.isEmpty())
            builder.issuer(issuer);
        QCOMPARE(NativeAutofillPayloadBuilder::resolveUsername(builder), expected);
    }
};

QTEST_GUILESS_MAIN(NativeAutofillPayloadBuilderTest)
#include "native_autofill_payload_builder_test.moc"
