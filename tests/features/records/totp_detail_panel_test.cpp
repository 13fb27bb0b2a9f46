/*
 * Drives the detail panel of a record, and the placeholder that stands in its place, through real
 * widgets on a test screen. A test sets up the screen and a harness that supplies the ticker, the
 * fake clipboard, the timers and the list of launched links, then show() puts a panel into the
 * host. Tests act by clicking named widgets, ticking the clock or handing over another record, and
 * read the result from the widgets, the panel's view state and the clipboard. Clipboard behaviour
 * and durations are set before the panel is built, and results of a copy are awaited because they
 * may arrive later.
 */
#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "features/records/record_field_row.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_detail_placeholder.h"
#include "record_view_test_support.h"
#include "support/event_loop_drain.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/elided_label.h"
#include "widgets/tap_area.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {
const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Gives one field for each case the tests need: f1 is hidden and empty, f2 is plain text, f3 is a
// url whose value has no dot, and f4 is hidden with a value. The id is a parameter so that two
// records can differ in nothing else.
TotpRecord recordWithFields(qint64 id = 11)
{
    // The empty second argument leaves no account text, which accountFallsBack relies on to get
    // the issuer.
    TestRecordBuilder b(id, QString());
    b.issuer(QStringLiteral("Bank")).secret(secret).password(QStringLiteral("pa55"));
    b.f.customFields = {
        VaultCustomField(QStringLiteral("f1"), QStringLiteral("PIN"), QString(), VaultCustomFieldType::hidden),
        VaultCustomField(QStringLiteral("f2"), QStringLiteral("Branch"), QStringLiteral("North")),
        VaultCustomField(QStringLiteral("f3"), QStringLiteral("Portal"), QStringLiteral("word"), VaultCustomFieldType::url),
        VaultCustomField(QStringLiteral("f4"), QStringLiteral("Code"), QStringLiteral("4321"), VaultCustomFieldType::hidden),
    };
    return b;
}
} // namespace

class TotpDetailPanelTest : public QObject
{
    Q_OBJECT

    static TotpDetailPanel* show(ScreenTestFixture& screen, RecordViewHarness& h, const TotpRecord& record,
                                 RecordCallbacks callbacks = {})
    {
        // The panel gets a pointer to the harness's ticker, so the harness must live as long as
        // the panel is in use.
        auto* panel = new TotpDetailPanel(record, &h.ticker, h.clipboard(), std::move(callbacks));
        screen.host()->setContent(panel);
        // Lets pending layout and show events run, so that callers can measure and click right
        // away.
        QCoreApplication::processEvents();
        return panel;
    }

    static QString valueOf(ScreenTestFixture& screen, const QString& fieldId)
    {
        // Reads the full text, because the painted one may be cut short with an ellipsis in a
        // narrow row.
        return screen.findByName<ElidedLabel>(QStringLiteral("custom_field_value_") + fieldId)->fullText();
    }

private slots:
    // The account falls back to the issuer, then the title; the copy takes that text.
    void accountFallsBack()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        auto* panel = show(screen, h, recordWithFields());
        QCOMPARE(panel->account(), QStringLiteral("Bank"));
        screen.findByName<QAbstractButton>(QStringLiteral("copy_account_button"))->click();
        // The copy may finish after click() returns, so the text is polled; the toast is compared
        // once the text is there.
        QTRY_COMPARE(h.clip->text, QStringLiteral("Bank"));
        QCOMPARE(RecordViewHarness::toastText(), QStringLiteral("Bank account copied"));
    }

    // A long custom-field name (the panel is 520 px wide in the home at 960x680) is cut, never
    // pushing the copy buttons out of the panel, which does not scroll sideways.
    void aLongFieldNameKeepsEveryCopyButtonInView()
    {
        ScreenTestFixture screen(QSize(520, 680));
        RecordViewHarness h;
        TestRecordBuilder b(3, QStringLiteral("alice@example.com"));
        b.issuer(QStringLiteral("Bank")).secret(secret).password(QStringLiteral("pa55")).website(QStringLiteral("https://example.com"));
        const QString longName = QStringLiteral("Recovery phone number registered with the branch office for the password resets (old)!");
        // Guards the test's own data: a shortened name might fit into the row and the test would
        // pass without checking anything.
        QCOMPARE(longName.size(), 86);
        b.f.customFields = {VaultCustomField(QStringLiteral("f1"), longName, QStringLiteral("+1 555 0100"))};
        // The pane keeps its width whatever the panel would like.
        screen.host()->window()->setFixedSize(520, 680);
        show(screen, h, b);
        auto* viewport = screen.findByName<QScrollArea>(QStringLiteral("totp_detail_scroll"))->viewport();
        QVERIFY(viewport->width() <= 520);
        int checked = 0;
        for (QAbstractButton* copy : viewport->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^copy_")))) {
            // Buttons hidden within the panel have no meaningful position, so they are left out
            // and not counted.
            if (!copy->isVisibleTo(viewport))
                continue;
            ++checked;
            // Buttons sit in nested rows, so their corner is mapped to viewport coordinates first.
            // The whole rectangle must then lie inside, vertically as well as sideways.
            const QRect at(copy->mapTo(viewport, QPoint(0, 0)), copy->size());
            QVERIFY2(viewport->rect().contains(at), qPrintable(copy->objectName() + QStringLiteral(" at x ")
                                                               + QString::number(at.right()) + QStringLiteral(" of ")
                                                               + QString::number(viewport->width())));
        }
        // Without a minimum count the loop would also pass if renamed or hidden buttons left it
        // nothing to check.
        QVERIFY(checked >= 4);
        const QStringList faults = screen.textFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void sixAndEightSplitSevenDoesNot_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("space");
        // The second column is the index where the space goes; -1 stands for no space.
        QTest::newRow("6") << 6 << 3;
        QTest::newRow("7") << 7 << -1;
        QTest::newRow("8") << 8 << 4;
    }
    void sixAndEightSplitSevenDoesNot()
    {
        QFETCH(int, digits);
        QFETCH(int, space);
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        auto* panel = show(screen, h, TestRecordBuilder(1, QStringLiteral("a")).secret(secret).digits(digits));
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        // A new panel masks its code, so it is revealed first; otherwise shownCode() could not
        // match the digits.
        panel->viewState()->toggleReveal();
        const QString code = strip->currentCode();
        QCOMPARE(code.size(), digits);
        // For six digits the expected text is the first 3, a space and the rest, as in "123 456".
        // The code itself comes from the strip, so the test does not depend on the current time.
        QCOMPARE(strip->shownCode(), space < 0 ? code : code.left(space) + QLatin1Char(' ') + code.mid(space));
    }

    void ringTurnsRedAtFiveSeconds()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        show(screen, h, TestRecordBuilder(1, QStringLiteral("a")).secret(secret));
        auto* strip = screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"));
        // A multiple of 30000, so a period starts here and the offsets below are the time used up:
        // 24 s leaves 6, 25 s leaves 5.
        const qint64 start = 1'700'000'010'000;
        h.tickAt(start + 24'000);
        QCOMPARE(strip->countdown().remainingSeconds, 6);
        QCOMPARE(strip->ringColor(), AppColors::accent());
        h.tickAt(start + 25'000);
        QCOMPARE(strip->countdown().remainingSeconds, 5);
        // Five seconds is already red, so the limit belongs to the warning side.
        QCOMPARE(strip->ringColor(), QColor(0xFF, 0x52, 0x52));
    }

    void invalidSecretShowsDashes()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        // Base32 uses the letters A to Z and the digits 2 to 7, so this text cannot be decoded.
        // Eight digits show that the dashes follow the record's length and grouping.
        auto* panel = show(screen, h, TestRecordBuilder(1, QStringLiteral("a")).secret(QStringLiteral("0189!")).digits(8));
        panel->viewState()->toggleReveal();
        QCOMPARE(screen.findByName<TotpCodeStrip>(QStringLiteral("totp_code_box"))->shownCode(),
                 QStringLiteral("---- ----"));
    }

    // Custom fields share one mark; a hidden one reveals on tap (bullets, then "Empty") and is
    // copied through the sensitive clipboard; a url field without a dot copies on tap.
    void customFields()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        h.clip->host = FakeClipboard::Host::accepts;
        show(screen, h, recordWithFields());
        // Six bullets show although the value is empty, so the mask gives away neither the length
        // nor that there is nothing behind it.
        QCOMPARE(valueOf(screen, QStringLiteral("f1")), QStringLiteral("••••••"));
        screen.findByName<RecordFieldRow>(QStringLiteral("custom_field_card_f1"))->tapArea()->click();
        QCOMPARE(valueOf(screen, QStringLiteral("f1")), QStringLiteral("Empty"));
        // Revealing a hidden field must not copy it.
        QVERIFY(h.clip->hostWrites.isEmpty());

        auto* copyPin = screen.findByName<CopyMarkButton>(QStringLiteral("copy_custom_field_f4"));
        auto* copyBranch = screen.findByName<CopyMarkButton>(QStringLiteral("copy_custom_field_f2"));
        copyPin->click();
        QTRY_VERIFY(copyPin->isCopied());
        // The hidden value arrives through the host's writes, while the plain one below is read
        // from the ordinary clipboard text. That difference is how the two copy routes are told
        // apart.
        QCOMPARE(h.clip->hostWrites, QStringList{QStringLiteral("4321")});
        copyBranch->click();
        QTRY_VERIFY(copyBranch->isCopied());
        // The second copy takes the mark over, so at most one custom field shows it at a time.
        QVERIFY2(!copyPin->isCopied(), "one mark for all custom fields");
        QCOMPARE(h.clip->text, QStringLiteral("North"));
        QCOMPARE(RecordViewHarness::toastText(), QStringLiteral("Branch Copied"));

        // The field is of type url, but "word" has no dot, so a tap on the row copies it and
        // nothing may be launched.
        screen.findByName<RecordFieldRow>(QStringLiteral("custom_field_card_f3"))->tapArea()->click();
        QTRY_COMPARE(h.clip->text, QStringLiteral("word"));
        QVERIFY(h.launched.isEmpty());
    }

    // Another record masks and hides; a code mark still on stays until it runs out.
    void anotherRecordResetsRevealsNotMarks()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        // Set before the panel exists. The remask time is far longer than the 2500 ms advanced
        // below, so a flag found off was cleared by setRecord and not by a timer.
        RecordViewState::durations() = {.copyMarkMs = 2500, .remaskMs = 60000};
        h.clip->host = FakeClipboard::Host::accepts;
        auto* panel = show(screen, h, recordWithFields(11));
        RecordViewState* state = panel->viewState();
        state->toggleReveal();
        state->togglePasswordReveal();
        state->toggleCustomFieldReveal(QStringLiteral("f1"));
        screen.findByName<CopyMarkButton>(QStringLiteral("copy_code_button"))->click();
        // The mark is set only after the write has landed, so it is awaited before the record
        // changes.
        QTRY_VERIFY(state->isMarked(RecordViewState::Mark::code));

        panel->setRecord(recordWithFields(11));
        QVERIFY2(state->isRevealed() && state->isPasswordRevealed(), "same id keeps every flag");

        // Just the id differs. Field f1 exists in both records, so its reveal flag has to be
        // dropped even though the field id matches.
        panel->setRecord(recordWithFields(12));
        QVERIFY(!state->isRevealed());
        QVERIFY(!state->isPasswordRevealed());
        QVERIFY(!state->isCustomFieldRevealed(QStringLiteral("f1")));
        QCOMPARE(valueOf(screen, QStringLiteral("f1")), QStringLiteral("••••••"));
        QVERIFY(state->isMarked(RecordViewState::Mark::code));
        QVERIFY(screen.findByName<CopyMarkButton>(QStringLiteral("copy_code_button"))->isCopied());
        // Moves the harness's timers by exactly the mark's duration, without real waiting, to show
        // that the mark's timer survived the change of record.
        h.timers.advance(std::chrono::milliseconds(2500));
        QVERIFY(!state->isMarked(RecordViewState::Mark::code));
    }

    // A refresh with the record unchanged (another record saved) keeps the rows and the focus
    // on one; a change of this record builds them anew with the focus on the row of the same
    // name.
    void theFocusedRowStaysThroughARefresh()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        auto* panel = show(screen, h, recordWithFields(11));
        // QApplication::focusWidget() returns null while no window of the application is active,
        // so activation has to be complete before focus is checked.
        screen.host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.host()->window()));
        // A QPointer turns null when its widget is destroyed, which lets the check after the
        // refresh tell a kept row from a rebuilt one.
        QPointer<QWidget> strip = screen.findByName(QStringLiteral("totp_code_box"));
        QVERIFY(strip);
        strip->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), strip.data());

        // A new but equal record object: the panel has to compare contents, since comparing object
        // identity would rebuild the rows.
        panel->setRecord(recordWithFields(11));
        QVERIFY(strip);
        QCOMPARE(QApplication::focusWidget(), strip.data());

        TotpRecordChanges changes;
        changes.issuer = QStringLiteral("Bank Two");
        // The id stays 11 and the issuer changes, so the rows are rebuilt. The old strip may be
        // gone by then, hence focus is compared by object name.
        panel->setRecord(recordWithFields(11).copyWith(changes));
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("totp_code_box"));
        // The name alone could match a widget outside the panel, so its place in the tree is
        // checked too.
        QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));
    }

    void failedWriteLeavesNoMarkOrToast()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        // Both the host and the system clipboard are set to fail, so neither the sensitive nor the
        // plain copies below can land.
        h.clip->host = FakeClipboard::Host::fails;
        h.clip->systemWritable = false;
        show(screen, h, recordWithFields());
        for (const char* name : {"copy_code_button", "copy_password_button", "copy_custom_field_f1",
                                 "copy_custom_field_f2"}) {
            auto* copy = screen.findByName<CopyMarkButton>(QString::fromLatin1(name));
            copy->click();
            // Absence cannot be polled for, so pending events are run first; a late mark or toast
            // would then have appeared.
            EventLoopDrain::run();
            QVERIFY2(!copy->isCopied(), name);
        }
        QVERIFY(!AppToast::current());
    }

    // Colours set by role follow a theme switch (the link blue differs in the dark theme).
    void linkColourFollowsTheTheme()
    {
        ScreenTestFixture screen(QSize(960, 680));
        RecordViewHarness h;
        // Starts from a known palette, so the first comparison does not depend on the desktop's
        // own theme.
        screen.host()->setPalette(AppColors::lightPalette());
        show(screen, h, TestRecordBuilder(1, QStringLiteral("a")).website(QStringLiteral("example.com")));
        auto* value = screen.findByName<ElidedLabel>(QStringLiteral("totp_url_text"));
        QCOMPARE(value->foregroundRole(), QPalette::WindowText);
        QCOMPARE(value->palette().color(QPalette::WindowText), AppColors::color(AppColorRole::Link, false));
        // The panel is neither rebuilt nor given a record again. The label must pick up the new
        // colour from the palette change alone.
        screen.host()->setPalette(AppColors::darkPalette());
        QCOMPARE(value->palette().color(QPalette::WindowText), AppColors::color(AppColorRole::Link, true));
    }

    void starCallsThePinCallback()
    {
        ScreenTestFixture screen(QSize(960, 680), QStringLiteral("zh"));
        RecordViewHarness h;
        int pinned = 0;
        show(screen, h, recordWithFields(), {.onToggleFavorite = [&pinned] { ++pinned; }});
        auto* star = screen.findByName<QToolButton>(QStringLiteral("totp_detail_favorite_button"));
        star->click();
        QCOMPARE(pinned, 1);
        // The star acts directly and opens nothing, whereas the button beside it brings up a layer
        // on the host.
        QVERIFY(!screen.host()->hasLayers());
        screen.findByName<QToolButton>(QStringLiteral("totp_detail_more_button"))->click();
        QTRY_VERIFY(screen.host()->hasLayers());
    }

    // The placeholder's shortcut line is the table's, with the system's modifier sign.
    void placeholderShortcutTips_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("os");
        // Two languages by two systems: the language picks the text, and the system picks the
        // modifier sign in it.
        QTest::newRow("en linux") << "en"
                                  << "linux";
        QTest::newRow("zh linux") << "zh"
                                  << "linux";
        QTest::newRow("en macos") << "en"
                                  << "macos";
        QTest::newRow("zh macos") << "zh"
                                  << "macos";
    }
    void placeholderShortcutTips()
    {
        QFETCH(QString, language);
        QFETCH(QString, os);
        // The override applies to the whole process, so it is set before the placeholder is built
        // and has to be undone afterwards.
        PlatformUtils::setOperatingSystemForTesting(os);
        // A failing QCOMPARE returns from the function at once; the guard restores the real system
        // on that path too, so later tests are not affected.
        const auto restore = qScopeGuard([] { PlatformUtils::setOperatingSystemForTesting(std::nullopt); });
        ScreenTestFixture screen(QSize(960, 680), language);
        screen.host()->setContent(new TotpDetailPlaceholder);
        const AppLocalizations texts(language);
        QCOMPARE(screen.findByName<QLabel>(QStringLiteral("totp_detail_shortcut_tips"))->text(),
                 texts.desktopShortcutTips(os == QLatin1String("macos")));
        // The other language follows a switch.
        const QString other = language == QLatin1String("en") ? QStringLiteral("zh") : QStringLiteral("en");
        // The same placeholder stays in place, so this checks that its text is updated and not
        // merely chosen when it is built.
        screen.setLanguage(other);
        QCOMPARE(screen.findByName<QLabel>(QStringLiteral("totp_detail_shortcut_tips"))->text(),
                 AppLocalizations(other).desktopShortcutTips(os == QLatin1String("macos")));
    }

    void placeholderShrinksOnCompactHeight()
    {
        ScreenTestFixture screen(QSize(960, 680));
        auto* placeholder = new TotpDetailPlaceholder;
        screen.host()->setContent(placeholder);
        QCoreApplication::processEvents();
        QVERIFY(!placeholder->isCompact());
        QVERIFY(screen.findByName(QStringLiteral("totp_detail_shortcut_tips"))->isVisible());
        // The width stays at 960 and only the height drops, from 680 to 460, so the compact form
        // has to come from the height.
        screen.resize(QSize(960, 460));
        QTRY_VERIFY(placeholder->isCompact());
        QVERIFY(!screen.findByName(QStringLiteral("totp_detail_shortcut_tips"))->isVisible());
    }
};

QTEST_MAIN(TotpDetailPanelTest)
#include "totp_detail_panel_test.moc"
