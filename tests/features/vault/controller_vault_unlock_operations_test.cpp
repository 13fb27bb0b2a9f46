/*
 * Drives the vault unlock dialog against a live SessionController whose client talks to a local
 * fake server. Before each test, init() signs a user in, stores one record, turns encryption on
 * and locks the vault; the recovery key it gets back is kept for the reset test. A test then opens
 * the dialog, fills fields and clicks by object name, and polls for the answer that the run()
 * coroutine stores. Success is judged twice, by that answer and by whether the record's name can
 * be read again.
 */
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"
#include "support/fake_server.h"
#include "support/session_test_access.h"
#include "support/task_waiter.h"
#include "support/temporary_app_storage.h"
#include "support/test_record_builder.h"
#include "widgets/overlay_host.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The unlock dialog over the real session controller: an end-to-end encrypted vault on the
// fake server, locked, then opened through the dialog with the master password or reset with
// the recovery key.
class ControllerVaultUnlockOperationsTest : public QObject
{
    Q_OBJECT

    static constexpr const char* masterPassword = "correct horse battery";

    std::unique_ptr<TemporaryAppStorage> _storage;
    std::unique_ptr<FakeServer> _server;
    std::unique_ptr<UnifiedRealtimeClient> _realtime;
    std::unique_ptr<SessionController> _session;
    std::unique_ptr<OverlayHost> _host;
    QPointer<VaultRecoveryDialog> _dialog;
    // The outer optional stays empty until the dialog's coroutine ends; the inner one is the
    // answer itself. A dialog that closed without an answer can therefore be told from one that is
    // still open.
    std::optional<std::optional<bool>> _result;
    QString _recoveryKey;

    QCoro::Task<void> run(bool recovery)
    {
        _result = co_await VaultRecoveryDialog::show(_host.get(), *_session, recovery);
    }

    void open(bool recovery)
    {
        // A fresh host per call, and the old result cleared before run(), so a wait on _result
        // cannot be met by an earlier dialog.
        _host = std::make_unique<OverlayHost>();
        AppLocalizations::installScope(_host.get());
        _host->resize(600, 700);
        _host->QWidget::show();
        _result.reset();
        // The task is not awaited: a QCoro coroutine runs at once up to its first suspension, so
        // the dialog must already be a child of the host when the lookup below happens. The rest
        // runs from the event loop.
        run(recovery);
        _dialog = _host->findChild<VaultRecoveryDialog*>();
        QVERIFY(_dialog);
    }

    void type(const char* field, const QString& text)
    {
        auto* edit = _dialog->findChild<QLineEdit*>(QString::fromLatin1(field));
        QVERIFY(edit);
        edit->setText(text);
    }

    void submit()
    {
        auto* button = _dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"));
        QVERIFY(button);
        button->click();
    }

    QStringList names() const
    {
        QStringList list;
        for (const TotpRecord& record : _session->records())
            list << record.name();
        return list;
    }

    // The vault as a locked app holds it: rows sealed, no key, nothing decrypted.
    void lock()
    {
        // The key goes first, then the decrypted rows. VaultKeyManager is one instance for the
        // whole process, so its state is not bound to the session a test creates.
        VaultKeyManager::instance().lock();
        _session->syncCoordinator().clearMemoryPlaintext();
        QVERIFY(_session->records().isEmpty());
    }

private slots:
    void init()
    {
        // The tests compare English error texts, so the locale is fixed whatever the machine uses.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _storage = std::make_unique<TemporaryAppStorage>();
        QVERIFY(_storage->isValid());
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        const qint64 userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _realtime = std::make_unique<UnifiedRealtimeClient>();

        SessionController::Services services;
        services.realtime = _realtime.get();
        _session = std::make_unique<SessionController>(_server->createSignedInClient(userId), services);
        TaskWaiter::wait(_session->syncCoordinator().loadFromLocalStore(false));
        SessionTestAccess::signIn(*_session, AuthUser::fromJson(_server->state().userJson(*_server->state().user(userId))));
        const TotpRecord record = TestRecordBuilder(0, QStringLiteral("GitHub")).secret(QStringLiteral("JBFHX9CSUMMI2IFV"));
        // The record is stored as plaintext before encryption is enabled, so there is something to
        // seal and later to find again under the name GitHub.
        TaskWaiter::wait(_session->syncCoordinator().replaceAllPlaintextInStore({record}, false));
        _recoveryKey = TaskWaiter::wait(_session->enableVaultEncryption(QString::fromLatin1(masterPassword)));
        // Locking waits until the session is idle, so that no sync or other work still needs the
        // key or the plaintext.
        QTRY_VERIFY(!_session->isSyncing() && !_session->isBusy());
        lock();
    }

    void cleanup()
    {
        // Users go before what they use: the dialog refers to the session, the session holds a raw
        // pointer to the realtime client, and the storage goes last.
        _host.reset();
        QTRY_VERIFY(!_session->isSyncing() && !_session->isBusy());
        _session.reset();
        _realtime.reset();
        _server.reset();
        _storage.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void passwordOpensTheVaultAfterAWrongOne()
    {
        open(false);
        type("vault_password_field", QStringLiteral("not the password"));
        submit();
        QTRY_COMPARE_WITH_TIMEOUT(_dialog->errorText(),
                                  std::optional<QString>(QStringLiteral("Incorrect master password, please try again")),
                                  30000);
        // A refused password must leave the dialog ready for another try, with nothing decrypted.
        QVERIFY(!_dialog->isSubmitting());
        QVERIFY(names().isEmpty());

        type("vault_password_field", QString::fromLatin1(masterPassword));
        submit();
        QTRY_VERIFY_WITH_TIMEOUT(_result.has_value(), 30000);
        QCOMPARE(*_result, std::optional<bool>(true));
        QCOMPARE(names(), QStringList{QStringLiteral("GitHub")});
        QVERIFY(!_session->isVaultLocked());
    }

    void recoveryKeyResetsThePassword()
    {
        open(true);
        type("vault_recovery_key_field", QStringLiteral("not-a-recovery-key-at-all-0000"));
        type("vault_new_password_field", QStringLiteral("brand new pass"));
        submit();
        QTRY_COMPARE_WITH_TIMEOUT(
            _dialog->errorText(),
            std::optional<QString>(QStringLiteral("Invalid recovery key. Please double-check and try again.")), 30000);

        // Letter case and hyphens do not matter to the key.
        type("vault_recovery_key_field", _recoveryKey.toLower().remove(QLatin1Char('-')));
        // The new password is not typed again: the failed attempt has to leave that field filled
        // for this one to succeed.
        submit();
        QTRY_VERIFY_WITH_TIMEOUT(_result.has_value(), 60000);
        QCOMPARE(*_result, std::optional<bool>(true));
        QCOMPARE(names(), QStringList{QStringLiteral("GitHub")});

        // Locking again and opening with the new password shows that the reset changed the
        // password, and did not just open the vault once.
        lock();
        QVERIFY(TaskWaiter::wait(_session->unlockVaultWithPassword(QStringLiteral("brand new pass"))));
        QCOMPARE(names(), QStringList{QStringLiteral("GitHub")});
    }
};

QTEST_MAIN(ControllerVaultUnlockOperationsTest)
#include "controller_vault_unlock_operations_test.moc"
