/*
 * Exercises VaultRepository against a FakeServer, from the items placed in record lists to the
 * calls that set up, verify, reset and disable vault encryption. The lifecycle test is one chain
 * in which each step depends on the hashes left by the step before, and it checks request bodies,
 * returned versions and server state. The remaining tests plant unusual answers with addFault and
 * check what the repository makes of them.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/vault_repository.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QDateTime>
#include <QFloat16>
#include <QTest>

namespace {

TotpRecord record(qint64 id, bool favorite = false)
{
    TotpRecordFields fields;
    fields.id = id;
    fields.name = QStringLiteral("Mail");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.isFavorite = favorite;
    return TotpRecord(fields);
}

// Keeps the object's own iteration order, so the comparisons below fix the order of the keys as
// well as their names. The expected id, sort_order, is_favorite, encrypted_payload is not
// alphabetical; a Json type that sorted its keys would fail.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

} // namespace

class VaultRepositoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::unique_ptr<VaultRepository> _vault;
    qint64 _alice = 0;

    // Leaves out the initial records and the iteration count. The hashes matter to later steps:
    // aa11 is what verification must match, and bb22 is what permits the recovery reset.
    VaultEncryptionSetup setup() const
    {
        VaultEncryptionSetup value;
        value.vaultSalt = QStringLiteral("c2FsdA==");
        value.vaultAuthHash = QStringLiteral("aa11");
        value.recoverySalt = QStringLiteral("cmVj");
        value.recoveryAuthHash = QStringLiteral("bb22");
        value.recoveryEncryptedKey = QStringLiteral("v1:sealed");
        return value;
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _vault = std::make_unique<VaultRepository>(_server->createSignedInClient(_alice));
    }
    // The server goes last, so the repository and the client it was given never outlive it.
    void cleanup()
    {
        _vault.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void itemsOfTheRecordLists()
    {
        const Json sealed = VaultRepository::sealedItem(record(42, true), 3, QStringLiteral("v1:abc"));
        QCOMPARE(keysOf(sealed), (QStringList{"id", "sort_order", "is_favorite", "encrypted_payload"}));
        QCOMPARE(sealed["sort_order"], Json(3));
        QCOMPARE(sealed["is_favorite"], Json(true));
        // Temporary and unsaved ids are not the server's.
        QVERIFY(!VaultRepository::sealedItem(record(1734567890123456), 0, QStringLiteral("x")).contains("id"));
        // Id 0 marks an unsaved record; sending it would name a record the server does not have.
        QVERIFY(!VaultRepository::plainItem(record(0), 0).contains("id"));

        const Json plain = VaultRepository::plainItem(record(42), 1);
        // A plain item is the create payload with id and sort_order appended, so a field added to
        // the payload is expected here without changing the test.
        QStringList expected = keysOf(record(42).toCreatePayload());
        expected << QStringLiteral("id") << QStringLiteral("sort_order");
        QCOMPARE(keysOf(plain), expected);
    }

    void encryptionLifecycle()
    {
        FakeServerState::Change change;
        // Stored directly in the server's state, before encryption is set up, so that setup has an
        // existing record to seal. The change object hands back the id it was given.
        _server->state().createRecord(_alice, record(0).toCreatePayload(), &change);
        const qint64 existing = change.recordIds.front();

        VaultEncryptionSetup value = setup();
        value.initialEncryptedRecords = Json::array({VaultRepository::sealedItem(record(existing), 0, QStringLiteral("v1:e"))});
        const qint64 version = waitForTask(_vault->setupVaultEncryption(value));
        QCOMPARE(version, _server->state().user(_alice)->vault.version);
        const Json body = _server->lastRequest("POST", QStringLiteral("/api/vault/setup-encryption"))->json();
        QCOMPARE(keysOf(body), (QStringList{"vaultSalt", "vaultAuthHash", "recoverySalt", "recoveryAuthHash",
                                            "recoveryEncryptedKey", "vaultKdfIterations", "initialEncryptedRecords"}));
        // The test never sets a count, so 60000 is the default that gets sent.
        QCOMPARE(body["vaultKdfIterations"], Json(60000));
        // The sealed item was matched by its id: the payload landed on the record that already
        // existed.
        QCOMPARE(_server->state().record(_alice, existing)->value("encrypted_payload", ""), std::string("v1:e"));

        const VaultSecurityInfoModel info = waitForTask(_vault->getVaultSecurityInfo());
        QCOMPARE(info.vaultSalt, std::optional<QString>(QStringLiteral("c2FsdA==")));
        QCOMPARE(info.recoveryEncryptedKey, std::optional<QString>(QStringLiteral("v1:sealed")));

        QVERIFY(waitForTask(_vault->verifyVaultPassword(QStringLiteral("aa11"))));
        // A wrong hash is an ordinary false, not an exception.
        QVERIFY(!waitForTask(_vault->verifyVaultPassword(QStringLiteral("wrong"))));

        VaultRecoveryReset reset;
        // Must equal the recovery hash given at setup. The reset then replaces both hashes: cc33
        // verifies from here on, and dd44 is the one that disables encryption below.
        reset.recoveryAuthHash = QStringLiteral("bb22");
        reset.newVaultSalt = QStringLiteral("bmV3");
        reset.newVaultAuthHash = QStringLiteral("cc33");
        reset.newRecoverySalt = QStringLiteral("cg==");
        reset.newRecoveryAuthHash = QStringLiteral("dd44");
        reset.newRecoveryEncryptedKey = QStringLiteral("v1:new");
        QVERIFY(waitForTask(_vault->resetWithRecovery(reset)) > version);
        // The iteration count and the record list are sent even though the test sets neither.
        QCOMPARE(keysOf(_server->lastRequest("POST", QStringLiteral("/api/vault/reset-with-recovery"))->json()),
                 (QStringList{"recoveryAuthHash", "newVaultSalt", "newVaultAuthHash", "newRecoverySalt",
                              "newRecoveryAuthHash", "newRecoveryEncryptedKey", "vaultKdfIterations", "reEncryptedRecords"}));
        QVERIFY(waitForTask(_vault->verifyVaultPassword(QStringLiteral("cc33"))));

        // Disabling with the recovery hash only sends that hash.
        waitForTask(_vault->disableVaultEncryption(std::nullopt, QStringLiteral("dd44"),
                                                   Json::array({VaultRepository::plainItem(record(existing), 0)})));
        const Json disable = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        // The absent password hash is left out of the body altogether, not sent as null.
        QCOMPARE(keysOf(disable), (QStringList{"recoveryAuthHash", "decryptedRecords"}));
        QVERIFY(!_server->state().user(_alice)->vault.isEncrypted);
    }

    // The version "17" is text, not a number, so it is not used and the current time in
    // milliseconds takes its place. The test can only bracket that value between two clock
    // readings.
    void answersWithoutAVersionFallBackToTheClock()
    {
        FakeFault answer;
        answer.body = QByteArray(R"({"data": {"vaultUpdatedAt": "17"}})");
        _server->addFault("POST", QStringLiteral("/api/vault/setup-encryption"), answer);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 version = waitForTask(_vault->setupVaultEncryption(setup()));
        QVERIFY(version >= before && version <= QDateTime::currentMSecsSinceEpoch());
    }

    // The text "true" does not count as a match, so a malformed answer can never unlock anything
    // by looking truthy.
    void verifyNeedsAJsonTrue()
    {
        FakeFault answer;
        answer.body = QByteArray(R"({"data": {"valid": "true"}})");
        _server->addFault("POST", QStringLiteral("/api/vault/verify-password"), answer);
        QVERIFY(!waitForTask(_vault->verifyVaultPassword(QStringLiteral("aa11"))));
    }

    // The message is chosen when the call fails, so switching the locale between rounds changes
    // the text. The planted answer has to serve both rounds.
    void securityInfoAnswerWithoutAnObject()
    {
        FakeFault answer;
        answer.body = QByteArray(R"({"data": 5})");
        _server->addFault("GET", QStringLiteral("/api/vault/security-info"), answer);
        for (const auto& [language, text] : {std::pair{"en", "Invalid vault security status response."},
                                             std::pair{"zh", "获取凭证库安全状态响应异常"}}) {
            AppLocaleState::setOverrideLocale(QString::fromLatin1(language));
            try {
                waitForTask(_vault->getVaultSecurityInfo());
                // Reached only if no exception came. QFAIL returns from the test, and cleanup
                // still lifts the locale override.
                QFAIL("expected a failure");
            } catch (const ApiException& error) {
                QCOMPARE(error.message(), QString::fromUtf8(text));
                // The failure lies in the content of the answer, so no HTTP status is attached.
                QVERIFY(!error.statusCode());
            }
        }
    }
};

QTEST_GUILESS_MAIN(VaultRepositoryTest)
#include "vault_repository_test.moc"
