/*
 * Signs in through the real page, session controller and a fake server, then checks the session's
 * records, the page stack and the server's state together. The data-driven case plants a record of
 * a different account in the local store before the page opens, so that signing in as alice raises
 * the switch-account question, and clicks one of its three answers. The other case submits a wrong
 * password and reads the banner. Users must exist on the server before the form is submitted, and
 * results are awaited with QTRY macros, which keep the event loop running meanwhile.
 */
#include "core/services/account/captcha_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "features/account/login_screen.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "widgets/app_navigator.h"
#include "widgets/inline_message.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

// The sign-in page over the real session and the fake server: each answer of the
// switch-account question, and the server's refusal in the banner.
class LoginScreenSessionTest : public QObject
{
    Q_OBJECT

    static QStringList names(const QList<TotpRecord>& records)
    {
        QStringList list;
        for (const TotpRecord& record : records)
            list.append(record.name());
        // Sorted so that the comparisons do not depend on the order in which the session lists its
        // records.
        list.sort();
        return list;
    }

private slots:
    void switchAnswers_data()
    {
        // The value is the object name of the button to click; the same string later selects which
        // expectations apply.
        QTest::addColumn<QString>("choice");
        QTest::newRow("merge") << "btn_switch_account_merge";
        QTest::newRow("only new") << "btn_switch_account_only_new";
        QTest::newRow("cancel") << "btn_switch_account_cancel";
    }
    void switchAnswers()
    {
        QFETCH(QString, choice);
        SessionTestFixture fixture;
        const qint64 alice = fixture.server().state().addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"),
                                                              QStringLiteral("13800000001"));
        fixture.server().state().createRecord(
            alice, TotpRecord(TestRecordBuilder(0, QStringLiteral("Cloud Mail")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")))
                       .toCreatePayload());
        // The device holds a record of another account that synchronised here before, as that
        // account's vault holds it.
        AppStorage::instance().setIntSync(QStringLiteral("last_synced_user_id"), alice + 100);
        // Created after last_synced_user_id is written, so the session finds the other account's
        // id however early it looks.
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        {
            const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
            VaultLocalRowOptions synced;
            synced.syncVersion = 1;
            synced.baseSyncVersion = 1;
            // The same id as last_synced_user_id above: if alice gets id 1, both say 101, which
            // cannot be mistaken for her own.
            synced.owner = alice + 100;
            const TotpRecord record = TestRecordBuilder(4242, QStringLiteral("Device Only")).secret(QStringLiteral("GEZDGNBVGY3TQOJQ"));
            waitForTask(session->syncCoordinator().rows().putRow(
                *VaultKeyManager::instance().encryptLocalRow(record, deviceKey, false, synced)));
            // The row was put straight into the store; this load brings it into the session's
            // records, which the size check below confirms before the sign-in starts.
            waitForTask(session->syncCoordinator().loadFromLocalStore(false));
        }
        QCOMPARE(session->records().size(), 1);

        // Declared after the session and so destroyed before it, while the session the page was
        // built on still exists.
        ScreenTestFixture screen;
        auto* navigator = new AppNavigator;
        screen.host()->setContent(navigator);
        // A blank home page below the sign-in page makes the depth 2, so a page that closes itself
        // shows as depth 1.
        navigator->setRoot(new QWidget);
        navigator->push(LoginScreen::forSession(*session, CaptchaService::instance()));
        screen.findByName<QLineEdit>(QStringLiteral("input_login_account"))->setText(QStringLiteral("alice"));
        screen.findByName<QLineEdit>(QStringLiteral("input_login_password"))->setText(QStringLiteral("alice-pw"));
        screen.findByName<QAbstractButton>(QStringLiteral("btn_login_submit"))->click();
        // The dialog appears only once the sign-in has got as far as the question; the macro
        // repeats the lookup until it finds it.
        QTRY_VERIFY_WITH_TIMEOUT(screen.findByName<QWidget>(QStringLiteral("switch_account_prompt_dialog")), 10000);
        screen.findByName<QAbstractButton>(choice)->click();
        // The answer lets the sign-in run on, so nothing about its outcome is checked before the
        // session is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), 10000);

        if (choice == QLatin1String("btn_switch_account_cancel")) {
            QVERIFY(!session->user());
            // The new sign-in is ended on the server as well.
            QCOMPARE(fixture.server().requestsTo("POST", QStringLiteral("/api/auth/logout")).size(), 1);
            QCOMPARE(names(session->records()), QStringList{QStringLiteral("Device Only")});
            QCOMPARE(navigator->depth(), 2); // the page stays for another try
            return;
        }
        // With nobody signed in, the default AuthUser makes this a failed comparison instead of a
        // read from an empty optional.
        QCOMPARE(session->user().value_or(AuthUser()).id, alice);
        QTRY_COMPARE(navigator->depth(), 1);
        if (choice == QLatin1String("btn_switch_account_merge")) {
            // One cloud record and one device record make two, here and on the server. The extra
            // parentheses keep the comma inside the braces from splitting the macro's arguments.
            QCOMPARE(names(session->records()), (QStringList{QStringLiteral("Cloud Mail"), QStringLiteral("Device Only")}));
            QCOMPARE(fixture.server().state().records(alice).size(), 2);
        } else {
            // The device's record is gone from the session and was not uploaded, so one record
            // remains on both sides.
            QCOMPARE(names(session->records()), QStringList{QStringLiteral("Cloud Mail")});
            QCOMPARE(fixture.server().state().records(alice).size(), 1);
        }
    }

    void refusedPasswordShowsTheServersMessage()
    {
        SessionTestFixture fixture;
        fixture.server().state().addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"));
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        ScreenTestFixture screen;
        auto* navigator = new AppNavigator;
        screen.host()->setContent(navigator);
        navigator->setRoot(LoginScreen::forSession(*session, CaptchaService::instance()));
        screen.findByName<QLineEdit>(QStringLiteral("input_login_account"))->setText(QStringLiteral("alice"));
        screen.findByName<QLineEdit>(QStringLiteral("input_login_password"))->setText(QStringLiteral("nope"));
        screen.findByName<QAbstractButton>(QStringLiteral("btn_login_submit"))->click();
        // The banner can be looked up before the answer arrives, because it exists while hidden;
        // the wait is for it to become visible.
        auto* banner = screen.findByName<InlineMessage>(QStringLiteral("login_error_banner"));
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 10000);
        QCOMPARE(banner->text(), QStringLiteral("Invalid account or password"));
        QVERIFY(!session->user());
    }
};

QTEST_MAIN(LoginScreenSessionTest)
#include "login_screen_session_test.moc"
