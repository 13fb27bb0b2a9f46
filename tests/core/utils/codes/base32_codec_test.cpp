/*
 * Checks Base32Codec in both directions: known vectors with and without padding, a round trip over
 * growing byte strings, and texts that must be refused. Encoding gives unpadded upper case, while
 * decoding also takes padding and lower case and reports failure through an empty optional.
 */
#include "core/utils/codes/base32_codec.h"

#include <QTest>

class Base32CodecTest : public QObject
{
    Q_OBJECT
private slots:
    // RFC 4648 section 10.
    void rfcVectors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("padded");
        QTest::newRow("empty") << QByteArray() << QString();
        // One byte is 8 bits and a symbol carries 5, so two symbols are needed and six signs fill
        // the group of eight.
        QTest::newRow("f") << QByteArray("f") << QStringLiteral("MY======");
        QTest::newRow("fo") << QByteArray("fo") << QStringLiteral("MZXQ====");
        QTest::newRow("foo") << QByteArray("foo") << QStringLiteral("MZXW6===");
        QTest::newRow("foob") << QByteArray("foob") << QStringLiteral("MZXW6YQ=");
        QTest::newRow("fooba") << QByteArray("fooba") << QStringLiteral("MZXW6YTB");
        QTest::newRow("foobar") << QByteArray("foobar") << QStringLiteral("MZXW6YTBOI======");
    }

    void rfcVectors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, padded);
        QString unpadded = padded;
        while (unpadded.endsWith(QLatin1Char('=')))
            unpadded.chop(1);
        QCOMPARE(Base32Codec::encode(bytes), unpadded);
        if (bytes.isEmpty()) {
            // Empty is not symmetric: it encodes to an empty text, but decoding that text is a
            // failure, so the row ends here.
            QVERIFY(!Base32Codec::decode(padded));
            return;
        }
        for (const QString& form : {padded, unpadded, unpadded.toLower()}) {
            const auto decoded = Base32Codec::decode(form);
            QVERIFY2(decoded.has_value(), qPrintable(form));
            QCOMPARE(decoded->toByteArray(), bytes);
        }
    }

    void roundTripOfEveryLength()
    {
        QByteArray bytes;
        for (int i = 0; i < 40; ++i) {
            // The steps of 37 soon pass 127 and wrap at 256, so bytes with the high bit set are
            // covered. Lengths 1 to 40 meet each remainder of the five-byte group.
            bytes.append(static_cast<char>(i * 37 + 11));
            const auto decoded = Base32Codec::decode(Base32Codec::encode(bytes));
            QVERIFY(decoded);
            QCOMPARE(decoded->toByteArray(), bytes);
        }
    }

    void rejectsBadText_data()
    {
        QTest::addColumn<QString>("text");
        // The alphabet is A to Z and 2 to 7, so these four digits are errors and are not read as
        // similar letters.
        QTest::newRow("digit 0") << QStringLiteral("MZXW6YT0");
        QTest::newRow("digit 1") << QStringLiteral("MZXW6YT1");
        QTest::newRow("digit 8") << QStringLiteral("MZXW6YT8");
        QTest::newRow("digit 9") << QStringLiteral("MZXW6YT9");
        // The codec does not skip spaces; a caller that accepts them has to remove them first.
        QTest::newRow("inner space") << QStringLiteral("MZXW 6YTB");
        QTest::newRow("inner padding") << QStringLiteral("MZ=XW6YTB");
        QTest::newRow("only padding") << QStringLiteral("====");
        // Five bits cannot hold a byte.
        QTest::newRow("lone symbol") << QStringLiteral("M");
        // Three symbols carry 15 bits, yet one byte encodes to two symbols and two bytes to four,
        // so no input has this length.
        QTest::newRow("three symbols") << QStringLiteral("MZX");
        QTest::newRow("non-ASCII letter") << QStringLiteral("MZXW6YTÄ");
        // The first letter is U+FF2D, which looks like M but lies outside ASCII.
        QTest::newRow("full-width letter") << QString::fromUtf8("ＭZXW6YTB");
    }

    void rejectsBadText()
    {
        QFETCH(QString, text);
        QVERIFY(!Base32Codec::decode(text));
    }
};

QTEST_GUILESS_MAIN(Base32CodecTest)
#include "base32_codec_test.moc"
