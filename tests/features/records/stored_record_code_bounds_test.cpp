#include "core/utils/codes/totp_code.h"
#include "core/utils/codes/totp_generator.h"
#include "core/utils/codes/totp_period_code_cache.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_digit_boxes.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "features/records/totp_record_card.h"
#include "record_view_test_support.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QTest>

#include <climits>

namespace {
// One secret each: the import keeps one record of a secret.
QString secret(char last)
{
    return QStringLiteral("JBSWY3DPEHPK3PX") + QLatin1Char(last);
}

// What an older version stored from a hand-made "entries" file, or another client sealed:
// lengths and periods no code can have.
QList<TotpRecord> hostileRecords()
{
    return {TestRecordBuilder(0, QStringLiteral("huge digits")).secret(secret('A')).digits(INT_MAX),
            TestRecordBuilder(0, QStringLiteral("99 digits")).secret(secret('B')).digits(99),
            TestRecordBuilder(0, QStringLiteral("negative digits")).secret(secret('C')).digits(-6),
            TestRecordBuilder(0, QStringLiteral("huge digits, no secret")).digits(INT_MAX).password(QStringLiteral("pw")),
            TestRecordBuilder(0, QStringLiteral("period 0")).secret(secret('D')).period(0),
            TestRecordBuilder(0, QStringLiteral("period -30")).secret(secret('E')).period(-30),
            TestRecordBuilder(0, QStringLiteral("huge period")).secret(secret('F')).digits(INT_MAX).period(INT_MAX)};
}

// Dashes when no code can be made; never longer than the longest code.
void checkCode(const TotpRecord& record, const QString& code)
{
    QVERIFY2(code.size() <= TotpGenerator::maxLength, qPrintable(record.name()));
    const bool computable = record.secret() && record.digits() >= 1 && record.digits() <= TotpGenerator::maxLength
        && record.period() >= 1;
    if (!computable) {
        const QString dashes(std::clamp(record.digits(), 0, TotpGenerator::maxLength), QLatin1Char('-'));
        QVERIFY2(code == dashes, qPrintable(record.name() + QStringLiteral(": ") + code));
    }
}
} // namespace

class StoredRecordCodeBoundsTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows stored before the importers bounded the code's length and period open through the
    // session at every start, and every view that shows or hands out their code stays within
    // what a code can be: no view asks for a text of two billion dashes.
    void rowsStoredWithAnyLengthOrPeriodOpen()
    {
        SessionTestFixture fixture;
        const QList<TotpRecord> written = hostileRecords();
        {
            auto session = fixture.bootstrap();
            QCOMPARE(waitForTask(session->importBackupRecords(written, true)), written.size());
        }
        fixture.restart();
        auto session = fixture.bootstrap();
        const QList<TotpRecord> stored = session->records();
        QCOMPARE(stored.size(), written.size());
        // The store kept what it was given: these are such rows, read back at a start.
        for (const TotpRecord& record : stored) {
            const auto source = std::find_if(written.cbegin(), written.cend(),
                                             [&](const TotpRecord& w) { return w.name() == record.name(); });
            QVERIFY(source != written.cend());
            QCOMPARE(record.digits(), source->digits());
            QCOMPARE(record.period(), source->period());
        }

        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        h.clip->host = FakeClipboard::Host::accepts;
        for (const TotpRecord& record : stored) {
            checkCode(record, generateTotpCode(record));
            TotpPeriodCodeCache cache;
            checkCode(record, cache.resolve(record, QDateTime::currentDateTimeUtc()));

            // The card as the home list shows it, masked, then revealed by a click.
            auto* card = new TotpRecordCard(record, &h.ticker, h.clipboard(), {}, {.isExpanded = true}, {});
            screen.host()->setContent(card);
            QCoreApplication::processEvents();
            if (auto* strip = card->findChild<TotpCodeStrip*>(QStringLiteral("totp_code_box"))) {
                QVERIFY(strip->shownCode().size() <= TotpGenerator::maxLength);
                // Masked or not (the session's setting), a click shows or copies the code.
                QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, strip->height() / 2));
                QVERIFY(strip->shownCode().size() <= TotpGenerator::maxLength + 1);
                checkCode(record, strip->currentCode());
                h.tickAt(1'700'000'040'000);
                checkCode(record, strip->currentCode());
                QVERIFY(strip->countdown().remainingSeconds >= 1);
            } else {
                QVERIFY2(!record.secret(), qPrintable(record.name()));
            }

            // Full screen.
            TotpFullscreenDialog::show(screen.host(), h.clipboard(), record);
            QTRY_VERIFY(screen.host()->hasLayers());
            auto* boxes = screen.host()->topLayer()->findChild<TotpDigitBoxes*>();
            QVERIFY(boxes);
            QVERIFY(boxes->code().size() <= TotpGenerator::maxLength);
            screen.host()->closeAll();
            QTRY_VERIFY(!screen.host()->hasLayers());
        }
    }
};

QTEST_MAIN(StoredRecordCodeBoundsTest)
#include "stored_record_code_bounds_test.moc"
