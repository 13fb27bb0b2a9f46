/*
 * Tests a record card through its widgets: what it shows collapsed and expanded, how it masks
 * codes and passwords, what reaches the clipboard and what is repainted as time passes. Cases put
 * a card into the fixture's host with show(), find its parts by object name and act on them with
 * clicks or direct calls. Time comes from the harness: tickAt() drives the code and the ring,
 * timers.advance() the delays behind marks and re-masking. Results that arrive through the event
 * loop are awaited with the QTRY macros, and several checks that nothing happened drain the loop
 * first.
 */
#include "features/records/record_field_row.h"
#include "features/records/record_notes_box.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_record_card.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "record_view_test_support.h"
#include "support/event_loop_drain.h"
#include "widgets/app_colors.h"
#include "widgets/elided_label.h"
#include "widgets/tap_area.h"

#include <QPaintEvent>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Shared by the cases that need a working code; the "invalid secret" row passes "!!!!" instead to
// get dashes.
const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Fills each optional part, so an expanded card built from it has every row that
// expandedBodyOnlyWhenExpanded() looks for. Other cases depend on the values too: "intranet" is an
// address the card copies instead of opening, and the password, account and notes are compared as
// literal text.
TotpRecord fullRecord(int digits = 6)
{
    return TestRecordBuilder(7, QStringLiteral("alice@example.com"))
        .issuer(QStringLiteral("GitHub"))
        .secret(secret)
        .digits(digits)
        .password(QStringLiteral("hunter2"))
        .website(QStringLiteral("intranet"))
        .notes(QStringLiteral("Recovery codes are in the safe."))
        .folder(QStringLiteral("Work"))
        .passkey(QStringLiteral("pk1"), QStringLiteral("github.com"));
}
} // namespace

// Names the windows shown while it watches (all but the test's own host window).
class WindowShowRecorder : public QObject
{
public:
    // A window without an object name adds an empty string, which still makes the list non-empty
    // and so still fails the check.
    QStringList shown;

protected:
    // Excludes no window by itself, so the host must already be shown when the filter is
    // installed. Installed on the application, it also sees events of objects that are not
    // widgets, which is why isWidgetType() has to come before the cast.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            shown << watched->objectName();
        // Returning true would swallow the event, and the watched widgets would miss their own
        // Show handling.
        return false;
    }
};

// Each case builds its own fixture and harness, so clipboard contents, fake time and view state do
// not carry over from one case or data row to the next.
class TotpRecordCardTest : public QObject
{
    Q_OBJECT

    RecordCallbacks noCallbacks;

    // Builds the card on the harness's ticker and clipboard and makes it the host's content. The
    // pointer it returns is for calls and checks; callers do not delete it.
    static TotpRecordCard* show(ScreenTestFixture& screen, RecordViewHarness& h, const TotpRecord& record,
                                TotpRecordCard::Options options)
    {
        auto* card = new TotpRecordCard(record, &h.ticker, h.clipboard(), {}, options, {});
        screen.host()->setContent(card);
        // Lets queued layout and show events run, so callers can read geometry, grab the card or
        // click at a position straight away.
        QCoreApplication::processEvents();
        return card;
    }

private slots:
    void subtitleAndAccount_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("account under the title") << "GitHub" << "alice" << false << "alice";
        // The account counts as a repeat of the title once blanks are trimmed and case is ignored:
        // "  github " against "GitHub" leaves an empty subtitle.
        QTest::newRow("same as title but case and blanks") << "GitHub" << "  github " << false << "";
        // The expanded one-pane body has an account row of its own (totp_account_box), so the
        // subtitle would say the same thing twice.
        QTest::newRow("expanded one-pane card has none") << "GitHub" << "alice" << true << "";
    }
    void subtitleAndAccount()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        QFETCH(bool, expanded);
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, TestRecordBuilder(1, name).issuer(issuer).secret(secret),
                          {.isExpanded = expanded});
        QTEST(card->subtitle(), "subtitle");
    }

    // A card is built for a list that shows it inside its viewport: no part of it may appear
    // as a window of its own on the way (on X each such window is created, mapped and
    // destroyed again, for every card a search brings into view).
    void buildingShowsNoWindowOfItsOwn_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("masterDetail");
        QTest::addColumn<bool>("hideMore");
        QTest::newRow("collapsed") << false << false << false;
        QTest::newRow("expanded in one pane") << true << false << false;
        QTest::newRow("selected in two panes") << true << true << false;
        QTest::newRow("without the more button") << false << false << true;
    }
    void buildingShowsNoWindowOfItsOwn()
    {
        QFETCH(bool, expanded);
        QFETCH(bool, masterDetail);
        QFETCH(bool, hideMore);
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        WindowShowRecorder windows;
        // Installed after the fixture but before the card exists, so the card's construction, its
        // move into the host and both toggles below are all watched.
        qApp->installEventFilter(&windows);
        auto* card = show(screen, h, fullRecord(),
                          {.isExpanded = expanded, .masterDetail = masterDetail, .hideMoreButton = hideMore});
        // Goes to the opposite state and back, so every row both builds and removes the body where
        // the mode has one: the collapsed row runs false, true, false and the expanded one true,
        // false, true.
        card->setExpanded(!expanded);
        card->setExpanded(expanded);
        qApp->removeEventFilter(&windows);
        QVERIFY2(windows.shown.isEmpty(), qPrintable(windows.shown.join(QStringLiteral(", "))));
        // Guards against an empty list that only means the card was never shown at all.
        QVERIFY(card->isVisible());
    }

    // The body exists only while expanded in the one-pane list; collapsing masks at once.
    void expandedBodyOnlyWhenExpanded()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, fullRecord(), {.isExpanded = false});
        QVERIFY(!card->hasExpandedBody());
        QVERIFY(!screen.findByName(QStringLiteral("totp_code_box")));
        card->setExpanded(true);
        QVERIFY(card->hasExpandedBody());
        for (const char* name : {"totp_expanded_folder_strip", "totp_account_box", "totp_password_box", "totp_code_box",
                                 "totp_url_box", "passkey_section_card", "totp_notes_box"})
            QVERIFY2(screen.findByName(QString::fromLatin1(name)), name);

        auto* password = screen.findByName<RecordFieldRow>(QStringLiteral("totp_password_box"));
        auto* value = screen.findByName<ElidedLabel>(QStringLiteral("totp_password_text"));
        // Six asterisks stand for the seven characters of "hunter2": the mask does not give away
        // the password's length.
        QCOMPARE(value->fullText(), QStringLiteral("******"));
        password->tapArea()->click();
        QCOMPARE(value->fullText(), QStringLiteral("hunter2"));
        // Collapsing takes the body's widgets away, so the password and value pointers must not be
        // used after this. That is why the label is looked up again once the card is expanded.
        card->setExpanded(false);
        QVERIFY(!card->hasExpandedBody());
        QVERIFY(!card->viewState()->isPasswordRevealed());
        card->setExpanded(true);
        QCOMPARE(screen.findByName<ElidedLabel>(QStringLiteral("totp_password_text"))->fullText(),
                 QStringLiteral("******"));

        auto* master = new TotpRecordCard(fullRecord(), &h.ticker, h.clipboard(), {},
                                          {.isExpanded = true, .masterDetail = true}, {});
        screen.host()->setContent(master);
        // In two panes "expanded" only means selected: the card is marked but gets no body, even
        // with the same record and isExpanded set.
        QVERIFY(!master->hasExpandedBody());
    }

    // The selected card (Down from the search, a tap) is marked by a tinted fill and an accent
    // bar at its leading edge, never by an accent ring: the search field that keeps the keys
    // wears the one ring, so the two never look alike.
    void selectionIsMarkedUnlikeTheFocusRing_data()
    {
        QTest::addColumn<bool>("masterDetail");
        QTest::addColumn<bool>("selected");
        // Being selected, not the pane mode, decides the marking: both selected rows expect the
        // bar and the tinted fill, and the third expects neither.
        QTest::newRow("two panes, selected") << true << true;
        QTest::newRow("one pane, expanded") << false << true;
        QTest::newRow("not selected") << true << false;
    }
    void selectionIsMarkedUnlikeTheFocusRing()
    {
        QFETCH(bool, masterDetail);
        QFETCH(bool, selected);
        ScreenTestFixture screen(masterDetail ? QSize(960, 680) : QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, fullRecord(), {.isExpanded = selected, .masterDetail = masterDetail});
        // The positions below are card coordinates used as image pixels, which matches at a device
        // pixel ratio of 1.
        const QImage image = card->grab().toImage();
        const QColor accent = AppColors::of(card, AppColorRole::Accent);
        const auto isAccent = [&accent](const QColor& c) {
            // Adds up the differences of the three channels, so slightly blended pixels still
            // count as accent: 19 off in each gives 57 and matches, 20 off in each gives 60 and
            // does not.
            return qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 60;
        };
        // The outline along the top and the bottom (the card's margin is 6 above and below).
        for (const int y : {5, 6, 7, 8, image.height() - 9, image.height() - 8, image.height() - 7, image.height() - 6})
            QVERIFY2(!isAccent(image.pixelColor(image.width() / 2, y)), qPrintable(QStringLiteral("outline at %1").arg(y)));
        // The bar, inside the leading edge (the frame starts 16 in), beside the header.
        const int headerMiddle = screen.findByName(QStringLiteral("totp_card_header"))->geometry().center().y();
        // Column 22 lies 6 pixels inside the frame. Comparing with "selected" checks both
        // directions: the bar is there when selected and absent when not.
        QCOMPARE(isAccent(image.pixelColor(16 + 6, headerMiddle)), selected);
        const QColor fill = AppColors::of(card, selected ? AppColorRole::RecordCardSelected : AppColorRole::RecordCard);
        // Row 12 lies below the outline rows tested above (5 to 8), so it shows plain fill. The
        // match is exact here, without the tolerance used for the accent.
        QCOMPARE(image.pixelColor(image.width() / 2, 12).rgb(), fill.rgb());
    }

    // A password of blanks only counts as none, and without a secret there is no code strip. The
    // account row is checked first to prove that the body was built, since otherwise the two
    // missing rows would mean nothing.
    void noBlankPasswordRowAndNoStripWithoutSecret()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        show(screen, h, TestRecordBuilder(2, QStringLiteral("bob")).password(QStringLiteral("   ")),
             {.isExpanded = true});
        QVERIFY(screen.findByName(QStringLiteral("totp_account_box")));
        QVERIFY(!screen.findByName(QStringLiteral("totp_password_box")));
        QVERIFY(!screen.findByName(QStringLiteral("totp_code_box")));
    }

    // Masked: one asterisk per digit (six for 0); revealed: the split code; the copy never
    // holds the space; an invalid secret shows and copies dashes.
    void codeStripShowsAndCopies_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("secretText");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QString>("spacePosition");
        // spacePosition is the number of characters before the space, half the digits rounded
        // down: 6 splits as 3+3, 8 as 4+4 and 7 as 3+4. An empty value skips the check of the
        // split.
        QTest::newRow("6 digits") << 6 << secret << "******" << "3";
        QTest::newRow("8 digits") << 8 << secret << "********" << "4";
        QTest::newRow("7 digits") << 7 << secret << "*******" << "3";
        QTest::newRow("digits 0") << 0 << secret << "******" << "";
        QTest::newRow("invalid secret") << 6 << "!!!!" << "******" << "3";
    }
    void codeStripShowsAndCopies()
    {
        QFETCH(int, digits);
        QFETCH(QString, secretText);
        QFETCH(QString, masked);
        QFETCH(QString, spacePosition);
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        h.clip->host = FakeClipboard::Host::accepts;
        auto* card = show(screen, h, TestRecordBuilder(3, QStringLiteral("c")).secret(secretText).digits(digits),
                          {.isExpanded = true});
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        QCOMPARE(strip->shownCode(), masked);
        // The key changes with what is on show: "masked" while hidden, the code itself once
        // revealed.
        QCOMPARE(strip->codeKey(), QStringLiteral("masked"));
        // A real mouse click near the strip's left end, halfway down, reveals the code; copying
        // goes through the copy button further below.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, strip->height() / 2));
        QVERIFY(card->viewState()->isRevealed());
        const QString code = strip->currentCode();
        QCOMPARE(strip->codeKey(), code);
        if (secretText == QLatin1String("!!!!"))
            QCOMPARE(code, QStringLiteral("------"));
        // With a position of 3, a code "123456" has to be shown as "123 456", and the dashes of an
        // invalid secret as "--- ---".
        if (!spacePosition.isEmpty())
            QCOMPARE(strip->shownCode(), code.left(spacePosition.toInt()) + QLatin1Char(' ') + code.mid(spacePosition.toInt()));
        strip->copyButton()->click();
        if (code.isEmpty()) {
            // Nothing to copy: no write, no mark.
            EventLoopDrain::run();
            // The loop was drained just before, so a write or a mark that was merely late would
            // have shown up by now.
            QVERIFY(h.clip->hostWrites.isEmpty());
            QVERIFY(!strip->copyButton()->isCopied());
            return;
        }
        // The write completes through the event loop. Comparing the whole list also proves that
        // there was exactly one write and that it held the code without the space.
        QTRY_COMPARE(h.clip->hostWrites, QStringList{code});
        QTRY_VERIFY(strip->copyButton()->isCopied());
        // The record has no issuer, so the toast uses its account name, "c".
        QCOMPARE(RecordViewHarness::toastText(), QStringLiteral("c code copied"));
    }

    void countdownFollowsTheClock_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<double>("numberSize");
        // 1'700'000'010 s is 56'666'667 times 30, so a 30-second period begins exactly here.
        const qint64 start = 1'700'000'010'000; // a multiple of 30 s and of 100 s... of 10 s
        QTest::newRow("first ms: P") << 30 << start << 30 << 11.5;
        // Seconds left are rounded up: 29'999 ms into the period 1 ms remains and the strip shows
        // 1, so 0 is not reached before the next period.
        QTest::newRow("1 ms left: 1") << 30 << start + 29'999 << 1 << 11.5;
        QTest::newRow("period 0 counts from 30") << 0 << start << 30 << 11.5;
        QTest::newRow("100 s and more small") << 200 << qint64(0) << 200 << 9.0;
        // 101 s into a 200-second period leaves 99, two digits, which brings the normal size back;
        // the row above has three digits and the smaller one.
        QTest::newRow("below 100 normal") << 200 << qint64(101'000) << 99 << 11.5;
    }
    void countdownFollowsTheClock()
    {
        QFETCH(int, period);
        QFETCH(qint64, ms);
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        show(screen, h, TestRecordBuilder(9, QStringLiteral("c")).secret(secret).period(period),
             {.isExpanded = true});
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        h.tickAt(ms);
        QTEST(strip->countdown().remainingSeconds, "remaining");
        QTEST(strip->numberPixelSize(), "numberSize");
        // The ring's key joins the record's id, 9, with the period counter, so it changes whenever
        // a new period begins.
        QCOMPARE(strip->ringKey(), QStringLiteral("circle_progress_9_") + QString::number(strip->countdown().counter));
    }

    // The ring follows the clock; a new period starts full at once, never sweeping backwards.
    void ringFollowsTheClockAndRestartsFull()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        show(screen, h, TestRecordBuilder(9, QStringLiteral("c")).secret(secret), {.isExpanded = true});
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        const qint64 start = 1'700'000'010'000;
        h.tickAt(start + 15'000);
        // Half of the 30 seconds are gone. The ring is given time to arrive at this value, unlike
        // the restart below.
        QTRY_COMPARE(strip->ringProgress(), 0.5);
        h.tickAt(start + 30'000);
        // Compared without waiting: a ring that swept back up from its old value would not yet be
        // at 1.0 here.
        QCOMPARE(strip->ringProgress(), 1.0);
    }

    // A tick repaints the ring's box alone, and only when the second has changed (the ring
    // steps with the seconds); the code line is repainted when the code changes.
    void aTickRepaintsTheRingAloneWhenTheSecondChanges()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        show(screen, h, TestRecordBuilder(9, QStringLiteral("c")).secret(secret), {.isExpanded = true});
        screen.host()->window()->activateWindow();
        // Activating a window can cause repaints of its own, so that has to be over before the log
        // starts counting.
        QVERIFY(QTest::qWaitForWindowActive(screen.host()->window()));
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        // Starting 15 s into the period leaves room for the two-second steps below without
        // reaching a new period, which would repaint the whole strip.
        const qint64 start = 1'700'000'010'000 + 15'000;
        h.tickAt(start);
        // Flushes the paint caused by the first tick, which would otherwise become the first
        // logged entry.
        EventLoopDrain::run();

        // Logs the bounding rectangle of each paint event the strip receives and lets the event
        // through, so the strip still paints as usual.
        struct PaintLog : QObject
        {
            QList<QRect> rects;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    rects << static_cast<QPaintEvent*>(event)->rect();
                return false;
            }
        } log;
        strip->installEventFilter(&log);
        h.tickAt(start + 300);
        EventLoopDrain::run();
        QCOMPARE(log.rects.size(), 0);
        // At 999 ms, 14.001 s remain, which still rounds up to 15 as at the start. At 1'005 ms,
        // 13.995 s remain, the number becomes 14 and the first repaint is due.
        h.tickAt(start + 999);
        QTest::qWait(30);
        QCOMPARE(log.rects.size(), 0);
        h.tickAt(start + 1'005);
        QTRY_COMPARE(log.rects.size(), 1);
        h.tickAt(start + 2'005);
        QTRY_COMPARE(log.rects.size(), 2);
        // A paint that also took in the code line would reach outside the ring's box and fail
        // here.
        for (const QRect& rect : std::as_const(log.rects))
            QVERIFY(strip->ringRect().contains(rect));
        QCOMPARE(strip->ringProgress(), strip->countdown().fraction);
        // The next period brings a new code: the whole strip.
        h.tickAt(1'700'000'010'000 + 30'000);
        // The code was never revealed in this case, so the new period repaints the whole strip
        // even while it is masked.
        QTRY_COMPARE(log.rects.size(), 3);
        QCOMPARE(log.rects.last(), strip->rect());
        strip->removeEventFilter(&log);
    }

    // Reveal, mask, reveal: masked again one re-mask span after the last reveal.
    void revealMasksAgainAfterTheLastReveal()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, fullRecord(), {.isExpanded = true});
        RecordViewState* state = card->viewState();
        state->toggleReveal();
        h.timers.advance(250ms);
        state->toggleReveal();
        QVERIFY(!state->isRevealed());
        // Masking by hand must also cancel the pending timer; left running, it would cut the next
        // reveal short.
        QVERIFY(!state->isRevealTimerActive());
        state->toggleReveal();
        // Now 500 ms after the first reveal but only 250 ms after the second. A timer left over
        // from the first would have fired by now.
        h.timers.advance(250ms);
        QVERIFY2(state->isRevealed(), "the first reveal's timer must not mask the second");
        // 400 ms after the second reveal the code is masked again, so the span lies above 250 ms
        // and at most at 400 ms.
        h.timers.advance(150ms);
        QVERIFY(!state->isRevealed());
    }

    void secondCopyExtendsTheMark()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        show(screen, h, fullRecord(), {.isExpanded = true});
        auto* copy = screen.findByName<CopyMarkButton>(QStringLiteral("copy_account_button"));
        copy->click();
        // The mark appears only after the write has landed, so it has to be awaited before fake
        // time moves on.
        QTRY_VERIFY(copy->isCopied());
        QCOMPARE(h.clip->text, QStringLiteral("alice@example.com"));
        h.timers.advance(200ms);
        copy->click();
        // 400 ms after the first copy and 200 ms after the second. The check 100 ms later finds
        // the mark gone, so it lasts more than 200 and at most 300 ms, and the first copy alone
        // could not have kept it this long.
        h.timers.advance(200ms);
        QVERIFY2(copy->isCopied(), "the second copy restarts the mark");
        h.timers.advance(100ms);
        QVERIFY(!copy->isCopied());
    }

    // Neither the row nor its copy button marks or toasts when the write did not land.
    void failedWriteLeavesNoMarkOrToast()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        // The refusing host and the unwritable system clipboard together make the write fail.
        h.clip->host = FakeClipboard::Host::refuses;
        h.clip->systemWritable = false;
        show(screen, h, fullRecord(), {.isExpanded = true});
        for (const char* name : {"copy_code_button", "copy_password_button", "copy_account_button"}) {
            auto* copy = screen.findByName<CopyMarkButton>(QString::fromLatin1(name));
            copy->click();
            // The failure arrives through the event loop too; without draining it, the check could
            // pass before the copy had finished.
            EventLoopDrain::run();
            QVERIFY2(!copy->isCopied(), name);
        }
        QVERIFY(!AppToast::current());
    }

    void websiteOpensOrIsCopied()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, fullRecord(), {.isExpanded = true});
        auto* url = screen.findByName<RecordFieldRow>(QStringLiteral("totp_url_box"));
        url->tapArea()->click();
        QTRY_COMPARE(h.clip->text, QStringLiteral("intranet"));
        // An address such as "intranet" must not reach the launcher at all, not even before the
        // copy.
        QVERIFY(h.launched.isEmpty());
        QCOMPARE(RecordViewHarness::toastText(), QStringLiteral("URL copied to clipboard"));

        card->setRecord(TestRecordBuilder(7, QStringLiteral("alice")).website(QStringLiteral("example.com")));
        // The row is looked up again because setRecord() changes the body's contents, and the url
        // pointer from before may be out of date.
        screen.findByName<RecordFieldRow>(QStringLiteral("totp_url_box"))->tapArea()->click();
        QTRY_COMPARE(h.launched, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});

        // A launcher that fails: the address is copied instead.
        h.launcherOpens = false;
        // Emptied so that the comparison below can only be met by a new write.
        h.clip->text.reset();
        screen.findByName<RecordFieldRow>(QStringLiteral("totp_url_box"))->tapArea()->click();
        QTRY_COMPARE(h.clip->text, QStringLiteral("example.com"));
    }

    void rightClickOpensTheMenu()
    {
        ScreenTestFixture screen(QSize(440, 760));
        RecordViewHarness h;
        auto* card = show(screen, h, fullRecord(), {.isExpanded = false});
        auto* header = screen.findByName<TapArea>(QStringLiteral("totp_card_header"));
        QTest::mouseClick(header, Qt::RightButton, {}, QPoint(40, 20));
        QTRY_VERIFY(screen.host()->hasLayers());
        EventLoopDrain::run();
        // One click must open one menu. After draining, a second one, opened by both the part
        // under the pointer and the card around it, would be counted here.
        QCOMPARE(screen.host()->layers().size(), 1);
        QVERIFY(screen.host()->topLayer()->findChild<TotpActionMenuSheet*>());
        screen.host()->closeAll();
        QTRY_VERIFY(!screen.host()->hasLayers());
        // Anywhere on the card: a value row of the expanded body too.
        card->setExpanded(true);
        // The new body needs its layout before a click at a position can hit the account row.
        QCoreApplication::processEvents();
        auto* account = screen.findByName<RecordFieldRow>(QStringLiteral("totp_account_box"));
        QTest::mouseClick(account->tapArea(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_VERIFY(screen.host()->hasLayers());
        EventLoopDrain::run();
        QCOMPARE(screen.host()->layers().size(), 1);
        // The right click must not count as a tap or a copy on the row it landed on.
        QVERIFY(!h.clip->text.has_value());
        screen.host()->closeAll();
        screen.findByName<QWidget>(QStringLiteral("totp_card_more_button"))->setFocus();
        QVERIFY(screen.findByName(QStringLiteral("btn_totp_more_actions")));
        Q_UNUSED(card);
    }

    void notesCopyLinkMarks()
    {
        // The language matters for the text check at the end; the lookups go by object name and
        // work in either language.
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        RecordViewHarness h;
        show(screen, h, fullRecord(), {.isExpanded = true});
        screen.findByName<QAbstractButton>(QStringLiteral("copy_notes_button"))->click();
        QTRY_COMPARE(h.clip->text, QStringLiteral("Recovery codes are in the safe."));
        QTRY_VERIFY(screen.findByName<RecordNotesBox>(QStringLiteral("totp_notes_box"))->isCopied());
        // Runs while the copied mark is still on, so the marked state's text is checked as well.
        QVERIFY2(screen.textFaults().isEmpty(), qPrintable(screen.textFaults().join('\n')));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output is included below, after
// the class.
QTEST_MAIN(TotpRecordCardTest)
#include "totp_record_card_test.moc"
