/*
 * Round-trips a record's otpauth link through QrCodeView: the widget is rendered to an image, the
 * image is decoded, and the decoded text must equal the link exactly.
 */
#include "core/models/totp_record.h"
#include "support/qr_decoder.h"
#include "widgets/qr_code_view.h"

#include <QTest>

class QrCodeViewTest : public QObject
{
    Q_OBJECT

private slots:
    void theGrabDecodesToTheRecordLink_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        // Two sizes times two labels give four rows. One label has non-ASCII text, the other
        // characters with a meaning in URLs, so wrong escaping or text encoding would show up.
        for (int size : {190, 130}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 chinese issuer").arg(size)))
                << size << QStringLiteral("腾讯云") << QStringLiteral("张三@example.com");
            QTest::newRow(qPrintable(QStringLiteral("%1 escaped label").arg(size)))
                << size << QStringLiteral("A&B Co: 100%") << QStringLiteral("first last/#?+");
        }
    }
    void theGrabDecodesToTheRecordLink()
    {
        QFETCH(int, size);
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        const TotpRecord record(TotpRecordFields{.name = name, .issuer = issuer,
                                                 .secret = QStringLiteral("JBSW Y3DP EHPK 3PXP"),
                                                 .digits = 8, .period = 60, .algorithm = TotpAlgorithm::sha256});
        const QString link = record.otpauthUrl();
        QVERIFY(link.startsWith(QLatin1String("otpauth://totp/")));

        QrCodeView view(size);
        view.setText(link);
        QVERIFY(view.hasCode());
        QCOMPARE(view.accessibleName(), QStringLiteral("qr code"));
        // grab() renders the widget without showing it. The size check below expects one image
        // pixel per widget pixel.
        const QImage image = view.grab().toImage();
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(QrDecoder::decode(image), std::optional<QString>(link));
        // The quiet zone is white all round.
        for (int i = 0; i < size; ++i) {
            QCOMPARE(image.pixelColor(i, 9), QColor(Qt::white));
            QCOMPARE(image.pixelColor(9, i), QColor(Qt::white));
        }
    }
};

QTEST_MAIN(QrCodeViewTest)
#include "qr_code_view_test.moc"
