// The review prompt of the real app on the test X server: a user with two records adds a third
// through the window and is asked for a review; "Report Issue" opens the feedback dialog. Both
// are checked for missing glyphs and clipped texts in Chinese and English, wide and narrow.
// Every run of the app is its own process with a profile in a temporary folder; without
// QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "features/home/totp_home_screen.h"
#include "support/fake_server.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_app_window_runs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_REVIEW_PROMPT_PHASE";
constexpr int pageTimeoutMs = 20000;
} // namespace

// The runs of the app; each test function is started alone in its own process.
class ReviewPromptRuns : public X11AppWindowRuns
{
    Q_OBJECT

    bool showing(const QString& name) const
    {
        QWidget* found = app->findChild<QWidget*>(name);
        return found && found->isVisible();
    }

    // A record entered through the quick actions and the editor, as a user does.
    void addRecord(TotpHomeScreen* home, const QString& account)
    {
        const qsizetype before = home->visibleRecords().size();
        QVERIFY(click(QStringLiteral("fab_quick_actions")));
        QVERIFY(click(QStringLiteral("action_add_credential")));
        QVERIFY(typeInto(QStringLiteral("input_issuer"), QStringLiteral("GitHub")));
        QVERIFY(typeInto(QStringLiteral("input_account_name"), account));
        QVERIFY(typeInto(QStringLiteral("input_secret_key"), QStringLiteral("JBSWY3DPEHPK3PXP")));
        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), before + 1, pageTimeoutMs);
    }

    // At both window sizes: every text of what is open draws and fits; a screenshot each.
    void checkTexts(const QString& what)
    {
        const QString language = qEnvironmentVariable("LANGUAGE").left(2);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(150);
            const QString name = QStringLiteral("%1_%2_%3x%4").arg(what, language).arg(size.width()).arg(size.height());
            X11AppRun::screenImage(app, name);
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            QVERIFY2(checked >= 4, qPrintable(name + QStringLiteral(": ") + QString::number(checked)));
        }
        app->resize(960, 680);
        QTRY_COMPARE_WITH_TIMEOUT(app->size(), QSize(960, 680), pageTimeoutMs);
    }

private slots:
    void cleanup() { delete app; }

    void agreeAndUseOffline()
    {
        launch();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
    }

    // Two records are not enough to be asked.
    void addTwoRecords()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        for (const char* account : {"ann", "bob"}) {
            addRecord(home, QString::fromLatin1(account));
            if (QTest::currentTestFailed())
                return;
        }
        QTest::qWait(300);
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
    }

    // After a restart: the third record asks for a review; "Report Issue" opens the feedback
    // dialog.
    void thirdRecordAsksForAReview()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 2, pageTimeoutMs);
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
        addRecord(home, QStringLiteral("cid"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shown(QStringLiteral("highlight_review_dialog")));
        QVERIFY(shown(QStringLiteral("btn_review_rate")));
        checkTexts(QStringLiteral("review_prompt"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY(click(QStringLiteral("btn_review_feedback")));
        QVERIFY(shown(QStringLiteral("feedback_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!showing(QStringLiteral("highlight_review_dialog")), pageTimeoutMs);
        QVERIFY(shown(QStringLiteral("btn_submit_feedback")));
        checkTexts(QStringLiteral("feedback_dialog"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(click(QStringLiteral("btn_feedback_cancel")));
        QTRY_VERIFY_WITH_TIMEOUT(!showing(QStringLiteral("feedback_dialog")), pageTimeoutMs);
    }
};

// Starts the runs above as processes on the X server, each with the profile it is given.
class ReviewPromptX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void aThirdRecordAsksForAReviewAndReportIssueOpensFeedback_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en_US");
    }
    void aThirdRecordAsksForAReviewAndReportIssueOpensFeedback()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = X11AppRun::runPhases(phaseVariable,
                                                     {QStringLiteral("agreeAndUseOffline"), QStringLiteral("addTwoRecords"),
                                                      QStringLiteral("thirdRecordAsksForAReview")},
                                                     profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<ReviewPromptRuns, ReviewPromptX11Test>(phaseVariable, argc, argv);
}

#include "review_prompt_x11_test.moc"
