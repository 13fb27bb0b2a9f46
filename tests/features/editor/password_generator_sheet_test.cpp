/*
 * Tests the password generator sheet, both as a picker that hands a password to its caller and as
 * a standalone sheet that copies it. The sheet receives its clipboard service and its random
 * source through show(), which lets the copy cases put a fake clipboard in their place and choose
 * whether writes succeed. Passwords are random, so the checks rest on properties that hold for any
 * outcome, such as length and pools used, or compare the shown password with the one returned.
 * Copying finishes asynchronously, so the cases either wait for its effect or drain the event loop
 * before they claim that nothing happened.
 */
#include "core/utils/secure_random_index_source.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/editor/password_generator_sheet.h"
#include "support/event_loop_drain.h"
#include "support/fake_clipboard.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

class PasswordGeneratorSheetTest : public QObject
{
    Q_OBJECT

private:
    // Gives null until the sheet exists, so a test waits on this call before it uses the pointer.
    static PasswordGeneratorSheet* sheetIn(const ScreenTestFixture& screen)
    {
        return screen.findByName<PasswordGeneratorSheet>("password_generator_sheet");
    }

    // The card is treated as a plain widget without click(), so a mouse event is sent to a point
    // near its corner.
    static void clickCard(const ScreenTestFixture& screen, const char* name)
    {
        QWidget* card = screen.findByName(QString::fromLatin1(name));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    }

private slots:
    // Qt Test runs this after each test function, even one that stopped at a failed check, so a
    // fake clipboard cannot leak into the next. It also runs after tests that installed none.
    void cleanup() { FakeClipboard::uninstall(); }

    void freshSheetShowsAStrongPasswordOfEveryPool()
    {
        ScreenTestFixture screen;
        // The final true opens the sheet as a picker; the standalone cases below leave that
        // argument out.
        PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host(), ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), true));
        QTRY_VERIFY(sheetIn(screen));
        PasswordGeneratorSheet* sheet = sheetIn(screen);
        const QString password = sheet->password();
        QCOMPARE(password.size(), 16);
        // One character from each pool is demanded of a single random password. This is stable
        // only if the generator guarantees it, since plain random draws over all pools would miss
        // one now and then.
        for (const QString* pool : {&PasswordGenerator::uppercasePool, &PasswordGenerator::lowercasePool,
                                    &PasswordGenerator::digitPool, &PasswordGenerator::symbolPool}) {
            QVERIFY2(std::any_of(password.cbegin(), password.cend(), [pool](QChar c) { return pool->contains(c); }),
                     qPrintable(password));
        }
        QCOMPARE(screen.findByName<QLabel>("password_strength_chip")->text(), QStringLiteral("● Strong"));
        QCOMPARE(screen.findByName<QLabel>("password_length_chip")->text(), QStringLiteral("16 chars"));
    }

    // The last pool that is on stays on; switching another on regenerates.
    void lastPoolStaysOn()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host(), ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), true));
        QTRY_VERIFY(sheetIn(screen));
        PasswordGeneratorSheet* sheet = sheetIn(screen);
        clickCard(screen, "pool_uppercase");
        clickCard(screen, "pool_lowercase");
        clickCard(screen, "pool_symbols");
        // A fresh sheet has all four pools on, so three clicks leave just the digits.
        QCOMPARE(sheet->settings().enabledPoolCount(), 1);
        const QString digitsOnly = sheet->password();
        // Holds only if switching a pool off also makes a new password; the earlier one still
        // contained letters and symbols.
        QVERIFY2(std::all_of(digitsOnly.cbegin(), digitsOnly.cend(),
                             [](QChar c) { return PasswordGenerator::digitPool.contains(c); }),
                 qPrintable(digitsOnly));
        // Sixteen characters were rated strong with four pools, so the rating depends on the pools
        // as well as the length.
        QCOMPARE(screen.findByName<QLabel>("password_strength_chip")->text(), QStringLiteral("● Weak"));
        clickCard(screen, "pool_digits");
        QVERIFY(sheet->settings().useDigits);
        // The refused click must not make a new password either, or the user would lose the one on
        // show.
        QCOMPARE(sheet->password(), digitsOnly);
        clickCard(screen, "pool_symbols");
        QVERIFY(sheet->settings().useSymbols);
        QVERIFY(std::any_of(sheet->password().cbegin(), sheet->password().cend(),
                            [](QChar c) { return PasswordGenerator::symbolPool.contains(c); }));
    }

    void lengthStaysWithinSixToThirtyTwo()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host(), ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), true));
        QTRY_VERIFY(sheetIn(screen));
        PasswordGeneratorSheet* sheet = sheetIn(screen);
        auto* minus = screen.findByName<QPushButton>("btn_length_minus");
        auto* plus = screen.findByName<QPushButton>("btn_length_plus");
        auto* slider = screen.findByName<QSlider>("password_length_slider");
        QCOMPARE(slider->minimum(), 6);
        QCOMPARE(slider->maximum(), 32);
        // One above the minimum, so a single step down (7 - 1 = 6) reaches the limit and has to
        // disable the button.
        slider->setValue(7);
        minus->click();
        QCOMPARE(sheet->password().size(), 6);
        QVERIFY(!minus->isEnabled());
        // The same at the other end: 31 + 1 = 32 is the last step up.
        slider->setValue(31);
        plus->click();
        QCOMPARE(sheet->settings().length, 32);
        QCOMPARE(sheet->password().size(), 32);
        QVERIFY(!plus->isEnabled());
        QCOMPARE(screen.findByName<QLabel>("password_strength_chip")->text(), QStringLiteral("● Very Strong"));
    }

    void previewFontSteps_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("spacing");
        // The rows sit on both sides of each boundary, 16/17, 20/21 and 24/25, so a boundary moved
        // by one character fails. Longer passwords get a smaller font and tighter spacing.
        QTest::newRow("16") << 16 << 18.0 << 1.2;
        QTest::newRow("17") << 17 << 16.0 << 0.8;
        QTest::newRow("20") << 20 << 16.0 << 0.8;
        QTest::newRow("21") << 21 << 14.5 << 0.4;
        QTest::newRow("24") << 24 << 14.5 << 0.4;
        QTest::newRow("25") << 25 << 13.0 << 0.2;
    }

    void previewFontSteps()
    {
        QFETCH(int, length);
        QFETCH(double, size);
        QFETCH(double, spacing);
        const auto font = PasswordGeneratorSheet::previewFontFor(length);
        // QCOMPARE compares doubles with a small tolerance, so these fractions need not match bit
        // for bit.
        QCOMPARE(font.size, size);
        QCOMPARE(font.spacing, spacing);
    }

    // Picker: the main button returns the password and copies nothing; the close button
    // returns none.
    void pickerCopiesNothing()
    {
        // Installed before the sheet opens, because show() takes the fake's service as an
        // argument.
        auto clipboard = FakeClipboard::install();
        {
            // The block ends this screen before the next one opens, while the fake clipboard lives
            // on and serves both.
            ScreenTestFixture screen;
            PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host(), clipboard->service(),
                                                                      SecureRandomIndexSource::instance(), true));
            QTRY_VERIFY(sheetIn(screen));
            const QString password = sheetIn(screen)->password();
            screen.findByName<QPushButton>("btn_password_main")->click();
            QTRY_VERIFY(pending.done());
            QCOMPARE(pending.value(), std::optional<QString>(password));
            // A late write or toast would appear only once queued events have run, so without this
            // the checks for nothing would come too early.
            EventLoopDrain::run();
            QVERIFY(clipboard->systemWrites.isEmpty() && clipboard->hostWrites.isEmpty());
            QVERIFY(!AppToast::current());
        }
        {
            ScreenTestFixture screen;
            PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host(), clipboard->service(),
                                                                      SecureRandomIndexSource::instance(), true));
            QTRY_VERIFY(sheetIn(screen));
            screen.findByName<QAbstractButton>("password_generator_close")->click();
            QTRY_VERIFY(pending.done());
            QVERIFY(!pending.value());
        }
    }

    // Standalone: "Copied" only after a write that landed, an error toast otherwise.
    void standaloneConfirmsOnlyALandedCopy()
    {
        for (bool writable : {true, false}) {
            auto clipboard = FakeClipboard::install();
            // Must be set before the main button is clicked, since that click starts the write.
            clipboard->systemWritable = writable;
            ScreenTestFixture screen;
            PendingTask<QString> pending(
                PasswordGeneratorSheet::show(screen.host(), clipboard->service(), SecureRandomIndexSource::instance()));
            QTRY_VERIFY(sheetIn(screen));
            const QString password = sheetIn(screen)->password();
            screen.findByName<QPushButton>("btn_password_main")->click();
            QTRY_VERIFY(pending.done());
            // The password is returned even when the copy failed; only the toast tells the two
            // outcomes apart.
            QCOMPARE(pending.value(), std::optional<QString>(password));
            // A refused write leaves the fake's text without a value.
            QCOMPARE(clipboard->text, writable ? std::optional<QString>(password) : std::nullopt);
            QVERIFY(AppToast::current());
            const QString shown = AppToast::current()->message();
            // Compares two booleans: a successful write must show exactly "Copied", a failed one
            // any other message, so the error wording can change freely.
            QVERIFY2(writable == (shown == QStringLiteral("Copied")), qPrintable(shown));
            // The current toast is shared by the whole application, so it is removed here;
            // otherwise the next pass could read the old message.
            AppToast::hide();
            FakeClipboard::uninstall();
        }
    }

    void copyMarkFollowsTheWriteAndRegenerateClearsIt()
    {
        auto clipboard = FakeClipboard::install();
        ScreenTestFixture screen;
        PendingTask<QString> pending(
            PasswordGeneratorSheet::show(screen.host(), clipboard->service(), SecureRandomIndexSource::instance()));
        QTRY_VERIFY(sheetIn(screen));
        PasswordGeneratorSheet* sheet = sheetIn(screen);
        clipboard->systemWritable = false;
        screen.findByName<QAbstractButton>("btn_copy_password")->click();
        // Nothing is expected to happen, so there is no condition to wait for; the queued events
        // are run instead.
        EventLoopDrain::run();
        QVERIFY2(!sheet->isCopied(), "no mark for a write that did not land");
        clipboard->systemWritable = true;
        screen.findByName<QAbstractButton>("btn_copy_password")->click();
        // The mark follows the finished write and not the click, hence the wait.
        QTRY_VERIFY(sheet->isCopied());
        QCOMPARE(clipboard->text, std::optional<QString>(sheet->password()));
        screen.findByName<QAbstractButton>("btn_regenerate_password")->click();
        // Checked without waiting: the mark must go in the same step as the password it stood for,
        // because the clipboard still holds the old one.
        QVERIFY(!sheet->isCopied());
    }
};

QTEST_MAIN(PasswordGeneratorSheetTest)
#include "password_generator_sheet_test.moc"
