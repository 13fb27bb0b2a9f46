/*
 * Checks the arithmetic behind the TOTP countdown, the ring that draws it and the grouping of the
 * code's digits. The functions under test are static and take plain values, so no widget, clock or
 * event loop is involved. Most checks are tables: a slot ending in _data fills the rows, and Qt
 * Test runs the slot of the same name once per row, where QFETCH reads the columns by name. A
 * column's name and type must therefore agree in both slots.
 */
#include "features/records/totp_code_format.h"
#include "features/records/totp_countdown.h"

#include <QTest>

using Kind = TotpRingArc::Kind;

class TotpCountdownTest : public QObject
{
    Q_OBJECT

private slots:
    void periodTable_data()
    {
        QTest::addColumn<int>("storedPeriod");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("counter");
        // 1 700 000 010 000 ms is a multiple of 30 000 and of 10 000.
        const qint64 start = 1700000010000;
        // The counter is the number of whole periods since the epoch, here 1700000010000 / 30000 =
        // 56666667. A fresh period shows 30, not 29 or 0.
        QTest::newRow("first ms of a period") << 30 << start << 30 << 1.0 << start / 30000;
        QTest::newRow("1 ms left") << 30 << start + 29999 << 1 << 1.0 / 30000 << start / 30000;
        // Seconds round up: 30000 - 28999 leaves 1001 ms, which shows as 2, while the fraction
        // keeps the exact milliseconds.
        QTest::newRow("1001 ms left") << 30 << start + 28999 << 2 << 1001.0 / 30000 << start / 30000;
        QTest::newRow("next period") << 30 << start + 30000 << 30 << 1.0 << start / 30000 + 1;
        QTest::newRow("period 0 counts from 30") << 0 << start << 30 << 1.0 << start / 30000;
        // Zero and negative periods both count as 30 s, so 15000 ms into the period leaves 15 s
        // and half the ring.
        QTest::newRow("negative period too") << -5 << start + 15000 << 15 << 0.5 << start / 30000;
        // The casts are needed because a row's values must have the column's exact type, and a
        // bare 0 is an int.
        QTest::newRow("120 s period") << 120 << qint64(0) << 120 << 1.0 << qint64(0);
        // Division must round down here. Plain C++ division gives -1 / 30000 = 0, but this moment
        // is the last millisecond of period -1.
        QTest::newRow("before the epoch") << 30 << qint64(-1) << 1 << 1.0 / 30000 << qint64(-1);
    }
    void periodTable()
    {
        QFETCH(int, storedPeriod);
        QFETCH(qint64, ms);
        QFETCH(int, remaining);
        QFETCH(double, fraction);
        QFETCH(qint64, counter);
        const TotpCountdown c = TotpCountdown::at(storedPeriod, ms);
        QCOMPARE(c.remainingSeconds, remaining);
        // The fraction is a quotient of doubles, so it is compared with a tolerance far below one
        // millisecond's share of a period, about 0.00003.
        QVERIFY(qAbs(c.fraction - fraction) < 1e-12);
        QCOMPARE(c.counter, counter);
        QVERIFY(c.remainingSeconds >= 1);
    }

    void aThreePlaceNumberIsSmaller()
    {
        // The size changes between 99 and 100, where the number gains its third digit.
        QCOMPARE(TotpCountdown::cardNumberPixelSize(120), 9.0);
        QCOMPARE(TotpCountdown::cardNumberPixelSize(100), 9.0);
        QCOMPARE(TotpCountdown::cardNumberPixelSize(99), 11.5);
    }

    void ringAngles_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("sweep");
        QTest::newRow("full") << 1.0 << Kind::fullCircle << -90.0 << 360.0;
        // By plain arithmetic 0.999 would sweep 359.64 degrees; it is expected to snap to a closed
        // circle instead.
        QTest::newRow("0.999 is full") << 0.999 << Kind::fullCircle << -90.0 << 360.0;
        // The sweep is progress times 360 and the start is 270 minus the sweep: 0.75 gives 270 and
        // 0, 0.25 gives 90 and 180.
        QTest::newRow("three quarters") << 0.75 << Kind::arc << 0.0 << 270.0;
        QTest::newRow("half") << 0.5 << Kind::arc << 90.0 << 180.0;
        QTest::newRow("a quarter") << 0.25 << Kind::arc << 180.0 << 90.0;
        // 0.005 would be an arc of 1.8 degrees, which is dropped, with both angles left at zero.
        QTest::newRow("0.005 is the track alone") << 0.005 << Kind::trackOnly << 0.0 << 0.0;
        QTest::newRow("zero") << 0.0 << Kind::trackOnly << 0.0 << 0.0;
    }
    void ringAngles()
    {
        QFETCH(double, progress);
        QFETCH(Kind, kind);
        QFETCH(double, start);
        QFETCH(double, sweep);
        const TotpRingArc ring = TotpRingArc::forProgress(progress);
        QCOMPARE(ring.kind, kind);
        QCOMPARE(ring.startDegrees, start);
        QCOMPARE(ring.sweepDegrees, sweep);
        // Every arc ends at twelve o'clock.
        if (kind == Kind::arc)
            QCOMPARE(ring.startDegrees + ring.sweepDegrees, 270.0);
    }

    void codeForms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("panel");
        QTest::newRow("4") << "1234" << "1234" << "1234";
        // The card splits odd lengths too, with the shorter group first (2 + 3, 3 + 4). The panel
        // splits just 6 and 8 and leaves other lengths whole.
        QTest::newRow("5") << "12345" << "12 345" << "12345";
        QTest::newRow("6") << "123456" << "123 456" << "123 456";
        QTest::newRow("7") << "1234567" << "123 4567" << "1234567";
        QTest::newRow("8") << "12345678" << "1234 5678" << "1234 5678";
        QTest::newRow("dashes") << "------" << "--- ---" << "--- ---";
    }
    void codeForms()
    {
        QFETCH(QString, code);
        QFETCH(QString, card);
        QFETCH(QString, panel);
        QCOMPARE(TotpCodeFormat::forCard(code), card);
        QCOMPARE(TotpCodeFormat::forPanel(code), panel);
    }

    void maskedAndFullscreenForms()
    {
        QCOMPARE(TotpCodeFormat::masked(8), QStringLiteral("********"));
        // A digit count of zero still gives six stars, so the mask is not empty.
        QCOMPARE(TotpCodeFormat::masked(0), QStringLiteral("******"));
        using Halves = QPair<QString, QString>;
        QCOMPARE(TotpCodeFormat::fullscreenHalves(QStringLiteral("123456")), Halves("123", "456"));
        // Seven digits put the longer half first, 4 + 3, the reverse of the card's 3 + 4. An empty
        // code gives three dashes on each side.
        QCOMPARE(TotpCodeFormat::fullscreenHalves(QStringLiteral("1234567")), Halves("1234", "567"));
        QCOMPARE(TotpCodeFormat::fullscreenHalves(QStringLiteral("12345678")), Halves("1234", "5678"));
        QCOMPARE(TotpCodeFormat::fullscreenHalves(QString()), Halves("---", "---"));
    }
};

// No application object is created, so a test added here must not use widgets or timers.
QTEST_APPLESS_MAIN(TotpCountdownTest)
#include "totp_countdown_test.moc"
