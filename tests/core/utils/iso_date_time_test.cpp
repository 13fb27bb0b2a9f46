/*
 * Compares IsoDateTime::parse with Qt's own ISO reader on well-formed, malformed and ambiguous
 * texts. No expected values are written down: each row holds just a text, and Qt's answer is
 * computed in the test and brought to the form that parse returns.
 */
#include "core/utils/iso_date_time.h"

#include <QTest>

// The stored forms are read by a shortcut; it must agree with Qt's ISO reader everywhere,
// local times included (in a zone with summer time, across its gap and its overlap).
class IsoDateTimeTest : public QObject
{
    Q_OBJECT

private slots:
    // The zone has to be set before the first local time is worked out. In Berlin 02:30 on
    // 2024-03-31 does not exist, and 02:30 on 2024-10-27 happens twice.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void agreesWithTheGeneralReader_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* text : {"2024-03-01T10:20:30.123Z", "1999-01-01T00:00:00.000Z", "2024-02-29T23:59:59.999Z",
                                 "2023-02-29T10:00:00.000Z", "2024-13-01T10:00:00.000Z", "2024-03-01T24:00:00.000Z",
                                 "0000-01-01T00:00:00.000Z", "2024-03-01T10:20:30.123+02:00", "2024-03-01T10:20:30Z",
                                 "2024-03-01T10:20:30.123", " 2024-03-01T10:20:30.123Z ", "2024-03-01X10:20:30.123Z",
                                 "2023-11-14T22:13:20.000", "2024-03-31T02:30:00.000", "2024-10-27T02:30:00.000",
                                 "2024-02-30T10:00:00.000", "2024-03-01T24:00:00.000", "2024-03-01T10:20:30.12",
                                 "2024-03-01 10:20:30.123"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void agreesWithTheGeneralReader()
    {
        QFETCH(QString, text);
        // Qt gets the trimmed text while parse gets the raw one, so parse has to cope with
        // surrounding spaces itself.
        QDateTime general = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        // A text with an offset is expected back in UTC: 10:20:30.123+02:00 becomes 08:20:30.123Z.
        if (general.isValid() && general.timeSpec() != Qt::LocalTime && general.timeSpec() != Qt::UTC)
            general = general.toUTC();
        const std::optional<QDateTime> parsed = IsoDateTime::parse(text);
        QCOMPARE(parsed.has_value(), general.isValid());
        if (parsed) {
            QCOMPARE(*parsed, general);
            // QDateTime equality compares instants, so a local time and a UTC time can be equal;
            // the time spec needs its own check.
            QCOMPARE(parsed->timeSpec(), general.timeSpec());
            QCOMPARE(IsoDateTime::format(*parsed), IsoDateTime::format(general));
        }
    }
};

QTEST_GUILESS_MAIN(IsoDateTimeTest)
#include "iso_date_time_test.moc"
