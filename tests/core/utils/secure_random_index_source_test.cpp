/*
 * Checks how random bytes become an index below n without favouring any value: a draw at or above
 * the largest multiple of n is thrown away and drawn again, as a plain remainder would make low
 * indexes more likely. Scripted bytes make the draws predictable, and their count shows whether a
 * draw was repeated.
 */
#include "core/utils/secure_random_index_source.h"

#include <QTest>

namespace {

// Hands out scripted bytes and counts how many were asked for.
struct ScriptedBytes
{
    QList<int> bytes;
    int taken = 0;

    // The returned function points back to this object and moves its counter, so the object must
    // outlive the source that uses it.
    SecureRandomIndexSource::ByteSource source()
    {
        return [this](int count) {
            QByteArray out;
            for (int i = 0; i < count; ++i)
                out.append(char(bytes.at(taken++)));
            return out;
        };
    }
};

} // namespace

class SecureRandomIndexSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void rejectsValuesAboveLargestMultiple_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<int>("expected");
        // Counts rejected draws too: 240 and 255 are dropped, 25 % 24 gives 1, so three bytes are
        // used.
        QTest::addColumn<int>("bytesTaken");
        // 256 = 10 * 24 + 16: 240..255 are drawn again.
        QTest::newRow("24, two rejected") << 24 << QList<int>{240, 255, 25} << 1 << 3;
        QTest::newRow("24, last kept value") << 24 << QList<int>{239} << 239 % 24 << 1;
        QTest::newRow("256 never rejects") << 256 << QList<int>{255} << 255 << 1;
        // 198 is 3 * 66, the first value to be rejected; 197 is the last one kept and gives 65.
        QTest::newRow("66 rejects 198") << 66 << QList<int>{198, 197} << 197 % 66 << 2;
        // Two bytes, big-endian: 65536 = 218 * 300 + 136, so 65400 and above are drawn again.
        QTest::newRow("300 over two bytes") << 300 << QList<int>{0xFF, 0x78, 0x01, 0x2D} << 1 << 4;
        QTest::newRow("300 just below limit") << 300 << QList<int>{0xFF, 0x77} << 65399 % 300 << 2;
        // With one possible index there is nothing to choose, so the byte source is left alone.
        QTest::newRow("one needs no byte") << 1 << QList<int>{} << 0 << 0;
    }

    void rejectsValuesAboveLargestMultiple()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, bytes);
        QFETCH(int, expected);
        QFETCH(int, bytesTaken);
        ScriptedBytes script{bytes};
        SecureRandomIndexSource source(script.source());
        QCOMPARE(source.nextIndex(n), expected);
        QCOMPARE(script.taken, bytesTaken);
    }

    void failuresThrowInsteadOfFallingBack()
    {
        // A source that returns fewer bytes than asked for must end in an exception, not in an
        // index made from missing data.
        SecureRandomIndexSource shortBytes([](int) { return QByteArray(); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, shortBytes.nextIndex(10));
        // No index lies below 0, so the argument itself is refused.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecureRandomIndexSource::instance().nextIndex(0));
    }
};

QTEST_GUILESS_MAIN(SecureRandomIndexSourceTest)
#include "secure_random_index_source_test.moc"
