#include "core/utils/id_list_json.h"

#include <QTest>

// The stored id list's quick reader against the general one: it takes exactly what write()
// makes and leaves every other text to the general reader.
class IdListJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void writtenFormReadsAsTheGeneralReaderDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("quick"); // taken by the quick reader
        QTest::newRow("empty list") << QByteArray("[]") << true;
        QTest::newRow("ids") << QByteArray("[1,22,333]") << true;
        QTest::newRow("negative and zero") << QByteArray("[-5,0,7]") << true;
        QTest::newRow("18 digits") << QByteArray("[999999999999999999]") << true;
        QTest::newRow("19 digits") << QByteArray("[1234567890123456789]") << false;
        QTest::newRow("spaces") << QByteArray("[1, 2]") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("minus zero") << QByteArray("[-0]") << false;
        QTest::newRow("fraction") << QByteArray("[1.5,2]") << false;
        QTest::newRow("exponent") << QByteArray("[1e3]") << false;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("lone minus") << QByteArray("[-]") << false;
        QTest::newRow("cut short") << QByteArray("[1,2") << false;
        QTest::newRow("not a list") << QByteArray("{}") << false;
        QTest::newRow("text entry") << QByteArray("[1,\"x\"]") << false;
    }
    void writtenFormReadsAsTheGeneralReaderDoes()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, quick);
        const std::optional<QList<qint64>> written = IdListJson::readWritten(text);
        QCOMPARE(written.has_value(), quick);
        if (!written)
            return;
        QCOMPARE(*written, IdListJson::read(QString::fromUtf8(text)));
        QCOMPARE(IdListJson::write(*written).toUtf8(), text);
    }

    // What the general reader makes of texts the quick one leaves to it is unchanged.
    void otherTextsKeepTheirReading()
    {
        QCOMPARE(IdListJson::read(QStringLiteral("[1, 2.7, \"x\", -0]")), (QList<qint64>{1, 2, 0}));
        QCOMPARE(IdListJson::read(QStringLiteral(" [3,4] ")), (QList<qint64>{3, 4}));
        QVERIFY(IdListJson::read(QStringLiteral("[01]")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(IdListJsonTest)
#include "id_list_json_test.moc"
