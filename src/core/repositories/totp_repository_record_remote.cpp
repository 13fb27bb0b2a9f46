#include "core/repositories/totp_repository_record_remote.h"

#include "core/repositories/totp_repository.h"

QCoro::Task<TotpRecord> TotpRepositoryRecordRemote::createRecord(const TotpRecord& record)
{
    co_return co_await _repository.createRecord(record);
}

QCoro::Task<TotpRecord> TotpRepositoryRecordRemote::updateRecord(const TotpRecord& record)
{
    co_return co_await _repository.updateRecord(record);
}

QCoro::Task<std::optional<qint64>> TotpRepositoryRecordRemote::deleteRecord(qint64 id)
{
    co_return co_await _repository.deleteRecord(id);
}

QCoro::Task<std::optional<TotpRecord>> TotpRepositoryRecordRemote::getRecord(qint64 id)
{
    co_return co_await _repository.getRecord(id);
}
