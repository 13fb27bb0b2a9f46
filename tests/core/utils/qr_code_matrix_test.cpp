#include "core/utils/qr_code_matrix.h"
#include "support/qr_decoder.h"

#include <QTest>

class QrCodeMatrixTest : public QObject
{
    Q_OBJECT

private slots:
    // Byte-mode capacities at level L from the QR code standard: 17 bytes in version 1,
    // 32 in version 2, 53 in version 3.
    void takesTheSmallestVersionAtLevelL_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("version");
        QTest::newRow("1 byte") << 1 << 1;
        QTest::newRow("17 bytes") << 17 << 1;
        QTest::newRow("18 bytes") << 18 << 2;
        QTest::newRow("32 bytes") << 32 << 2;
        QTest::newRow("33 bytes") << 33 << 3;
    }
    void takesTheSmallestVersionAtLevelL()
    {
        QFETCH(int, bytes);
        QFETCH(int, version);
        // Upper-case letters and digits only: a mode optimiser would pick alphanumeric mode
        // and squeeze more in, so this also shows the whole text stays in 8-bit mode.
        const auto matrix = QrCodeMatrix::encode(QString(bytes, QLatin1Char('A')));
        QVERIFY(matrix);
        QCOMPARE(matrix->version(), version);
        QCOMPARE(matrix->width(), 17 + 4 * version);
    }

    void keepsLetterCaseAndUtf8()
    {
        const QString text = QStringLiteral("otpauth://totp/Ab:cD?secret=JBSWY3dpEHPK3PXP&x=密钥");
        const auto matrix = QrCodeMatrix::encode(text);
        QVERIFY(matrix);
        const QImage image = matrix->render(400, 20, Qt::black, Qt::white);
        QCOMPARE(QrDecoder::decode(image), std::optional<QString>(text));
    }

    void modulesMeetWithoutGapsAndFillTheExtent()
    {
        const auto matrix = QrCodeMatrix::encode(QStringLiteral("otpauth://totp/x?secret=AAAA"));
        QVERIFY(matrix);
        const int n = matrix->width();
        const int extent = 170; // 190 less two quiet zones: not a multiple of n
        QVERIFY(extent % n != 0);
        QCOMPARE(QrCodeMatrix::moduleEdge(0, n, extent), 0);
        QCOMPARE(QrCodeMatrix::moduleEdge(n, n, extent), extent);
        for (int i = 0; i < n; ++i)
            QVERIFY(QrCodeMatrix::moduleEdge(i + 1, n, extent) > QrCodeMatrix::moduleEdge(i, n, extent));
        // A dark row of the finder pattern is one unbroken run of dark pixels.
        const QImage image = matrix->render(190, 10, Qt::black, Qt::white);
        const int y = 10 + QrCodeMatrix::moduleEdge(0, n, extent);
        const int right = 10 + QrCodeMatrix::moduleEdge(7, n, extent);
        for (int x = 10; x < right; ++x)
            QCOMPARE(image.pixelColor(x, y), QColor(Qt::black));
        QCOMPARE(image.pixelColor(9, y), QColor(Qt::white));
        QCOMPARE(image.pixelColor(right, y + 1), QColor(Qt::white));
    }

    void anEmptyTextHasNoCode()
    {
        QVERIFY(!QrCodeMatrix::encode(QString()));
    }
};

QTEST_MAIN(QrCodeMatrixTest)
#include "qr_code_matrix_test.moc"
