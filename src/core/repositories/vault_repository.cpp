/*
 * Builds the JSON bodies for the vault endpoints and reads their answers. The three calls that
 * change the vault's encryption share vaultVersionOf to turn an answer into a version number,
 * while the security info and the password check parse "data" themselves. The static item builders
 * are meant for the record lists that callers pass into those calls, and they share one rule on
 * which ids may be sent. Hashes, salts and records arrive ready-made; nothing is derived or
 * encrypted here.
 */
#include "core/repositories/vault_repository.h"

#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"

#include <QDateTime>

namespace {

// Accepts ids from 1 up to 999999999999. For example, 42 is sent, while 0, -3 and 1000000000000
// are left out of the item.
bool isServerId(qint64 id)
{
    return id > 0 && id < 1000000000000LL;
}

} // namespace

VaultRepository::VaultRepository(std::shared_ptr<ApiClient> client) : _client(std::move(client)) {}

// Never throws over a missing version: without a "data" object, or when "vaultUpdatedAt" is absent
// or not a number, the current time in milliseconds stands in.
qint64 VaultRepository::vaultVersionOf(const Json& answer)
{
    const Json* data = JsonReader::dataOf(answer);
    if (data && data->is_object()) {
        const auto version = data->find("vaultUpdatedAt");
        // is_number accepts integers and floating-point values alike, so both are read as a double
        // and then cut to an integer. A number sent as text does not pass and falls back to the
        // clock.
        if (version != data->end() && version->is_number())
            return JsonReader::truncate(version->get<double>());
    }
    return QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<VaultSecurityInfoModel> VaultRepository::getVaultSecurityInfo()
{
    const Json answer = co_await _client->get(QStringLiteral("/api/vault/security-info"));
    const Json* data = JsonReader::dataOf(answer);
    // The message is picked by the app's language at the moment of failure.
    if (!data || !data->is_object())
        throw ApiException(AppLocaleState::pick(QStringLiteral("获取凭证库安全状态响应异常"),
                                                QStringLiteral("Invalid vault security status response.")));
    co_return VaultSecurityInfoModel::fromJson(*data);
}

QCoro::Task<qint64> VaultRepository::setupVaultEncryption(VaultEncryptionSetup setup)
{
    Json body = Json::object();
    body["vaultSalt"] = JsonReader::toStd(setup.vaultSalt);
    body["vaultAuthHash"] = JsonReader::toStd(setup.vaultAuthHash);
    body["recoverySalt"] = JsonReader::toStd(setup.recoverySalt);
    body["recoveryAuthHash"] = JsonReader::toStd(setup.recoveryAuthHash);
    body["recoveryEncryptedKey"] = JsonReader::toStd(setup.recoveryEncryptedKey);
    body["vaultKdfIterations"] = kdfIterations;
    // The list is moved out of the by-value parameter to spare a deep copy, so setup must not be
    // used for its records after this.
    body["initialEncryptedRecords"] = std::move(setup.initialEncryptedRecords);
    const Json answer = co_await _client->post(QStringLiteral("/api/vault/setup-encryption"), body);
    co_return vaultVersionOf(answer);
}

QCoro::Task<bool> VaultRepository::verifyVaultPassword(QString vaultAuthHash)
{
    Json body = Json::object();
    body["vaultAuthHash"] = JsonReader::toStd(vaultAuthHash);
    const Json answer =
        co_await _client->post(QStringLiteral("/api/vault/verify-password"), body);
    const Json* data = JsonReader::dataOf(answer);
    // A malformed answer reads as a wrong password, not as an error; failures of the request
    // itself still throw from the co_await.
    if (!data || !data->is_object())
        co_return false;
    const auto valid = data->find("valid");
    // The end test must precede the dereference, and is_boolean must precede get.
    co_return valid != data->end() && valid->is_boolean() && valid->get<bool>();
}

QCoro::Task<qint64> VaultRepository::disableVaultEncryption(std::optional<QString> vaultAuthHash,
                                                            std::optional<QString> recoveryAuthHash,
                                                            Json decryptedRecords)
{
    Json body = Json::object();
    // Each hash is written only when given, so the server sees a missing key rather than a null.
    // No check is made here that at least one is present.
    if (vaultAuthHash)
        body["vaultAuthHash"] = JsonReader::toStd(*vaultAuthHash);
    if (recoveryAuthHash)
        body["recoveryAuthHash"] = JsonReader::toStd(*recoveryAuthHash);
    body["decryptedRecords"] = std::move(decryptedRecords);
    const Json answer = co_await _client->post(QStringLiteral("/api/vault/disable-encryption"), body);
    co_return vaultVersionOf(answer);
}

QCoro::Task<qint64> VaultRepository::resetWithRecovery(VaultRecoveryReset reset)
{
    Json body = Json::object();
    body["recoveryAuthHash"] = JsonReader::toStd(reset.recoveryAuthHash);
    body["newVaultSalt"] = JsonReader::toStd(reset.newVaultSalt);
    body["newVaultAuthHash"] = JsonReader::toStd(reset.newVaultAuthHash);
    body["newRecoverySalt"] = JsonReader::toStd(reset.newRecoverySalt);
    body["newRecoveryAuthHash"] = JsonReader::toStd(reset.newRecoveryAuthHash);
    body["newRecoveryEncryptedKey"] = JsonReader::toStd(reset.newRecoveryEncryptedKey);
    body["vaultKdfIterations"] = kdfIterations;
    body["reEncryptedRecords"] = std::move(reset.reEncryptedRecords);
    const Json answer = co_await _client->post(QStringLiteral("/api/vault/reset-with-recovery"), body);
    co_return vaultVersionOf(answer);
}

Json VaultRepository::sealedItem(const TotpRecord& record, int sortOrder, const QString& encryptedPayload)
{
    Json item = Json::object();
    // Without a server id the item has no "id" key at all; the position and the payload are still
    // sent.
    if (isServerId(record.id()))
        item["id"] = record.id();
    item["sort_order"] = sortOrder;
    item["is_favorite"] = record.isFavorite();
    item["encrypted_payload"] = JsonReader::toStd(encryptedPayload);
    return item;
}

Json VaultRepository::plainItem(const TotpRecord& record, int sortOrder)
{
    // The assignments below come after the payload is built, so they replace any "id" or
    // "sort_order" it already holds.
    Json item = record.toCreatePayload();
    if (isServerId(record.id()))
        item["id"] = record.id();
    item["sort_order"] = sortOrder;
    return item;
}
