#include "core/api/api_exception.h"
#include "features/account/delete_account_dialog.h"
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
        QCOMPARE(AppToast::current()->message(),
                 language == QLatin1String("zh")
                     ? QStringLiteral("服务器未确认账号是否已注销。您已退出登录，凭据仍保留在本设备上。")
                     : QStringLiteral("The server did not confirm the account's deletion. You are signed out; the "
                                      "records stay on this device."));
        if (!qEnvironmentVariableIsEmpty("QD_SCREENSHOT_DIR")) {
            QTest::qWait(300);
            screen.host()->window()->grab().save(qEnvironmentVariable("QD_SCREENSHOT_DIR")
                                                 + QStringLiteral("/delete_account_unconfirmed_%1_%2.png")
                                                       .arg(language)
                                                       .arg(size.width()));
        }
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
