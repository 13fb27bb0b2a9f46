/*
 * Runs the review prompt, the feedback form and the share action in a test window, with storage,
 * website address and link launcher replaced, so a test can read back what was stored, opened or
 * sent. Showing a dialog returns a task that ends only when the dialog is finished with. The tests
 * hand that task to markDone() with a flag and poll the flag while the event loop runs. init()
 * builds a fresh service over empty storage before each test, and cleanup() takes back the
 * process-wide overrides.
 */
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/feedback_operations.h"
#include "features/growth/growth_nudge_service.h"
#include "features/growth/highlight_review_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_clipboard.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/choice_chip.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"
#include "widgets/toast_widget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextLayout>
#include <cmath>

#include <memory>
#include <stdexcept>

namespace {
// One instance serves the whole test object, so what a test changes here outlives it. init()
// empties the list and clears the failure switch; a test that alters another field has to put it
// back itself.
class FakeFeedbackOperations : public FeedbackOperations
{
public:
    struct Sent
    {
        // The order matters: submitFeedback() fills this by position and all four are strings, so
        // swapping two would still compile and mix up the values.
        QString contact, content, deviceInfo, type;
    };
    QList<Sent> sent;
    QString contact = QStringLiteral("13800138000");
    bool fail = false;

    QString initialContact() const override { return contact; }
    // The parameters are taken by value because a coroutine keeps its own copies in its frame,
    // where references could outlive the caller's strings.
    QCoro::Task<void> submitFeedback(QString c, QString content, QString deviceInfo, QString type) override
    {
        // Thrown inside a coroutine, this is stored in the task and comes out where the task is
        // awaited, not at the call. The failure test expects the dialog to show the text without
        // the leading "Exception: ".
        if (fail)
            throw std::runtime_error("Exception: Server returned error (500). Please try again later.");
        sent.append({c, content, deviceInfo, type});
        // Makes the function a coroutine. Without it the throw above would leave the call directly
        // instead of travelling in the task.
        co_return;
    }
};

// With no toast on show this gives an empty string, so a comparison fails with a readable message
// instead of following a null pointer.
QString toastText()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->message() : QString();
}
} // namespace

class HighlightReviewDialogTest : public QObject
{
    Q_OBJECT

    FakeFeedbackOperations _ops;
    // A fresh service each test, as at a new start.
    std::unique_ptr<GrowthNudgeService> _growth;
    // Each address handed to the launcher is recorded before the launcher answers, so a test can
    // check the address even when _launcherAnswer is false and the opening counts as failed.
    QList<QUrl> _opened;
    bool _launcherAnswer = true;

    bool storedHandled() const
    {
        // Reads the storage itself rather than asking the service, which shows that the flag was
        // really written. A key that was never stored counts as not handled.
        return AppStorage::instance().getBoolSync(QString::fromLatin1(GrowthNudgeService::reviewHandledKey)).value_or(false);
    }

private slots:
    // QTest calls this before each test function and before each data row. The storage is replaced
    // before the service is made, so the service meets only the empty store.
    void init()
    {
        TestAppStorage::useFreshMemory();
        _growth = std::make_unique<GrowthNudgeService>(ClipboardGuardService::instance());
        GrowthNudgeService::setWebsiteForTesting(QStringLiteral("https://www.example.test/"));
        _opened.clear();
        _launcherAnswer = true;
        // The lambda holds a pointer to this test object, so cleanup() has to remove it.
        PlatformUtils::setUrlLauncherForTesting([this](const QUrl& url) {
            _opened.append(url);
            return _launcherAnswer;
        });
        _ops.sent.clear();
        _ops.fail = false;
    }
    // Runs after a failed test as well, so an early return from a QVERIFY does not leave the
    // overrides behind for the next test.
    void cleanup()
    {
        PlatformUtils::setUrlLauncherForTesting({});
        GrowthNudgeService::setWebsiteForTesting(std::nullopt);
    }

    // The edge lies between 2 and 3 records. Once the prompt is marked handled, even 5 records do
    // not bring it back.
    void thePromptNeedsThreeRecordsAndComesOncePerInstallation()
    {
        GrowthNudgeService& growth = *_growth;
        QVERIFY(!waitForTask(growth.shouldShowHighlightReview(2)));
        QVERIFY(waitForTask(growth.shouldShowHighlightReview(3)));
        waitForTask(growth.markReviewPromptHandled());
        QVERIFY(!waitForTask(growth.shouldShowHighlightReview(5)));
        // A new start reads the stored flag.
        GrowthNudgeService restarted(ClipboardGuardService::instance());
        // This second service shares nothing with the first but the storage, so a refusal here
        // must come from the stored flag.
        QVERIFY(!waitForTask(restarted.shouldShowHighlightReview(5)));
    }

    // The action is either one of two keywords or the object name of a button, which the test
    // passes straight to findByName(). A row for another button needs only its name.
    void eachButtonMarksItHandledAndAnOutsideClickDoesNot_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("handled");
        QTest::newRow("outside") << "outside" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("later") << "btn_review_later" << true;
    }
    void eachButtonMarksItHandledAndAnOutsideClickDoesNot()
    {
        QFETCH(QString, action);
        QFETCH(bool, handled);
        ScreenTestFixture screen;
        // The flag is shared rather than a local bool because a failed check returns from the test
        // while the task may still be pending, and a late write would then hit a dead stack
        // variable.
        const auto done = std::make_shared<bool>(false);
        markDone(HighlightReviewDialog::show(screen.host(), *_growth, ClipboardGuardService::instance(), &_ops, 3), done);
        QTRY_VERIFY(screen.findByName<AppButton>(QStringLiteral("btn_review_later")));
        if (action == QLatin1String("outside"))
            screen.host()->topLayer()->requestDismiss(OverlayDismissReason::Barrier);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(screen.host()->topLayer(), Qt::Key_Escape);
        else
            screen.findByName<AppButton>(action)->click();
        // Storage is read only after the task has ended; reading it straight after the click could
        // come before the flag is written.
        QTRY_VERIFY(*done);
        QCOMPARE(storedHandled(), handled);
        QVERIFY(!screen.host()->hasLayers());
    }

    void ratingOpensTheDownloadPageAndThanksWhenThatFails()
    {
        ScreenTestFixture screen;
        // Makes the launcher report failure, the case in which the thanks toast is expected in
        // place of the opened page.
        _launcherAnswer = false;
        const auto done = std::make_shared<bool>(false);
        markDone(HighlightReviewDialog::show(screen.host(), *_growth, ClipboardGuardService::instance(), &_ops, 4), done);
        QTRY_VERIFY(screen.findByName<AppButton>(QStringLiteral("btn_review_rate")));
        screen.findByName<AppButton>(QStringLiteral("btn_review_rate"))->click();
        QTRY_VERIFY(*done);
        // The website is set with a trailing slash, and the expected address has just one before
        // the path. It also carries the "en" segment, which the share link in the Chinese test
        // does not.
        QCOMPARE(_opened, QList<QUrl>{QUrl(QStringLiteral(
                              "https://www.example.test/en/download?utm_source=app_review&utm_medium=in_app"))});
        QCOMPARE(toastText(), HighlightReviewDialog::thanksText());
        QVERIFY(storedHandled());
    }

    void reportIssueOpensTheFeedbackDialog()
    {
        ScreenTestFixture screen;
        const auto done = std::make_shared<bool>(false);
        markDone(HighlightReviewDialog::show(screen.host(), *_growth, ClipboardGuardService::instance(), &_ops, 3), done);
        QTRY_VERIFY(screen.findByName<AppButton>(QStringLiteral("btn_review_feedback")));
        screen.findByName<AppButton>(QStringLiteral("btn_review_feedback"))->click();
        QTRY_VERIFY(screen.findByName<FeedbackDialog>(QStringLiteral("feedback_dialog")));
        // The prompt already counts as handled when the feedback form opens, yet its task is still
        // running: it ends only after the form is closed, here by Cancel.
        QVERIFY(storedHandled());
        QVERIFY(!*done);
        screen.findByName<AppButton>(QStringLiteral("btn_feedback_cancel"))->click();
        QTRY_VERIFY(*done);
    }

    void sharingCopiesTheLinkAlone()
    {
        std::shared_ptr<FakeClipboard> clipboard = FakeClipboard::install();
        ScreenTestFixture screen(QSize(960, 680), QStringLiteral("zh"));
        // This test needs its own service, bound to the fake clipboard; the one from init() works
        // on the shared clipboard guard.
        GrowthNudgeService growth(clipboard->service());
        waitForTask(growth.shareAppWithFriends(screen.host()));
        QCOMPARE(clipboard->text.value_or(QString()),
                 QStringLiteral("https://www.example.test/download?utm_source=app_share&utm_medium=referral"));
        QCOMPARE(toastText(), QStringLiteral("已复制分享链接到剪贴板"));
        FakeClipboard::uninstall();
    }

    void feedbackChecksTheContentAndSendsTheChosenType()
    {
        ScreenTestFixture screen;
        const auto done = std::make_shared<bool>(false);
        markDone(FeedbackDialog::show(screen.host(), &_ops, ClipboardGuardService::instance()), done);
        QTRY_VERIFY(screen.findByName<FeedbackDialog>(QStringLiteral("feedback_dialog")));
        auto* content = screen.findByName<QPlainTextEdit>(QStringLiteral("feedback_content_field"));
        auto* contact = screen.findByName<QLineEdit>(QStringLiteral("feedback_contact_field"));
        auto* submit = screen.findByName<AppButton>(QStringLiteral("btn_submit_feedback"));
        QCOMPARE(contact->text(), QStringLiteral("13800138000"));

        // A click beside it does not close it (Escape does: feedback_dialog_test).
        screen.host()->topLayer()->requestDismiss(OverlayDismissReason::Barrier);
        QVERIFY(screen.host()->hasLayers());

        // The error text belongs to the box around the editor, not to the editor, so this climbs
        // the parents until the first FormFieldBox. It stops with null at the top of the tree.
        FormFieldBox* box = nullptr;
        for (QWidget* w = content; w && !box; w = w->parentWidget())
            box = qobject_cast<FormFieldBox*>(w);
        QVERIFY(box);
        content->setPlainText(QStringLiteral("   "));
        submit->click();
        QCOMPARE(box->error(), std::optional<QString>(QStringLiteral("Please enter feedback content")));
        // Four characters as typed but two once trimmed, so it is refused only if the minimum of 3
        // is applied to the trimmed text.
        content->setPlainText(QStringLiteral(" ab "));
        submit->click();
        QCOMPARE(box->error(), std::optional<QString>(QStringLiteral("Feedback is too short, please enter at least 3 characters")));
        QVERIFY(_ops.sent.isEmpty());

        // Trims to exactly 3 characters, the shortest text accepted, and must arrive as "abc". The
        // contact is emptied as well, to show that it is optional.
        content->setPlainText(QStringLiteral(" abc "));
        contact->clear();
        // The type is one choice, one Tab stop at the chosen chip, chosen by the arrows.
        auto* complaint = screen.findByName<ChoiceChip>(QStringLiteral("feedback_type_complaint"));
        auto* suggestion = screen.findByName<ChoiceChip>(QStringLiteral("feedback_type_suggestion"));
        QVERIFY((complaint->focusPolicy() & Qt::TabFocus) && !(suggestion->focusPolicy() & Qt::TabFocus));
        screen.host()->activateWindow();
        // Keyboard focus takes effect only in an active window; without this wait hasFocus() below
        // could be false although the arrow key worked.
        QVERIFY(QTest::qWaitForWindowActive(screen.host()));
        complaint->setFocus(Qt::TabFocusReason);
        QTest::keyClick(complaint, Qt::Key_Right);
        QVERIFY(suggestion->isChecked() && !complaint->isChecked() && suggestion->hasFocus());
        // Enter in the contact field, the form's last, sends as the button does.
        contact->setFocus(Qt::TabFocusReason);
        QTest::keyClick(contact, Qt::Key_Return);
        QTRY_VERIFY(*done);
        QCOMPARE(_ops.sent.size(), 1);
        QCOMPARE(_ops.sent[0].content, QStringLiteral("abc"));
        QCOMPARE(_ops.sent[0].contact, QString());
        // The form is shown in English here, but the type goes out as the Chinese word: the value
        // sent does not follow the display language.
        QCOMPARE(_ops.sent[0].type, QStringLiteral("建议"));
        QVERIFY(_ops.sent[0].deviceInfo.contains(QStringLiteral(" / App v3.3.0")));
        QVERIFY(!_ops.sent[0].deviceInfo.contains(QStringLiteral("CrashRef")));
        QCOMPARE(toastText(), QStringLiteral("Thank you for your feedback! We will evaluate and process it."));
    }

    void aFailedSendKeepsTheDialogWithItsText()
    {
        ScreenTestFixture screen;
        _ops.fail = true;
        const auto done = std::make_shared<bool>(false);
        markDone(FeedbackDialog::show(screen.host(), &_ops, ClipboardGuardService::instance()), done);
        QTRY_VERIFY(screen.findByName<FeedbackDialog>(QStringLiteral("feedback_dialog")));
        screen.findByName<QPlainTextEdit>(QStringLiteral("feedback_content_field"))->setPlainText(QStringLiteral("it broke"));
        screen.findByName<AppButton>(QStringLiteral("btn_submit_feedback"))->click();
        auto* error = screen.findByName<InlineMessage>(QStringLiteral("feedback_error"));
        QTRY_VERIFY(error->isVisible());
        // The "Exception: " prefix thrown by the fake is gone. The button is enabled again and the
        // task has not ended, so the user can try once more.
        QCOMPARE(error->text(), QStringLiteral("Server returned error (500). Please try again later."));
        QVERIFY(screen.findByName<AppButton>(QStringLiteral("btn_submit_feedback"))->isEnabled());
        QVERIFY(!*done);
    }

    void textsFitInBothLanguagesAndSizes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }
    void textsFitInBothLanguagesAndSizes()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ScreenTestFixture screen(size, language);
        const auto reviewDone = std::make_shared<bool>(false);
        markDone(HighlightReviewDialog::show(screen.host(), *_growth, ClipboardGuardService::instance(), &_ops, 12), reviewDone);
        QTRY_VERIFY(screen.findByName<AppButton>(QStringLiteral("btn_review_rate")));
        // Lets pending layout and paint work finish, so the text check measures final sizes.
        EventLoopDrain::run();
        QStringList faults = screen.textFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        screen.screenshot(QStringLiteral("review_prompt_") + language + QString::number(size.width()));
        screen.findByName<AppButton>(QStringLiteral("btn_review_feedback"))->click();
        QTRY_VERIFY(screen.findByName<FeedbackDialog>(QStringLiteral("feedback_dialog")));
        EventLoopDrain::run();
        faults = screen.textFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        screen.screenshot(QStringLiteral("feedback_dialog_") + language + QString::number(size.width()));
        {
            // The contact hint has its line's full height inside the field and clear room to the
            // box's lower edge.
            auto* contact = screen.findByName<QLineEdit>(QStringLiteral("feedback_contact_field"));
            // The field opens filled with the contact from the fake, and the hint shows only while
            // it is empty.
            contact->clear();
            settleLayouts(screen.host());
            // Laying out the hint itself gives the line height its own characters need, which may
            // differ between the two languages.
            QTextLayout layout(contact->placeholderText(), contact->font());
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            QStyleOptionFrame option;
            option.initFrom(contact);
            const QRect contents = contact->style()->subElementRect(QStyle::SE_LineEditContents, &option, contact);
            const int textBottom = contents.center().y() + int(std::ceil(line.height() / 2));
            const QWidget* box = contact->parentWidget();
            const int gap = box->height() - contact->mapTo(box, QPoint(0, textBottom)).y();
            QVERIFY2(line.height() <= contents.height() && gap >= 6,
                     qPrintable(QStringLiteral("line %1 in %2, %3 px to the edge")
                                    .arg(line.height())
                                    .arg(contents.height())
                                    .arg(gap)));
            screen.checkLooks(QStringLiteral("feedback_dialog_hint_") + language + QString::number(size.width()));
        }
        screen.findByName<AppButton>(QStringLiteral("btn_feedback_cancel"))->click();
        // Closing the form also ends the prompt's task, and it has to end before the window it
        // runs in is destroyed.
        QTRY_VERIFY(*reviewDone);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(HighlightReviewDialogTest)
#include "highlight_review_dialog_test.moc"
