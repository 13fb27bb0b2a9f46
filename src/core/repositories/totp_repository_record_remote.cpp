/*
 * Adapts TotpRepository to the VaultRecordRemote interface. Four methods forward straight to the
 * repository, while recordsChangedSince also chooses between two endpoints. The repository is held
 * by reference, so it must outlive this object and its running tasks.
 */
#include "core/repositories/totp_repository_record_remote.h"

#include "core/api/api_exception.h"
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

QCoro::Task<QList<TotpRecord>> TotpRepositoryRecordRemote::recordsChangedSince(qint64 version)
{
    // Failures are carried out of the handler: a rethrow inside a coroutine's handler is not
    // reliable with every compiler.
    std::optional<VaultChangesResult> changes;
    std::exception_ptr failure;
    try {
        // A version of 0 or less asks for changes without a starting point; 7 asks for those since
        // 7.
        changes = co_await _repository.getChanges(version > 0 ? std::optional<qint64>(version) : std::nullopt);
    } catch (const ApiException& error) {
        // A 404 is swallowed and leaves both locals empty, which leads to the full list at the
        // end. Other statuses are kept for the rethrow.
        if (error.statusCode() != 404)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (changes)
        co_return changes->records;
    co_return co_await _repository.listRecords();
}
