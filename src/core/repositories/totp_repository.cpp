/*
 * Turns record operations into HTTP calls on the shared ApiClient and parses the "data" part of
 * each answer into models. Each call awaits the client, asks JsonReader for "data" and checks its
 * JSON kind before parsing. Reads and the deletion treat an unexpected kind as an empty result,
 * whereas creating, updating and the two sync queries throw, since their callers need a real
 * value. The repository keeps no state besides the client.
 */
#include "core/repositories/totp_repository.h"

#include "core/api/api_exception.h"

namespace {

QList<TotpRecord> readRecords(const Json& list)
{
    QList<TotpRecord> records;
    // Elements that are not objects are skipped without an error, so a list of one object, a null
    // and a number gives one record.
    for (const Json& element : list) {
        if (element.is_object())
            records.append(TotpRecord::fromJson(element));
    }
    return records;
}

QString recordPath(qint64 id)
{
    return QStringLiteral("/api/totp/") + QString::number(id);
}

} // namespace

TotpRepository::TotpRepository(std::shared_ptr<ApiClient> client) : _client(std::move(client)) {}

QCoro::Task<QList<TotpRecord>> TotpRepository::listRecords()
{
    // The data pointer is obtained from this answer, so the answer stays a named local until
    // parsing is over.
    const Json answer = co_await _client->get(QStringLiteral("/api/totp"));
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_array())
        co_return QList<TotpRecord>();
    co_return readRecords(*data);
}

QCoro::Task<std::optional<TotpRecord>> TotpRepository::getRecord(qint64 id)
{
    const Json answer = co_await _client->get(recordPath(id));
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        co_return std::nullopt;
    co_return TotpRecord::fromJson(*data);
}

QCoro::Task<TotpRecord> TotpRepository::createRecord(TotpRecord record)
{
    const Json answer = co_await _client->post(QStringLiteral("/api/totp"), record.toCreatePayload());
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        throw ApiException(QStringLiteral("Invalid TOTP create response"));
    co_return TotpRecord::fromJson(*data);
}

QCoro::Task<QList<TotpRecord>> TotpRepository::createRecordsBatch(QList<TotpRecord> records)
{
    if (records.isEmpty())
        co_return QList<TotpRecord>();
    // The body is a bare JSON array with one create payload per record, in input order.
    Json payloads = Json::array();
    for (const TotpRecord& record : records)
        payloads.push_back(record.toCreatePayload());
    const Json answer = co_await _client->post(QStringLiteral("/api/totp/batch"), payloads);
    const Json* data = JsonReader::dataOf(answer);
    // Two answer shapes are accepted: the list directly under "data", or an object holding it
    // under "records".
    if (data && data->is_array())
        co_return readRecords(*data);
    if (data && data->is_object()) {
        const Json* stored = JsonReader(*data).optArray({"records"});
        // An object without "records" counts as success with nothing listed; only a "data" that is
        // neither a list nor an object reaches the throw below.
        co_return stored ? readRecords(*stored) : QList<TotpRecord>();
    }
    throw ApiException(QStringLiteral("Invalid TOTP batch create response"));
}

QCoro::Task<TotpRecord> TotpRepository::updateRecord(TotpRecord record)
{
    // The id selects the path, and the body is the same payload that createRecord sends.
    const Json answer = co_await _client->put(recordPath(record.id()), record.toCreatePayload());
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        throw ApiException(QStringLiteral("Invalid TOTP update response"));
    co_return TotpRecord::fromJson(*data);
}

QCoro::Task<std::optional<qint64>> TotpRepository::deleteRecord(qint64 id)
{
    const Json answer = co_await _client->del(recordPath(id));
    const Json* data = JsonReader::dataOf(answer);
    // None here does not mean that the deletion failed: a failed request has already thrown from
    // the co_await above. It says only that the answer carried no object to read a version from.
    if (!data || !data->is_object())
        co_return std::nullopt;
    co_return JsonReader(*data).optInt({"vaultUpdatedAt"});
}

QCoro::Task<VaultChangesResult> TotpRepository::getChanges(std::optional<qint64> since)
{
    ApiClient::QueryParameters query;
    if (since && *since >= 1)
        query.insert(QStringLiteral("since"), QString::number(*since));
    const Json answer = co_await _client->get(QStringLiteral("/api/totp/changes"), query);
    const Json* data = JsonReader::dataOf(answer);
    // An empty result in place of the throw would look to the caller like a vault without changes.
    if (!data || !data->is_object())
        throw ApiException(QStringLiteral("Invalid vault changes response"));
    co_return VaultChangesResult::fromJson(*data);
}

QCoro::Task<VaultSyncCheckResult> TotpRepository::checkSync(std::optional<qint64> since)
{
    ApiClient::QueryParameters query;
    if (since)
        query.insert(QStringLiteral("since"), QString::number(*since));
    const Json answer = co_await _client->get(QStringLiteral("/api/totp/sync-check"), query);
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        throw ApiException(QStringLiteral("Invalid sync check response"));
    co_return VaultSyncCheckResult::fromJson(*data);
}
