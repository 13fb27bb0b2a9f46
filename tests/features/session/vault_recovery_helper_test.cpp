/*
 * Checks how a recovery-key reset turns a vault sealed under an old key into a payload sealed
 * under a new one. The recovery copy, which is the old key encrypted with the recovery material,
 * is made once for the whole run, while the server, client, repository and row store are rebuilt
 * before each test. The tests go through prepare(), which runs the helper to its end and hands
 * back the plan or lets its ApiException through. A plan is judged by opening its items with the
 * new key, and the fake server's request log shows whether the network was used.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/totp_repository.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/vault_recovery_helper.h"
#include "support/fake_server.h"
#include "support/memory_vault_row_store.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QTest>

namespace {

// These texts are compared word for word, so a change of wording in the helper has to be repeated
// here. The two invalid-key texts are one error in two languages: the zh argument picks between
// them, even though init() holds the override locale at English.
const QString invalidKeyEn = QStringLiteral("Invalid recovery key. Please double-check and try again.");
const QString invalidKeyZh = QStringLiteral("应急恢复密钥不正确，请核对后重试");
const QString abortEn = QStringLiteral(
    "Failed to decrypt existing vault records with recovery key; reset aborted to prevent data loss.");

// Builds a record that is already open: a secret in clear and no encrypted payload. The secret is
// the same in each one, so tests tell records apart by name.
TotpRecord plainRecord(qint64 id, const QString& name, bool favorite = false)
{
    TotpRecordFields fields;
    fields.id = id;
    fields.name = name;
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.isFavorite = favorite;
    return TotpRecord(std::move(fields));
}

// The payload must come in already sealed, as the row is only labelled with the master mode. The
// defaults describe a row with no local change; a pending change is given by passing both dirty
// and op.
EncryptedVaultRow masterRow(qint64 id, const QString& payload, bool dirty = false,
                            std::optional<VaultPendingOp> op = std::nullopt)
{
    EncryptedVaultRow row;
    row.id = id;
    row.syncVersion = 3;
    row.encryptionMode = VaultRowEncryptionMode::master;
    row.encryptedPayload = payload;
    row.dirty = dirty;
    row.pendingOp = op;
    return row;
}

// The name inside a sealed item, opened with the key it should be sealed under.
QString nameInItem(const Json& item, const SecretBytes& key)
{
    // Only the payload goes into the record, so a name that comes back can only have come out of
    // the ciphertext. A key that does not fit gives a marker instead of a failure, which lets a
    // test assert that an item stays closed.
    TotpRecordFields fields;
    fields.encryptedPayload = JsonReader::toQString(item.at("encrypted_payload"));
    const auto [opened, record] = VaultCryptoService::instance().decryptRecordWithStatus(TotpRecord(fields), key);
    return opened ? record.name() : QStringLiteral("<sealed>");
}

} // namespace

// The re-encryption of a recovery-key reset: the old key comes out of the recovery copy, every
// record that opens under it goes out sealed under the new key.
class VaultRecoveryHelperTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<ApiClient> _client;
    std::unique_ptr<TotpRepository> _repository;
    qint64 _userId = 0;
    MemoryVaultRowStore _rows;
    const VaultCryptoService& _crypto = VaultCryptoService::instance();
    // The keys and the material are drawn once per test object and shared by its tests, which
    // keeps a recovery copy made from them valid from one test to the next.
    SecretBytes _oldKey = CryptoPrimitives::randomSecret(32);
    SecretBytes _newKey = CryptoPrimitives::randomSecret(32);
    SecretBytes _material = CryptoPrimitives::randomSecret(32);
    // init() does not rebuild this, so a test that swaps it has to put a good copy back.
    QString _recoveryCopy;

    VaultRecoveryResetPlan prepare(QList<TotpRecord> records, bool offline, bool locked, bool zh,
                                   const SecretBytes& material)
    {
        // Blocks until the task is done. A failure inside the task surfaces here as an exception,
        // which the try blocks in the tests depend on.
        return waitForTask(VaultRecoveryHelper::prepareRecoveryReset(std::move(records), offline, locked, zh, _newKey,
                                                                     material, _recoveryCopy, _rows, *_repository));
    }

private slots:
    void initTestCase()
    {
        TestAppStorage::useFreshMemory();
        _recoveryCopy = _crypto.encryptBytes(_oldKey, _material);
    }

    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _client = _server->createSignedInClient(_userId);
        _repository = std::make_unique<TotpRepository>(_client);
        _rows = MemoryVaultRowStore();
        // Empties the log after the setup, so that a check for no requests speaks only of what
        // prepare() sent.
        _server->clearRequests();
    }

    void cleanup()
    {
        // Taken down in the reverse order of making: the repository uses the client, and the
        // client talks to the server.
        _repository.reset();
        _client.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void keyThatDoesNotOpenTheCopyFailsBeforeAnyRequest_data()
    {
        // An empty copy keeps the good recovery copy; "short" and "garbage" are markers that the
        // test turns into a bad one.
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("wrongMaterial");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong key, English") << QString() << true << false << invalidKeyEn;
        QTest::newRow("wrong key, Chinese") << QString() << true << true << invalidKeyZh;
        // Opens, but holds 16 bytes: no master key.
        QTest::newRow("short key inside") << QStringLiteral("short") << false << false << invalidKeyEn;
        QTest::newRow("not an envelope") << QStringLiteral("garbage") << false << false << invalidKeyEn;
    }

    void keyThatDoesNotOpenTheCopyFailsBeforeAnyRequest()
    {
        QFETCH(QString, copy);
        QFETCH(bool, wrongMaterial);
        QFETCH(bool, zh);
        QFETCH(QString, message);
        if (copy == QLatin1String("short"))
            _recoveryCopy = _crypto.encryptBytes(CryptoPrimitives::randomSecret(16), _material);
        else if (copy == QLatin1String("garbage"))
            _recoveryCopy = QStringLiteral("not:an:envelope");
        const SecretBytes other = CryptoPrimitives::randomSecret(32);
        try {
            // Online, locked and with no records is the case that would have to ask the server for
            // its list. The empty request log afterwards therefore shows that the key is checked
            // before anything is fetched.
            prepare({}, false, true, zh, wrongMaterial ? other : _material);
            QFAIL("a recovery key that does not open the copy must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(_server->requests().isEmpty());
        _recoveryCopy = _crypto.encryptBytes(_oldKey, _material);
    }

    void recordsInMemoryAreSealedUnderTheNewKey()
    {
        // The second id is far above the first so that the helper takes it for a temporary one.
        // The item then goes out without an id but keeps its place: sort_order follows the
        // position in the list, 0 for "first" and 1 for "second".
        const qint64 temporaryId = 1'700'000'000'000'000LL;
        const VaultRecoveryResetPlan plan =
            prepare({plainRecord(12, QStringLiteral("first"), true), plainRecord(temporaryId, QStringLiteral("second"))},
                    false, false, false, _material);
        QVERIFY(_server->requests().isEmpty()); // records at hand: nothing fetched
        QCOMPARE(plan.plaintextRecords.size(), 2);
        QCOMPARE(plan.reEncryptedPayload.size(), std::size_t(2));
        const Json& first = plan.reEncryptedPayload.at(0);
        const Json& second = plan.reEncryptedPayload.at(1);
        QCOMPARE(first.value("id", qint64(0)), qint64(12));
        QVERIFY(!second.contains("id")); // a temporary id is not the server's
        // The fallback -1 is no position, so a missing sort_order cannot pass for the first item's
        // 0.
        QCOMPARE(first.value("sort_order", -1), 0);
        QCOMPARE(second.value("sort_order", -1), 1);
        QCOMPARE(first.value("is_favorite", false), true);
        QCOMPARE(nameInItem(first, _newKey), QStringLiteral("first"));
        QCOMPARE(nameInItem(second, _newKey), QStringLiteral("second"));
        QCOMPARE(nameInItem(first, _oldKey), QStringLiteral("<sealed>"));
    }

    void lockedVaultReadsTheRowsOfflineAndTheServerOnline_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("offline: row store") << true;
        QTest::newRow("online: server list") << false;
    }

    void lockedVaultReadsTheRowsOfflineAndTheServerOnline()
    {
        QFETCH(bool, offline);
        const QString a = _crypto.encryptRecord(plainRecord(0, QStringLiteral("alpha")), _oldKey);
        const QString b = _crypto.encryptRecord(plainRecord(0, QStringLiteral("beta")), _oldKey);
        const QString deleted = _crypto.encryptRecord(plainRecord(0, QStringLiteral("deleted")), _oldKey);
        // Three rows go in and two are expected back offline: 22 waits for an update and still
        // counts, 23 waits for removal and does not.
        waitForTask(_rows.putRows({masterRow(21, a), masterRow(22, b, true, VaultPendingOp::update),
                                   masterRow(23, deleted, true, VaultPendingOp::remove)}));
        for (const QString& payload : {a, b})
            _server->state().createRecord(_userId, Json{{"name", ""}, {"encrypted_payload", payload.toStdString()}});

        // The in-memory list is ignored while locked.
        const VaultRecoveryResetPlan plan =
            prepare({plainRecord(99, QStringLiteral("stale"))}, offline, true, false, _material);
        QStringList names;
        for (const TotpRecord& record : plan.plaintextRecords) {
            names.append(record.name());
            // An opened record must no longer carry the ciphertext made with the old key.
            QVERIFY(!record.encryptedPayload());
        }
        QCOMPARE(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        // Both sources hold the same two names, so only the request count tells which one was
        // read: 0 offline, 1 online.
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp")).size(), offline ? 0 : 1);
        QCOMPARE(nameInItem(plan.reEncryptedPayload.at(1), _newKey), QStringLiteral("beta"));
    }

    // A record sealed under another key is left out of the reset and kept exactly as it
    // came; only a vault where nothing opens aborts, since the key plainly is not the vault's.
    void recordThatDoesNotOpenIsSkippedNotResealed()
    {
        const QString good = _crypto.encryptRecord(plainRecord(0, QStringLiteral("good")), _oldKey);
        const QString foreign =
            _crypto.encryptRecord(plainRecord(0, QStringLiteral("foreign")), CryptoPrimitives::randomSecret(32));
        waitForTask(_rows.putRows({masterRow(31, good), masterRow(32, foreign)}));
        // The vault is not locked here, but the list passed in is empty, and the helper then turns
        // to the stored rows.
        const VaultRecoveryResetPlan plan = prepare({}, true, false, false, _material);
        QCOMPARE(plan.plaintextRecords.size(), 1);
        QCOMPARE(plan.plaintextRecords.first().name(), QStringLiteral("good"));
        QCOMPARE(plan.reEncryptedPayload.size(), std::size_t(1));
        QCOMPARE(nameInItem(plan.reEncryptedPayload.at(0), _newKey), QStringLiteral("good"));
        QCOMPARE(plan.unopenedRecords.size(), 1);
        QCOMPARE(plan.unopenedRecords.first().id(), 32);
        QCOMPARE(plan.unopenedRecords.first().encryptedPayload(), std::optional<QString>(foreign));

        // With row 31 gone, none of the remaining rows opens, so the helper throws instead of
        // returning a plan with an empty payload.
        waitForTask(_rows.deleteRow(31));
        try {
            prepare({}, true, false, false, _material);
            QFAIL("a vault where nothing opens must abort the reset");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), abortEn);
        }
    }
};

// Runs under a QCoreApplication: there is an event loop for the tasks and the fake server, but no
// GUI, so no test here may create a widget.
QTEST_GUILESS_MAIN(VaultRecoveryHelperTest)
#include "vault_recovery_helper_test.moc"
