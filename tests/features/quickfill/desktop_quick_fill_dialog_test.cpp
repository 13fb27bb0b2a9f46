/*
 * Drives the quick-fill palette with keys and clicks and checks the list it shows, what it copies
 * or types, and how the two locks close it. The fake operations record what they were asked to do
 * in `sensitive`, `plain` and `typed`, and their flags make a copy, a typing or an unlock fail or
 * wait. Before each test init() makes a new window, a new fake and the sample records; open()
 * shows a palette, and `done` turns true when its task ends. Whether a palette is showing is a
 * state of the class, not of a window, so cleanup() waits for it to clear.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/utils/codes/totp_code.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_quick_fill_operations.h"
#include "support/paints_colour.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_toast.h"
#include "widgets/focus_ring.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTest>

namespace {
// Given to records 1 and 2, which therefore offer a code; records 3 and 4 have none.
const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");

QList<TotpRecord> sampleRecords()
{
    return {TestRecordBuilder(1, QStringLiteral("alice"))
                .issuer(QStringLiteral("GitHub"))
                .password(QStringLiteral("  s3cret!  "))
                .secret(secret)
                .website(QStringLiteral("https://github.com")),
            TestRecordBuilder(2, QString()).issuer(QStringLiteral("Bank")).secret(secret).notes(QStringLiteral("savings")),
            TestRecordBuilder(3, QStringLiteral("Work")).issuer(QStringLiteral("zoe@example.com")).password(QStringLiteral("pw")),
            TestRecordBuilder(4, QStringLiteral("carol")).issuer(QStringLiteral("Forum")).folder(QStringLiteral("Hobby"))};
}

// Keeps the order, so comparing the ids checks the sorting as well as the filtering.
QList<qint64> idsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    for (const TotpRecord& r : records)
        ids << r.id();
    return ids;
}

// Answers an empty string when no toast shows, so a comparison fails with a readable message
// instead of following a null pointer.
QString toast()
{
    return AppToast::current() ? AppToast::current()->message() : QString();
}
} // namespace

class DesktopQuickFillDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> screen;
    // Owned by the host of `screen`, as its child. cleanup() clears the pointer because resetting
    // the screen deletes the fake.
    FakeQuickFillOperations* ops = nullptr;
    // Lives as long as the test object, not as one test, so a test that leaves it locked relies on
    // cleanup() to unlock it.
    AppLockState appLock;
    // One flag shared by all palettes from open(), which sets it back to false. A test with two
    // tasks running at once needs a second flag, or it could not tell which of them ended.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);

    DesktopQuickFillDialog* dialog() const
    {
        return screen->findByName<DesktopQuickFillDialog>(QStringLiteral("desktop_quick_fill_dialog"));
    }
    // Opens the palette on the fake and waits for the search field's focus.
    DesktopQuickFillDialog* open(DesktopQuickFillDialog::Origin origin = DesktopQuickFillDialog::Origin::inApp)
    {
        *done = false;
        // show() answers a task that ends when the palette is finished with, and markDone() sets
        // the flag at that moment.
        markDone(DesktopQuickFillDialog::show(screen->host(), ops, appLock, origin), done);
        DesktopQuickFillDialog* palette = dialog();
        // No palette was opened, which is the expected outcome while the app lock is on; that test
        // checks for exactly this null.
        if (!palette)
            return nullptr;
        auto* search = palette->findChild<QLineEdit*>(QStringLiteral("desktop_quick_fill_search"));
        // In a locked vault the search field is disabled and cannot take the focus, so there is
        // nothing to wait for. Otherwise the wait is needed because key() sends to whichever
        // widget has the focus.
        if (search->isEnabled() && !QTest::qWaitFor([search] { return search->hasFocus(); }, 5000))
            return nullptr;
        EventLoopDrain::run();
        return palette;
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Falls back to the host when nothing has the focus, so that a key can still be sent then.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : screen->host();
        QTest::keyClick(target, Qt::Key(k), modifiers);
    }
    QString footer() const { return screen->findByName<QLabel>(QStringLiteral("desktop_quick_fill_footer"))->text(); }

private slots:
    void init()
    {
        // The window comes first, since the fake is made its child, and it has to be active for
        // the search field to get the focus.
        screen = std::make_unique<ScreenTestFixture>();
        screen->host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen->host()));
        ops = new FakeQuickFillOperations;
        ops->setParent(screen->host());
        ops->records = sampleRecords();
    }
    void cleanup()
    {
        // Unlocks first, since the lock is shared with the next test. Then the palette has to be
        // really over: a show() while one still counts as showing is ignored, which would make the
        // next open() fail.
        appLock.setLocked(false);
        screen->host()->closeAll();
        QTRY_VERIFY(!DesktopQuickFillDialog::isShowing());
        screen.reset();
        ops = nullptr;
    }

    void listsFiltersAndOffersPillsPerRecord()
    {
        DesktopQuickFillDialog* palette = open();
        QVERIFY(palette);
        // Sorted by issuer. The row numbers used from here on follow this order: 0 is Bank, 1
        // Forum, 2 GitHub, 3 the mail address.
        QCOMPARE(idsOf(palette->visibleRecords()), (QList<qint64>{2, 4, 1, 3}));
        // User only with a user name, Pass only with a password, OTP only with a secret.
        QVERIFY(palette->pillRect(2, QuickFillAction::CopyUsername).isValid());
        QVERIFY(palette->pillRect(2, QuickFillAction::CopyPassword).isValid());
        QVERIFY(palette->pillRect(2, QuickFillAction::CopyTotp).isValid());
        // Row 0 is the record with a code only: it has no user name and no password, so just the
        // OTP pill shows.
        QVERIFY(!palette->pillRect(0, QuickFillAction::CopyUsername).isValid());
        QVERIFY(!palette->pillRect(0, QuickFillAction::CopyPassword).isValid());
        QVERIFY(!palette->pillRect(3, QuickFillAction::CopyTotp).isValid());
        // The mail issuer is the user name of record 3.
        QVERIFY(palette->pillRect(3, QuickFillAction::CopyUsername).isValid());

        auto* search = screen->findByName<QLineEdit>(QStringLiteral("desktop_quick_fill_search"));
        // The filter ignores case and outer blanks, as "  GITHUB " shows, and looks into notes,
        // folder and website too. The password is not searched: "s3cret" finds nothing although
        // record 1 contains it. The empty text at the end brings all four rows back.
        const QList<std::pair<QString, QList<qint64>>> queries = {
            {QStringLiteral("  GITHUB "), {1}}, {QStringLiteral("savings"), {2}}, {QStringLiteral("hobby"), {4}},
            {QStringLiteral("github.com"), {1}}, {QStringLiteral("s3cret"), {}}, {QString(), {2, 4, 1, 3}}};
        for (const auto& [query, ids] : queries) {
            // The list is compared directly after setText(), so the filter has to work at once and
            // not after a delay.
            search->setText(query);
            QCOMPARE(idsOf(palette->visibleRecords()), ids);
        }
        search->setText(QStringLiteral("nothing"));
        QCOMPARE(screen->findByName<QStackedWidget>(QStringLiteral("desktop_quick_fill_body"))->currentWidget()->objectName(),
                 QStringLiteral("desktop_quick_fill_empty"));
        // No key but Escape acts on an empty list.
        key(Qt::Key_Return);
        QVERIFY(ops->sensitive.isEmpty());
        // The empty list still closes on Escape, and the task ends with it.
        key(Qt::Key_Escape);
        QTRY_VERIFY(*done);
        QVERIFY(!DesktopQuickFillDialog::isShowing());
    }

    // Opened before any key of this run of the app (after a restart), the search field shows at
    // once that the keys go there.
    void theSearchShowsItsRingAtOnce()
    {
        // Qt sets this attribute on a window once the keyboard has moved the focus there. It has
        // to be unset here, or the ring could show for that reason and the test would prove
        // nothing.
        QVERIFY(!screen->host()->testAttribute(Qt::WA_KeyboardFocusChange));
        QVERIFY(open());
        auto* search = screen->findByName<QLineEdit>(QStringLiteral("desktop_quick_fill_search"));
        auto* ring = screen->host()->findChild<FocusRing*>();
        QVERIFY(ring);
        // Both matter: the ring follows the search field, and it is visible without a single key
        // having been sent.
        QTRY_COMPARE(ring->target(), search);
        QVERIFY(ring->isVisible());
        // It paints: the accent line of the ring.
        QVERIFY(paintsColour(ring, AppColors::of(ring, AppColorRole::Accent)));
    }

    void keysMoveTheHighlightAndCopy()
    {
        DesktopQuickFillDialog* palette = open();
        QVERIFY(palette);
        QCOMPARE(palette->highlightedIndex(), 0);
        // The highlight wraps at both ends: with four rows, Up from 0 goes to 3 and Down from 3
        // goes to 0.
        key(Qt::Key_Up);
        QCOMPARE(palette->highlightedIndex(), 3);
        key(Qt::Key_Down);
        QCOMPARE(palette->highlightedIndex(), 0);
        key(Qt::Key_Down);
        QCOMPARE(palette->highlightedIndex(), 1);
        // Typing starts over at the first row.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
        // The letter still matches rows such as Bank, so the list is not empty and the highlight,
        // which was on 1, can go back to 0.
        QCOMPARE(palette->highlightedIndex(), 0);
        // Clears the search so that all rows are back and row 0 is Bank again, the record whose
        // code is expected next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);

        // Enter on the OTP-only record copies its code.
        const QString code = generateTotpCode(ops->records.at(1));
        // at(1) is the second sample record, id 2, which the palette shows as row 0. With no user
        // name or password on it, Return goes for the code.
        key(Qt::Key_Return);
        QTRY_VERIFY(*done);
        QCOMPARE(ops->sensitive, QStringList{code});
        QCOMPARE(toast(), QStringLiteral("Copied OTP: ") + code);

        // Ctrl+1 on a record without a user name keeps the palette open; Meta+2 copies the
        // trimmed password of the highlighted record.
        palette = open();
        // A reopened palette starts with the highlight on row 0 again, the record without a user
        // name.
        key(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(toast(), QStringLiteral("No username on this item"));
        QVERIFY(!*done);
        // Twice down from row 0 reaches row 2, alice. Meta works like Ctrl with the digits.
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_1, Qt::MetaModifier);
        QTRY_VERIFY(*done);
        // User names go through the plain copy; codes and passwords go through the sensitive one.
        // Both lists keep growing over the reopened palettes, so the later checks look at the last
        // entry.
        QCOMPARE(ops->plain, QStringList{QStringLiteral("alice")});
        QCOMPARE(toast(), QStringLiteral("Username copied"));
        palette = open();
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_2, Qt::MetaModifier);
        QTRY_VERIFY(*done);
        // The stored password has two blanks on each side, which the copy leaves out.
        QCOMPARE(ops->sensitive.last(), QStringLiteral("s3cret!"));
        QCOMPARE(toast(), QStringLiteral("Password copied safely"));
        // Ctrl+3 on a record without a secret.
        palette = open();
        // Up from row 0 wraps to row 3, which has no secret.
        key(Qt::Key_Up);
        key(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(toast(), QStringLiteral("No TOTP code configured"));
        QVERIFY(!*done);
        // A click on a pill acts on its row, not on the highlighted one.
        auto* list = screen->findByName<QListView>(QStringLiteral("desktop_quick_fill_list"));
        // The highlight is still on row 3 from the key before, so copying "alice" shows that the
        // clicked row counts. The pill's rectangle is in the coordinates of the list's viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, palette->pillRect(2, QuickFillAction::CopyUsername).center());
        QTRY_VERIFY(*done);
        QCOMPARE(ops->plain.last(), QStringLiteral("alice"));
    }

    void aCopyThatDidNotLandKeepsThePaletteOpen()
    {
        // Both kinds of copy are made to fail: the code goes through the sensitive one and the
        // user name through the plain one.
        ops->copyLands = false;
        ops->plainLands = false;
        DesktopQuickFillDialog* palette = open();
        QVERIFY(palette);
        key(Qt::Key_Return);
        QTRY_COMPARE(toast(), QStringLiteral("Could not copy to the clipboard. Try again."));
        QVERIFY(!*done);
        // The palette stayed open with its highlight on row 0, so two steps down lead to alice
        // once more.
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_1, Qt::ControlModifier);
        // The fake records an attempt even when it does not land. This entry shows that the second
        // copy was tried, since the toast reads the same as after the first.
        QCOMPARE(ops->plain, QStringList{QStringLiteral("alice")});
        QCOMPARE(toast(), QStringLiteral("Could not copy to the clipboard. Try again."));
        QVERIFY(!*done);
        QVERIFY(DesktopQuickFillDialog::isShowing());
    }

    // Typing is offered only when all three conditions hold; each of the other rows takes away
    // exactly one of them.
    void typingOnlyFromAHotkeyPressWithTheOptIn_data()
    {
        QTest::addColumn<bool>("hotkey");
        QTest::addColumn<bool>("optIn");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("offered");
        QTest::newRow("hotkey, opted in") << true << true << true << true;
        QTest::newRow("hotkey, opted out") << true << false << true << false;
        QTest::newRow("hotkey, host cannot type") << true << true << false << false;
        QTest::newRow("in-app shortcut") << false << true << true << false;
    }
    void typingOnlyFromAHotkeyPressWithTheOptIn()
    {
        QFETCH(bool, hotkey);
        QFETCH(bool, optIn);
        QFETCH(bool, supported);
        QFETCH(bool, offered);
        // Set before the palette opens, which is when it has to find out whether typing is
        // possible.
        ops->autoTypeOptIn = optIn;
        ops->autoTypeSupported = supported;
        DesktopQuickFillDialog* palette =
            open(hotkey ? DesktopQuickFillDialog::Origin::hotkey : DesktopQuickFillDialog::Origin::inApp);
        QVERIFY(palette);
        EventLoopDrain::run();
        QCOMPARE(palette->autoTypeAvailable(), offered);
        // Row 2 has a user name and a password to type, so its pill depends on the conditions
        // alone. The footer must agree with it and name the shortcut only when it works.
        QCOMPARE(palette->pillRect(2, QuickFillAction::AutoType).isValid(), offered);
        QCOMPARE(footer().endsWith(QStringLiteral(" · Ctrl+T Type")), offered);
        // Nothing to type on the OTP-only record: no pill there either way.
        QVERIFY(!palette->pillRect(0, QuickFillAction::AutoType).isValid());
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_T, Qt::ControlModifier);
        // Nothing will happen that could be waited for, so the queue is drained first and then the
        // palette must still be open with nothing typed. cleanup() closes it.
        if (!offered) {
            EventLoopDrain::run();
            QVERIFY(ops->typed.isEmpty());
            QVERIFY(!*done);
            return;
        }
        QTRY_VERIFY(*done);
        // User name and password are handed over together, and the password is trimmed as it is
        // for a copy.
        QCOMPARE(ops->typed, (QList<QPair<QString, QString>>{{QStringLiteral("alice"), QStringLiteral("s3cret!")}}));
    }

    void aHotkeyPressWhileOpenAbsorbsAndAllowsTyping()
    {
        ops->autoTypeOptIn = true;
        DesktopQuickFillDialog* palette = open();
        QVERIFY(palette);
        const auto second = std::make_shared<bool>(false);
        // A flag of its own, because `done` belongs to the palette already open. The second
        // request must end without any waiting and add no layer, yet it turns the palette that was
        // opened inside the app into one that may type.
        markDone(DesktopQuickFillDialog::show(screen->host(), ops, appLock, DesktopQuickFillDialog::Origin::hotkey),
                 second);
        QVERIFY(*second);
        QCOMPARE(screen->host()->layers().size(), 1);
        QTRY_VERIFY(palette->autoTypeAvailable());
    }

    void aRefusedTypingSaysSoOnTheOpener()
    {
        ops->autoTypeOptIn = true;
        // The fake takes the request and then answers that the typing did not work.
        ops->typeAnswer = false;
        DesktopQuickFillDialog* palette = open(DesktopQuickFillDialog::Origin::hotkey);
        QVERIFY(palette);
        QTRY_VERIFY(palette->autoTypeAvailable());
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_T, Qt::MetaModifier);
        // The palette closes before the answer is known to be bad, so the message has to show on
        // the window that opened it.
        QTRY_VERIFY(*done);
        QCOMPARE(ops->typed.size(), 1);
        QCOMPARE(toast(), QStringLiteral("Auto-Type is unavailable here"));
    }

    void aLockedVaultShowsOnlyTheUnlock()
    {
        // This is the lock of the vault, which the operations report; the app lock is a separate
        // state and stays off here.
        ops->locked = true;
        DesktopQuickFillDialog* palette = open(DesktopQuickFillDialog::Origin::hotkey);
        QVERIFY(palette);
        QVERIFY(palette->visibleRecords().isEmpty());
        QVERIFY(!screen->findByName<QLineEdit>(QStringLiteral("desktop_quick_fill_search"))->isEnabled());
        QCOMPARE(screen->findByName<QStackedWidget>(QStringLiteral("desktop_quick_fill_body"))->currentWidget()->objectName(),
                 QStringLiteral("desktop_quick_fill_locked"));
        // Sent straight to the palette, because the search field is disabled and the focus may be
        // on another widget. These keys would copy, type or move on an unlocked list.
        for (const auto& [k, m] : {std::pair{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_2, Qt::ControlModifier},
                                   {Qt::Key_T, Qt::ControlModifier}, {Qt::Key_Down, Qt::NoModifier}})
            QTest::keyClick(palette, k, m);
        QVERIFY(ops->sensitive.isEmpty() && ops->plain.isEmpty() && ops->typed.isEmpty());
        screen->findByName<AppButton>(QStringLiteral("desktop_quick_fill_unlock"))->click();
        QTRY_VERIFY(*done);
        // One click asks for one unlock, and the palette's task ends after it.
        QCOMPARE(ops->unlocks, 1);
    }

    // A palette opened while an earlier one still waits on its unlock dialog is the one
    // showing: the earlier one ending must not let a further request open a second palette.
    void aSecondRequestIsIgnoredWhileAPaletteShows()
    {
        // With `holdUnlock` set the fake's unlock does not finish, so the first palette's task can
        // be kept waiting for as long as the test needs.
        ops->locked = true;
        ops->holdUnlock = true;
        QVERIFY(open());
        screen->findByName<AppButton>(QStringLiteral("desktop_quick_fill_unlock"))->click();
        QTRY_COMPARE(ops->unlocks, 1);
        // The palette has left the screen, but its task is still waiting on the unlock: no layer,
        // and `done` still false.
        QTRY_VERIFY(!screen->host()->hasLayers());
        QVERIFY(!*done);

        ops->locked = false;
        auto second = std::make_shared<bool>(false);
        markDone(DesktopQuickFillDialog::show(screen->host(), ops, appLock), second);
        QTRY_COMPARE(screen->host()->layers().size(), 1);
        // Lets the first task end while the second palette is showing.
        ops->holdUnlock = false;
        QTRY_VERIFY(*done);
        // The end of the first must not clear the mark of the second. If it did, the third request
        // below would open another palette, and there would be two layers.
        QVERIFY(DesktopQuickFillDialog::isShowing());

        auto third = std::make_shared<bool>(false);
        markDone(DesktopQuickFillDialog::show(screen->host(), ops, appLock), third);
        QTRY_VERIFY(*third);
        QCOMPARE(screen->host()->layers().size(), 1);
        QVERIFY(DesktopQuickFillDialog::isShowing());
        screen->host()->closeAll();
        QTRY_VERIFY(*second);
        QVERIFY(!DesktopQuickFillDialog::isShowing());
    }

    void eitherLockClosesThePaletteAndTheAppLockOpensNothing()
    {
        appLock.setLocked(true);
        // open() finds no palette and answers null. Neither a layer nor the mark of a showing
        // palette may be left behind, or later requests would be ignored.
        QVERIFY(!open(DesktopQuickFillDialog::Origin::hotkey));
        QVERIFY(!screen->host()->hasLayers());
        QVERIFY(!DesktopQuickFillDialog::isShowing());
        appLock.setLocked(false);

        QVERIFY(open());
        // Locking the app while the palette is open ends its task without a key.
        appLock.setLocked(true);
        QTRY_VERIFY(*done);
        appLock.setLocked(false);

        QVERIFY(open());
        // The flag alone tells the palette nothing; it learns of the vault's lock through
        // changed(), so the flag has to be set before the signal goes out.
        ops->locked = true;
        emit ops->changed();
        QTRY_VERIFY(*done);
        QVERIFY(ops->sensitive.isEmpty() && ops->plain.isEmpty());

        // Typing asked for just as the app lock engages types nothing.
        ops->locked = false;
        ops->autoTypeOptIn = true;
        DesktopQuickFillDialog* palette = open(DesktopQuickFillDialog::Origin::hotkey);
        QTRY_VERIFY(palette->autoTypeAvailable());
        // No event round lies between the lock and the key, so the key may arrive before the
        // palette has closed. Even then nothing may be typed.
        appLock.setLocked(true);
        key(Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(*done);
        QVERIFY(ops->typed.isEmpty());
    }

    // Two languages at two widths, since a text that fits in one can be cut off in the other.
    void statesPassTheTextChecker_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(420, 800);
        QTest::newRow("zh narrow") << "zh" << QSize(420, 800);
    }
    void statesPassTheTextChecker()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        screen->setLanguage(language);
        screen->resize(size);
        ops->autoTypeOptIn = true;
        // Keeps the screenshots of the rows apart: the first state of the first row is named
        // "quick_fill_rows_en_960".
        const QString tag = language + QLatin1Char('_') + QString::number(size.width());
        // QFAIL returns from this lambda only, so a fault marks the row as failed while the states
        // after it are still opened and checked.
        const auto check = [this, &tag](const QString& state) {
            EventLoopDrain::run();
            screen->screenshot(QStringLiteral("quick_fill_") + state + QLatin1Char('_') + tag);
            const QStringList faults = screen->textFaults();
            if (!faults.isEmpty())
                QFAIL(qPrintable(state + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
        };
        // Opened as from the hotkey with the opt-in on, so that the rows carry the typing pill and
        // the footer has its longest text.
        DesktopQuickFillDialog* palette = open(DesktopQuickFillDialog::Origin::hotkey);
        QVERIFY(palette);
        QTRY_VERIFY(palette->autoTypeAvailable());
        check(QStringLiteral("rows"));
        screen->findByName<QLineEdit>(QStringLiteral("desktop_quick_fill_search"))->setText(QStringLiteral("nothing"));
        check(QStringLiteral("no_match"));
        // The first palette must be gone before the next open(), since a request is ignored while
        // one is showing.
        screen->host()->closeAll();
        QTRY_VERIFY(!DesktopQuickFillDialog::isShowing());
        ops->locked = true;
        QVERIFY(open());
        check(QStringLiteral("locked"));
    }
};

QTEST_MAIN(DesktopQuickFillDialogTest)
#include "desktop_quick_fill_dialog_test.moc"
