#pragma once

#include "core/services/sync/vault_record_remote.h"

#include <QFuture>
#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

// The record endpoints of a server in memory, for coordinator tests: ids from 1001, one vault
// version bumped by every change, a call log and injected failures.
class FakeVaultRecordRemote : public VaultRecordRemote
{
public:
    QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) override;
    QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) override;
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64 id) override;
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64 id) override;
    QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64 version) override;

    // Every call fails like an unreachable server while set.
    bool offline = false;
    // The next calls fail with this status (0: none), as many times as failuresLeft says.
    int failStatus = 0;
    int failuresLeft = 0;
    // The next creates are carried out, then fail as if their answers were lost.
    int lostAnswers = 0;
    // Status of a DELETE or PUT of an id the server does not have.
    int missingStatus = 404;

    QMap<qint64, TotpRecord> records;
    qint64 version = 0;
    qint64 nextId = 1001;
    // "POST", "PUT 1001", "DELETE 1001", "GET 1001".
    QStringList calls;
    // Runs while a GET is answered: what the device does meanwhile.
    std::function<void()> whileFetching;
    // A POST is answered once this finishes, when set: a save held on its way.
    std::optional<QFuture<void>> holdCreates;

    // Seeds a stored record as if some device had created it.
    TotpRecord seed(const TotpRecord& record);

private:
    void maybeFail();
};
