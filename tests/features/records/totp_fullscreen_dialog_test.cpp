/*
 * Exercises the fullscreen code dialog in its two modes, one showing the running code and one
 * showing a QR code. Time and the clipboard are replaced for each test: init() installs a clock
 * that reads the member now, a short copied span and a fake clipboard, and cleanup() puts them
 * back. The helper open() shows a dialog and returns it once the host has a layer, and tickAt()
 * moves the clock and makes the dialog read it. Tests then look at labels, digit boxes and buttons
 * by type or object name.
 */
#include "core/services/platform/totp_clock_ticker.h"
#include "features/records/totp_digit_boxes.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_clipboard.h"
#include "support/qr_decoder.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/qr_code_view.h"
#include "widgets/tap_area.h"

#include <QLabel>
#include <QTest>

namespace {
const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
// A multiple of 30000, so offsets from it equal the time used up in a 30 s period.
const qint64 periodStart = 1'700'000'010'000;
} // namespace

class TotpFullscreenDialogTest : public QObject
{
    Q_OBJECT

    QDateTime now;
    std::shared_ptr<FakeClipboard> clip;

    // Both kinds of show put a TotpFullscreenDialog on the host, so one return type serves for
    // either mode.
    TotpFullscreenDialog* open(ScreenTestFixture& screen, const TotpRecord& record, bool qr)
    {
        if (qr)
            TotpQrDialog::show(screen.host(), clip->service(), record);
        else
            TotpFullscreenDialog::show(screen.host(), clip->service(), record);
        // On failure QTRY_VERIFY runs a bare return, which does not compile in a function that
        // returns a pointer. The lambda gives it a void function to return from.
        [&] { QTRY_VERIFY(screen.host()->hasLayers()); }();
        return screen.host()->topLayer()->findChild<TotpFullscreenDialog*>();
    }

    // Changing now alone reaches no label. Restarting the ticker makes the dialog read the clock,
    // and callers check the texts right after this without waiting.
    void tickAt(TotpFullscreenDialog* dialog, qint64 ms)
    {
        now = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        dialog->clockTicker()->stop();
        dialog->clockTicker()->start();
    }

private slots:
    void init()
    {
        now = QDateTime::fromMSecsSinceEpoch(periodStart, Qt::UTC);
        // The lambda reads the member at each call, so a later change of now is seen without
        // installing the clock again.
        TotpFullscreenDialog::clockForTesting() = [this] { return now; };
        // 300 ms keeps the wait for the mark to run out short, yet leaves time to check the copied
        // look first.
        TotpFullscreenDialog::copiedDurationMs() = 300;
        clip = FakeClipboard::install();
        clip->host = FakeClipboard::Host::accepts;
    }
    // Qt Test calls this after a failed test as well. The clock must be cleared because its lambda
    // points to this test object.
    void cleanup()
    {
        TotpFullscreenDialog::clockForTesting() = {};
        TotpFullscreenDialog::copiedDurationMs() = 2000;
        FakeClipboard::uninstall();
    }

    void qrModeNeverStartsItsClock()
    {
        ScreenTestFixture screen(QSize(960, 680));
        auto* dialog = open(screen, TestRecordBuilder(1, QStringLiteral("a")).secret(secret), true);
        QVERIFY(dialog->isQrMode());
        QVERIFY(!dialog->clockTicker()->isStarted());
        QVERIFY(!dialog->findChild<TotpDigitBoxes*>());
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("fullscreen_copy_button")));
        QVERIFY(dialog->findChild<QrCodeView*>(QStringLiteral("fullscreen_qr_code")));
        dialog->findChild<QAbstractButton*>(QStringLiteral("fullscreen_qr_close"))->click();
        QTRY_VERIFY(!screen.host()->hasLayers());
    }

    void statusTurnsAtFiveSeconds()
    {
        ScreenTestFixture screen(QSize(440, 760));
        // A stored period of 0 counts as 30 s, which gives "6s / 30s" below, while the header
        // still shows the stored 0.
        auto* dialog = open(screen, TestRecordBuilder(1, QStringLiteral("a")).secret(secret).period(0), false);
        QVERIFY(dialog->clockTicker()->isStarted());
        auto* seconds = dialog->findChild<QLabel*>(QStringLiteral("fullscreen_seconds"));
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("fullscreen_status"));
        tickAt(dialog, periodStart + 24'000);
        QCOMPARE(seconds->text(), QStringLiteral("6s / 30s"));
        QCOMPARE(status->text(), QStringLiteral("Code valid"));
        // One second later the limit is reached: 30 - 25 = 5 already counts as expiring.
        tickAt(dialog, periodStart + 25'000);
        QCOMPARE(seconds->text(), QStringLiteral("5s / 30s"));
        QCOMPARE(status->text(), QStringLiteral("Expiring soon"));
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0xEF, 0x44, 0x44));
        // The header's tag keeps the stored period.
        QStringList tags;
        for (auto* tag : dialog->findChildren<QLabel*>(QStringLiteral("fullscreen_spec_tag")))
            tags << tag->text();
        QCOMPARE(tags, (QStringList{"SHA-1", "6 digits", "0s period"}));
    }

    void digitsSplitInHalves_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("secretText");
        QTest::addColumn<QString>("first");
        QTest::newRow("6: three and three") << 6 << secret << "3";
        QTest::newRow("7: four and three") << 7 << secret << "4";
        QTest::newRow("8: four and four") << 8 << secret << "4";
        // An undecodable secret still fills the boxes, with one dash per digit, so the halves are
        // 3 and 3 as for a real code.
        QTest::newRow("invalid secret: dashes") << 6 << "!!" << "3";
    }
    void digitsSplitInHalves()
    {
        QFETCH(int, digits);
        QFETCH(QString, secretText);
        QFETCH(QString, first);
        ScreenTestFixture screen(QSize(440, 760));
        auto* dialog = open(screen, TestRecordBuilder(1, QStringLiteral("a")).secret(secretText).digits(digits), false);
        auto* boxes = dialog->findChild<TotpDigitBoxes*>();
        QCOMPARE(boxes->code().size(), digits);
        // The expected half length is stored as text, so it is converted here; seven digits give
        // 4, the longer half first.
        QCOMPARE(boxes->firstHalfLength(), first.toInt());
        if (secretText == QLatin1String("!!"))
            QCOMPARE(dialog->shownCode(), QStringLiteral("------"));
    }

    // A copy turns everything green for the copied span; a write that did not land does not.
    void copyMarksOnlyWhenItLanded()
    {
        ScreenTestFixture screen(QSize(440, 760));
        auto* dialog = open(screen, TestRecordBuilder(1, QStringLiteral("a")).secret(secret), false);
        auto* copy = dialog->findChild<AppButton*>(QStringLiteral("fullscreen_copy_button"));
        copy->click();
        QTRY_VERIFY(dialog->isCopied());
        // The test clock stands still at the start of a period, so the code cannot change between
        // the copy and this comparison.
        QCOMPARE(clip->hostWrites, QStringList{dialog->shownCode()});
        QCOMPARE(copy->variant(), AppButton::Variant::Success);
        QCOMPARE(copy->label(), QStringLiteral("Copied"));
        QVERIFY(dialog->findChild<TotpDigitBoxes*>()->isCopied());
        // Polls in real time until the 300 ms set in init() have passed and the button has its
        // first label back.
        QTRY_VERIFY(!dialog->isCopied());
        QCOMPARE(copy->label(), QStringLiteral("Copy Code"));

        clip->host = FakeClipboard::Host::refuses;
        // With the host refusing and the system clipboard closed, the copy has nowhere to land. It
        // is started from the code area this time, to cover the second way to copy.
        clip->systemWritable = false;
        dialog->findChild<TapArea*>(QStringLiteral("fullscreen_code_area"))->click();
        // Runs pending events so that a wrongly set mark would show before its absence is checked.
        EventLoopDrain::run();
        QVERIFY(!dialog->isCopied());
        QCOMPARE(copy->variant(), AppButton::Variant::Primary);
    }

    // In landscape the QR card stands beside the code; turning the window adds or drops it.
    void landscapeAddsTheQrSideCard()
    {
        ScreenTestFixture screen(QSize(440, 760));
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("李雷")).issuer(QStringLiteral("银行")).secret(secret);
        auto* dialog = open(screen, record, false);
        auto* side = dialog->findChild<QrCodeView*>(QStringLiteral("fullscreen_side_qr_code"));
        // In portrait the card may be missing or merely hidden; the test accepts both.
        QVERIFY(!side || !side->isVisible());
        screen.resize(QSize(960, 680));
        // Looked up again because the first pointer may be null if the card is created by the
        // resize.
        side = dialog->findChild<QrCodeView*>(QStringLiteral("fullscreen_side_qr_code"));
        QTRY_VERIFY(side && side->isVisible());
        // Decoding the painted widget checks what a scanner would read. The record's non-ASCII
        // names also show that the link's encoding survives, and a failed decode gives an empty
        // optional, which cannot match.
        QCOMPARE(QrDecoder::decode(side->grab().toImage()), std::optional<QString>(record.otpauthUrl()));
    }
};

QTEST_MAIN(TotpFullscreenDialogTest)
#include "totp_fullscreen_dialog_test.moc"
