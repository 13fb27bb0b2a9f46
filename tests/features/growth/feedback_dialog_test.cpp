#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/feedback_operations.h"
#include "support/event_loop_drain.h"
#include "support/looks_rows.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Offers a fixed contact and only counts submissions. The count lets a test prove that leaving the
// dialog sent nothing.
class ContactFeedbackOperations : public FeedbackOperations
{
public:
    // This is the baseline for "changed": a contact field still holding this text does not count
    // as typed.
    QString initialContact() const override { return QStringLiteral("13800000000"); }
    QCoro::Task<void> submitFeedback(QString, QString, QString, QString) override
    {
        ++sends;
        co_return;
    }
    int sends = 0;
};
} // namespace

// The feedback dialog's ways out by the keyboard.
class FeedbackDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Escape closes it as the other dialogs close; once something was typed (feedback, or a
    // contact other than the one offered) it asks first, and "Continue Editing" keeps it all.
    // A click outside still does nothing.
    void escapeClosesAndAsksOnceSomethingWasTyped_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("asks");
        QTest::newRow("untouched") << QString() << QStringLiteral("13800000000") << false;
        // Two blanks do not count as feedback, so Escape closes the dialog without asking.
        QTest::newRow("blanks only") << QStringLiteral("  ") << QStringLiteral("13800000000") << false;
        QTest::newRow("feedback typed") << QStringLiteral("It crashes") << QStringLiteral("13800000000") << true;
        QTest::newRow("contact changed") << QString() << QStringLiteral("me@example.com") << true;
    }
    void escapeClosesAndAsksOnceSomethingWasTyped()
    {
        QFETCH(QString, content);
        QFETCH(QString, contact);
        QFETCH(bool, asks);
        ScreenTestFixture screen;
        ContactFeedbackOperations operations;
        // Shared with the waiting task, so the flag stays valid for as long as either side needs
        // it.
        auto done = std::make_shared<bool>(false);
        markDone(FeedbackDialog::show(screen.host(), &operations, ClipboardGuardService::instance()), done);
        QTRY_VERIFY(screen.findByName("feedback_content_field"));
        auto* field = screen.findByName<QPlainTextEdit>("feedback_content_field");
        auto* contactField = screen.findByName<QLineEdit>("feedback_contact_field");
        QCOMPARE(contactField->text(), QStringLiteral("13800000000"));
        field->setFocus();
        QTest::keyClicks(field, content);
        // Replaces the offered contact. In the rows that pass the same number again, nothing
        // really changes.
        contactField->setText(contact);

        // A point in the layer's corner, away from the dialog. It comes before Escape because the
        // dialog must still be open to show that the click was ignored.
        QTest::mouseClick(screen.findByName("feedback_layer"), Qt::LeftButton, {}, QPoint(3, 3));
        // Lets pending events run first; a close started by the click could otherwise go unnoticed
        // by the check below.
        EventLoopDrain::run();
        QVERIFY(!*done);
        QTest::keyClick(field, Qt::Key_Escape);
        if (asks) {
            QTRY_VERIFY(screen.findByName("discard_feedback_dialog"));
            QVERIFY(!*done);
            screen.findByName<QPushButton>("btn_continue_editing")->click();
            // Only the question goes away. The dialog stays open, with both fields as they were.
            QTRY_VERIFY(!screen.findByName("discard_feedback_dialog"));
            QVERIFY(!*done);
            QCOMPARE(field->toPlainText(), content);
            QCOMPARE(contactField->text(), contact);
            // Having chosen to continue once does not settle it: the next Escape has to ask again,
            // and this time the feedback is discarded.
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(screen.findByName("discard_feedback_dialog"));
            screen.findByName<QPushButton>("btn_discard_feedback")->click();
        }
        QTRY_VERIFY(*done);
        QVERIFY(!screen.findByName("feedback_dialog"));
        QVERIFY(!screen.findByName("discard_feedback_dialog"));
        // Neither closing directly nor discarding may submit anything.
        QCOMPARE(operations.sends, 0);
    }

    // The question over the dialog, in both languages at both sizes.
    void discardQuestionLooks_data()
    {
        addLooksRows();
    }
    void discardQuestionLooks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ScreenTestFixture screen(size, language);
        ContactFeedbackOperations operations;
        auto done = std::make_shared<bool>(false);
        markDone(FeedbackDialog::show(screen.host(), &operations, ClipboardGuardService::instance()), done);
        QTRY_VERIFY(screen.findByName("feedback_content_field"));
        auto* field = screen.findByName<QPlainTextEdit>("feedback_content_field");
        // Set without key events, and Escape is still expected to ask, so what counts is the
        // field's content and not how it got there.
        field->setPlainText(QStringLiteral("It crashes when I scan a code"));
        // arg() binds tighter than +, so it fills only the size part and the language is put in
        // front: "en" at 400 by 300 would give "en_400x300".
        const QString suffix = language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        // Has to come before Escape, while the dialog is still seen without the question over it.
        screen.checkLooks(QStringLiteral("feedback_") + suffix, 8);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(screen.findByName("discard_feedback_dialog"));
        screen.checkLooks(QStringLiteral("feedback_discard_") + suffix, 3);
        // Ends the dialog's task, so nothing is left waiting when the fixture goes.
        screen.findByName<QPushButton>("btn_discard_feedback")->click();
        QTRY_VERIFY(*done);
    }
};

QTEST_MAIN(FeedbackDialogTest)
#include "feedback_dialog_test.moc"
