#pragma once

#include "core/api/api_client.h"
#include "core/models/totp_record.h"
#include "core/models/vault_changes_result.h"
#include "core/models/vault_sync_check_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>
#include <optional>

// The server's record endpoints under "/api/totp". Failures arrive as ApiException; a
// successful answer that lacks what an operation needs fails with a status-less one.
class TotpRepository
{
public:
    explicit TotpRepository(std::shared_ptr<ApiClient> client);

    // The empty list when "data" is not a list.
    QCoro::Task<QList<TotpRecord>> listRecords();
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64 id);
    QCoro::Task<TotpRecord> createRecord(TotpRecord record);
    // An empty input sends nothing.
    QCoro::Task<QList<TotpRecord>> createRecordsBatch(QList<TotpRecord> records);
    QCoro::Task<TotpRecord> updateRecord(TotpRecord record);
    // The vault version after the deletion, when the server names it.
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64 id);
    // "since" is sent only when it is at least 1.
    QCoro::Task<VaultChangesResult> getChanges(std::optional<qint64> since);
    // "since" is sent whenever it is given, 0 and negative values included.
    QCoro::Task<VaultSyncCheckResult> checkSync(std::optional<qint64> since = std::nullopt);

private:
    std::shared_ptr<ApiClient> _client;
};
