#include "core/api/api_exception.h"
#include "features/account/delete_account_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_account_dialog_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The delete-account dialog: its two gates, the password sent as typed, a refusal shown
// inside it, and the answer after the server confirmed.
class DeleteAccountDialogTest : public QObject
{
    Q_OBJECT

    static DeleteAccountDialog* dialogIn(const ScreenTestFixture& screen)
    {
        return screen.host()->findChild<DeleteAccountDialog*>();
    }

private slots:
    void cleanup() { AppToast::hide(); }

    // Blanks around the password are part of it: an account whose password has them must
    // still be deletable.
    void passwordIsSentAsTyped()
    {
        FakeAccountDialogOperations ops;
        ScreenTestFixture screen;
        PendingTask<bool> pending(DeleteAccountDialog::show(screen.host(), &ops));
        auto* confirm = screen.findByName<QPushButton>("delete_account_confirm");
        auto* box = screen.findByName<QCheckBox>("delete_account_agree_box");
        auto* password = screen.findByName<QLineEdit>("delete_account_password");
        QVERIFY(!confirm->isEnabled());
        password->setText(QStringLiteral(" pass word "));
        QVERIFY(!confirm->isEnabled());
        box->click();
        QVERIFY(confirm->isEnabled());
        box->click();
        QVERIFY(!confirm->isEnabled());
        box->click();
        confirm->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(ops.deletions, QStringList{QStringLiteral(" pass word ")});
        QCOMPARE(pending.value(), std::optional<bool>(true));
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Account deleted successfully"));
    }

    // The server's message inside the dialog; the first keystroke clears it.
    void refusalStaysInTheDialog()
    {
        FakeAccountDialogOperations ops;
        ops.hold = true;
        ops.failure = [] { throw ApiException(QStringLiteral("Password is incorrect"), 403); };
        ScreenTestFixture screen;
        PendingTask<bool> pending(DeleteAccountDialog::show(screen.host(), &ops));
        auto* password = screen.findByName<QLineEdit>("delete_account_password");
        password->setText(QStringLiteral("wrong"));
        screen.findByName<QCheckBox>("delete_account_agree_box")->click();
        screen.findByName<QPushButton>("delete_account_confirm")->click();
        QVERIFY(dialogIn(screen)->isBusy());
        QVERIFY(!screen.findByName<QPushButton>("delete_account_cancel")->isEnabled());
        QVERIFY(!screen.findByName<QWidget>("delete_account_agree")->isEnabled());
        ops.hold = false;
        QTRY_VERIFY(!dialogIn(screen)->isBusy());
        QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(QStringLiteral("Password is incorrect")));
        QVERIFY(screen.findByName<QLabel>("delete_account_error")->isVisible());
        QVERIFY(!pending.done());
        QTest::keyClick(password, Qt::Key_X);
        QVERIFY(!dialogIn(screen)->errorText());
        screen.findByName<QPushButton>("delete_account_cancel")->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(false));
    }

    // The answer was lost ("Unable to connect"); the server then refuses the session, which
    // settles the deletion as done: the dialog closes and says, once, that it was not confirmed.
    // Found while the request is still out, the news comes while the dialog is busy.
    void deletionSettledUnconfirmedClosesTheDialog_data()
    {
        QTest::addColumn<bool>("whileOut");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("later") << false << "en" << QSize(960, 680);
        QTest::newRow("later, zh narrow") << false << "zh" << QSize(440, 760);
        QTest::newRow("while the request is out") << true << "en" << QSize(440, 760);
        QTest::newRow("while the request is out, zh") << true << "zh" << QSize(960, 680);
    }
    void deletionSettledUnconfirmedClosesTheDialog()
    {
        QFETCH(bool, whileOut);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeAccountDialogOperations ops;
        ops.failure = [] { throw ApiException(QStringLiteral("Unable to connect")); };
        ops.hold = whileOut;
        ScreenTestFixture screen(size, language);
        PendingTask<bool> pending(DeleteAccountDialog::show(screen.host(), &ops));
        // A change of the session before any attempt closes nothing.
        ops.settleDeletion();
        QVERIFY(!pending.done());
        screen.findByName<QLineEdit>("delete_account_password")->setText(QStringLiteral("pass"));
        screen.findByName<QCheckBox>("delete_account_agree_box")->click();
        screen.findByName<QPushButton>("delete_account_confirm")->click();
        if (whileOut) {
            QVERIFY(dialogIn(screen)->isBusy());
            ops.settleDeletion();
            ops.hold = false;
        } else {
            QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->errorText());
            QVERIFY(!pending.done());
            ops.settleDeletion();
            // A second notice before the dialog has gone says nothing again.
            const ToastWidget* said = AppToast::current();
            QVERIFY(said);
            ops.settleDeletion();
            QCOMPARE(AppToast::current(), said);
        }
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(true));
        // Nothing showed the account gone: never said as deleted.
        QPointer<ToastWidget> notice = AppToast::current();
        QCOMPARE(notice->message(),
                 language == QLatin1String("zh")
                     ? QStringLiteral("服务器未确认账号是否已注销。您已退出登录，凭据仍保留在本设备上。")
                     : QStringLiteral("The server did not confirm the account's deletion. You are signed out; the "
                                      "records stay on this device."));
        // Said after the dialog closed, to a user who may be looking away: it stays until closed.
        QVERIFY(notice->staysUntilDismissed());
        QTRY_COMPARE(notice->opacity(), 1.0);
        screen.checkLooks(QStringLiteral("delete_account_unconfirmed_") + language + QLatin1Char('_')
                              + QString::number(size.width()),
                          1);
        auto* close = notice->findChild<QPushButton*>(QStringLiteral("app_toast_close"));
        QVERIFY(close);
        close->click();
        QTRY_VERIFY(!notice);
        QCOMPARE(AppToast::current(), nullptr);
    }

    // A 401 to the deletion: the session has ended (the device is signed out) and the account
    // is still there. The dialog says so in the user's language, never the server's raw word,
    // and confirms nothing more; Cancel closes it.
    void aSessionEndedByTheDeletionSaysSoAndConfirmsNothingMore_data() { looks_data(); }
    void aSessionEndedByTheDeletionSaysSoAndConfirmsNothingMore()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeAccountDialogOperations ops;
        ops.failure = [] { throw ApiException(QStringLiteral("Unauthorized"), 401); };
        ScreenTestFixture screen(size, language);
        PendingTask<bool> pending(DeleteAccountDialog::show(screen.host(), &ops));
        auto* password = screen.findByName<QLineEdit>("delete_account_password");
        auto* confirm = screen.findByName<QPushButton>("delete_account_confirm");
        password->setText(QStringLiteral("pass"));
        screen.findByName<QCheckBox>("delete_account_agree_box")->click();
        confirm->click();
        QTRY_VERIFY(!dialogIn(screen)->isBusy());
        const QString said = language == QLatin1String("zh")
            ? QStringLiteral("登录已失效，账号未被注销。请重新登录后再注销。")
            : QStringLiteral("Your session has ended and the account was not deleted. Sign in again to delete it.");
        QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(said));
        QVERIFY(screen.findByName<QLabel>("delete_account_error")->isVisible());
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!screen.findByName<QWidget>("delete_account_agree")->isEnabled());
        QVERIFY(password->isReadOnly());
        QTest::keyClick(password, Qt::Key_Return);
        EventLoopDrain::run();
        QCOMPARE(ops.deletions.size(), 1);
        screen.checkLooks(QStringLiteral("delete_account_session_ended_") + language + QLatin1Char('_')
                              + QString::number(size.width()),
                          9);
        // A language change keeps the words in the dialog's language.
        screen.setLanguage(language == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh"));
        QVERIFY(dialogIn(screen)->errorText() != std::optional<QString>(said));
        QVERIFY(!confirm->isEnabled());
        screen.findByName<QPushButton>("delete_account_cancel")->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(false));
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeAccountDialogOperations ops;
        ScreenTestFixture screen(size, language);
        PendingTask<bool> pending(DeleteAccountDialog::show(screen.host(), &ops));
        screen.checkLooks(QStringLiteral("delete_account_") + language + QLatin1Char('_') + QString::number(size.width()), 9);
    }
};

QTEST_MAIN(DeleteAccountDialogTest)
#include "delete_account_dialog_test.moc"
