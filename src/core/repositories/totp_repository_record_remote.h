#pragma once

#include "core/services/sync/vault_record_remote.h"

class TotpRepository;

// The sync's record endpoints served by the server's TotpRepository.
class TotpRepositoryRecordRemote : public VaultRecordRemote
{
public:
    explicit TotpRepositoryRecordRemote(TotpRepository& repository) : _repository(repository) {}

    QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) override;
    QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) override;
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64 id) override;
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64 id) override;
    // The changes endpoint's records; the whole list from a server without that endpoint.
    QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64 version) override;

private:
    TotpRepository& _repository;
};
