/*
 * Asks yes/no questions through QuestionDialog::ask inside a ScreenTestFixture and reads the
 * answers back through a PendingTask. twoAnswers supplies the same question to the tests, which
 * vary its look or change one setting before asking. The page goes into a host before the question
 * is asked, because ask receives just the page and the layer has to open on a host around it.
 * Results are optional bools: true or false for a button, empty for a dismissed question.
 */
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_button.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/question_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {
Question twoAnswers(Question::Look look)
{
    Question question;
    question.objectName = QStringLiteral("q");
    question.look = look;
    question.title = Question::fixed(QStringLiteral("Title"));
    question.message = Question::fixed(QStringLiteral("Message"));
    // The order counts: the first answer gets the focus by default, and the focus test marks
    // answers[1], the yes answer. The last value in each entry is what its button returns.
    question.answers = {
        {Question::fixed(QStringLiteral("No")), QStringLiteral("q_no"), AppButton::Variant::Text, false},
        {Question::fixed(QStringLiteral("Yes")), QStringLiteral("q_yes"), AppButton::Variant::Primary, true}};
    return question;
}
} // namespace

// The shared question card: each button answers its own value, Escape and the scrim none (the
// scrim only where allowed), and a question asked over the window covers the outermost host.
class QuestionDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void eachAnswerAndEscape_data()
    {
        QTest::addColumn<int>("look");
        QTest::addColumn<QString>("press");
        QTest::addColumn<std::optional<bool>>("answer");
        // Two looks times three ways to answer give six rows. The look is stored as an int and
        // cast back to Question::Look in the test.
        for (const int look : {int(Question::Look::Header), int(Question::Look::Badge)}) {
            const QByteArray name = look == int(Question::Look::Header) ? "header" : "badge";
            QTest::newRow(name + " yes") << look << "q_yes" << std::optional<bool>(true);
            QTest::newRow(name + " no") << look << "q_no" << std::optional<bool>(false);
            QTest::newRow(name + " escape") << look << "" << std::optional<bool>();
        }
    }
    void eachAnswerAndEscape()
    {
        QFETCH(int, look);
        QFETCH(QString, press);
        QFETCH(std::optional<bool>, answer);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        PendingTask<bool> pending(QuestionDialog::ask(page, twoAnswers(Question::Look(look))));
        QTRY_VERIFY(screen.findByName(QStringLiteral("q")));
        // Both looks show the texts they were given.
        QStringList texts;
        for (QLabel* label : screen.findByName(QStringLiteral("q"))->findChildren<QLabel*>())
            texts << label->text();
        // The title must be the full text of one label, while the message may be part of a longer
        // one. On failure the collected texts are printed.
        QVERIFY2(texts.contains(QStringLiteral("Title"))
                     && texts.join(QLatin1Char(',')).contains(QStringLiteral("Message")),
                 qPrintable(texts.join(QLatin1Char(','))));
        QCOMPARE(screen.findByName<AppButton>(QStringLiteral("q_yes"))->text(), QStringLiteral("Yes"));
        // Rows that name no button are answered with Escape, sent to the top layer itself.
        if (press.isEmpty())
            QTest::keyClick(screen.host()->topLayer(), Qt::Key_Escape);
        else
            screen.findByName<AppButton>(press)->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), answer);
    }

    // The first button has the focus when the question opens, unless an answer asks for it
    // (the one that keeps the user's work): then Enter at once answers that one.
    void theFocusedAnswerTakesEnterAtOnce_data()
    {
        QTest::addColumn<bool>("focusYes");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("first button") << false << "q_no" << std::optional<bool>(false);
        QTest::newRow("marked answer") << true << "q_yes" << std::optional<bool>(true);
    }
    void theFocusedAnswerTakesEnterAtOnce()
    {
        QFETCH(bool, focusYes);
        QFETCH(QString, focused);
        QFETCH(std::optional<bool>, answer);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        screen.host()->window()->activateWindow();
        // The focus widget belongs to the active window, so the window must be active before the
        // question opens.
        QVERIFY(QTest::qWaitForWindowActive(screen.host()->window()));
        Question question = twoAnswers(Question::Look::Badge);
        // With false the question keeps its default focus on the first button; with true the
        // second button should take it.
        question.answers[1].focused = focusYes;
        PendingTask<bool> pending(QuestionDialog::ask(page, std::move(question)));
        // Waits for some widget to have the focus first, since the next line dereferences the
        // pointer. That line then polls until it is the right one.
        QTRY_VERIFY(QApplication::focusWidget());
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), answer);
    }

    void theScrimAnswersOnlyWhereAllowed()
    {
        for (const bool dismissible : {true, false}) {
            ScreenTestFixture screen;
            auto* page = new QWidget;
            screen.host()->setContent(page);
            Question question = twoAnswers(Question::Look::Badge);
            question.barrierDismissible = dismissible;
            PendingTask<bool> pending(QuestionDialog::ask(page, std::move(question)));
            QTRY_VERIFY(screen.host()->hasLayers());
            // Position (5, 5) is in the layer's corner, clear of the card, so the click counts as
            // one on the scrim.
            QTest::mouseClick(screen.host()->topLayer(), Qt::LeftButton, {}, QPoint(5, 5));
            if (dismissible) {
                QTRY_VERIFY(pending.done());
                QCOMPARE(pending.value(), std::optional<bool>());
            } else {
                // Gives a wrongly triggered dismissal the chance to complete before the negative
                // checks; without it they could pass too early.
                QCoreApplication::processEvents();
                QVERIFY(!pending.done());
                QVERIFY(screen.findByName(QStringLiteral("q")));
                // Nothing has answered this question, so it is closed here before the fixture is
                // destroyed at the end of the pass.
                screen.host()->closeAll();
            }
        }
    }

    void overTheWindowCoversTheOutermostHost()
    {
        for (const bool overWindow : {false, true}) {
            ScreenTestFixture screen;
            // Nests one host inside another with the page in the inner one. By default the
            // question opens on inner, the nearest host; with overWindow it opens on the fixture's
            // host.
            auto* inner = new OverlayHost;
            screen.host()->setContent(inner);
            auto* page = new QWidget;
            inner->setContent(page);
            Question question = twoAnswers(Question::Look::Badge);
            question.overWindow = overWindow;
            PendingTask<bool> pending(QuestionDialog::ask(page, std::move(question)));
            QTRY_VERIFY(screen.findByName(QStringLiteral("q")));
            // Checked as a pair, so a layer on both hosts or on neither fails too.
            QCOMPARE(screen.host()->hasLayers(), overWindow);
            QCOMPARE(inner->hasLayers(), !overWindow);
            screen.findByName<AppButton>(QStringLiteral("q_yes"))->click();
            QTRY_VERIFY(pending.done());
        }
    }
};

QTEST_MAIN(QuestionDialogTest)
#include "question_dialog_test.moc"
