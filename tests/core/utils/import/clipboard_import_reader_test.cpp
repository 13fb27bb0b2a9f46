#include "core/utils/import/clipboard_import_reader.h"

#include <QTest>

// What the editor opens with when the clipboard holds one link among other words.
class ClipboardImportReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // The link ends at the first white space, quote, back quote or angle bracket: what
    // follows it never joins its secret (codes that would all be wrong) or its issuer.
    void oneLinkEndsWhereItsTextEnds_data()
    {
        QTest::addColumn<QString>("clipboard");
        // "name | issuer | secret" of the editor's draft; empty when no link is read.
        QTest::addColumn<QString>("draft");
        const QString link = QStringLiteral("otpauth://totp/Acme:me@x.com?issuer=Acme&secret=JBSWY3DPEHPK3PXP");
        const QString issuerLast = QStringLiteral("otpauth://totp/Acme:me@x.com?secret=JBSWY3DPEHPK3PXP&issuer=Acme");
        const QString acme = QStringLiteral("me@x.com | Acme | JBSWY3DPEHPK3PXP");
        QTest::newRow("alone") << link << acme;
        QTest::newRow("words before and after the secret") << "Key for Acme: " + link + " OK" << acme;
        QTest::newRow("a word after the secret") << link + " OK" << acme;
        QTest::newRow("words after the issuer") << issuerLast + " please add it" << acme;
        QTest::newRow("words before, after the issuer") << "Add this: " + issuerLast + " please add it" << acme;
        QTest::newRow("a tab") << link + "\tOK" << acme;
        QTest::newRow("a line break") << link + "\nOK" << acme;
        QTest::newRow("an ideographic space") << link + u"\u3000好的"_qs << acme;
        QTest::newRow("double quotes") << "key=\"" + issuerLast + "\" saved" << acme;
        QTest::newRow("angle brackets") << "<" + issuerLast + ">" << acme;
        QTest::newRow("back quotes") << "`" + issuerLast + "`" << acme;
        QTest::newRow("percent-encoded spaces kept")
            << "Key: otpauth://totp/Acme%20Corp:me%20too@x.com?secret=JBSWY3DPEHPK3PXP&issuer=Acme%20Corp thanks"
            << "me too@x.com | Acme Corp | JBSWY3DPEHPK3PXP";
        // Words after the label end the link before its secret: no link, and no secret read
        // out of the words either.
        QTest::newRow("words after the label") << "otpauth://totp/Acme:me@x.com at work?secret=JBSWY3DPEHPK3PXP&issuer=Acme"
                                               << "";
    }

    void oneLinkEndsWhereItsTextEnds()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, draft);
        const ClipboardImportReading reading = ClipboardImportReader::read(clipboard);
        if (draft.isEmpty()) {
            QCOMPARE(reading.kind, ClipboardImportReading::Kind::nothing);
            return;
        }
        QCOMPARE(reading.kind, ClipboardImportReading::Kind::link);
        QVERIFY(reading.draft);
        QCOMPARE(QStringList({reading.draft->name(), reading.draft->issuer().value_or(QStringLiteral("~")),
                              reading.draft->secret().value_or(QStringLiteral("~"))})
                     .join(QStringLiteral(" | ")),
                 draft);
    }
};

QTEST_GUILESS_MAIN(ClipboardImportReaderTest)
#include "clipboard_import_reader_test.moc"
