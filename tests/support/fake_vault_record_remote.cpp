/*
 * Answers record calls from an in-memory map and stamps each stored change with the next value of
 * one shared version counter, which is what lets a later query pick out newer records. Create,
 * update and delete log themselves and then pass the injected failures before touching the map, so
 * a call refused there changes neither records nor version. Seeding stamps the same way but skips
 * the log and the failures.
 */
#include "support/fake_vault_record_remote.h"

#include <QCoro/QCoroFuture>

#include "core/api/api_exception.h"

#include <QDateTime>

void FakeVaultRecordRemote::maybeFail()
{
    // Checked first, so calls made while offline do not use up failuresLeft.
    if (offline)
        throw ApiException(QStringLiteral("Unable to connect to the server. Please check your network connection."));
    if (failuresLeft > 0) {
        --failuresLeft;
        throw ApiException(QStringLiteral("Server returned error (%1). Please try again later.").arg(failStatus),
                           failStatus);
    }
}

TotpRecord FakeVaultRecordRemote::seed(const TotpRecord& record)
{
    TotpRecordChanges changes;
    // Ids from 1 to just below 10^12 are kept: 7 stays 7, while 0 takes nextId.
    changes.id = record.id() > 0 && record.id() < 1'000'000'000'000LL ? record.id() : nextId++;
    changes.syncVersion = ++version;
    changes.vaultUpdatedAt = version;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    changes.createdAt = record.createdAt().value_or(now);
    changes.updatedAt = record.updatedAt().value_or(now);
    const TotpRecord stored = record.copyWith(changes);
    records.insert(stored.id(), stored);
    return stored;
}

QCoro::Task<TotpRecord> FakeVaultRecordRemote::createRecord(const TotpRecord& record)
{
    calls << QStringLiteral("POST");
    // Waits after logging but before maybeFail, so a failure set during the hold still applies.
    if (holdCreates)
        co_await *holdCreates;
    maybeFail();
    TotpRecordChanges changes;
    changes.id = nextId++;
    changes.syncVersion = ++version;
    changes.vaultUpdatedAt = version;
    changes.createdAt = QDateTime::currentDateTimeUtc();
    changes.updatedAt = QDateTime::currentDateTimeUtc();
    const TotpRecord stored = record.copyWith(changes);
    records.insert(stored.id(), stored);
    // The record is already stored here, so the caller sees a failure although recordsChangedSince
    // will return the record.
    if (lostAnswers > 0) {
        --lostAnswers;
        throw ApiException(QStringLiteral("Unable to connect to the server. Please check your network connection."));
    }
    co_return stored;
}

QCoro::Task<TotpRecord> FakeVaultRecordRemote::updateRecord(const TotpRecord& record)
{
    calls << QStringLiteral("PUT %1").arg(record.id());
    maybeFail();
    if (!records.contains(record.id()))
        throw ApiException(QStringLiteral("Record not found"), missingStatus);
    TotpRecordChanges changes;
    changes.syncVersion = ++version;
    changes.vaultUpdatedAt = version;
    changes.createdAt = records.value(record.id()).createdAt();
    changes.updatedAt = QDateTime::currentDateTimeUtc();
    const TotpRecord stored = record.copyWith(changes);
    records.insert(stored.id(), stored);
    co_return stored;
}

QCoro::Task<std::optional<qint64>> FakeVaultRecordRemote::deleteRecord(qint64 id)
{
    calls << QStringLiteral("DELETE %1").arg(id);
    maybeFail();
    // remove returns 0 for an unknown id, which throws before the version moves.
    if (!records.remove(id))
        throw ApiException(QStringLiteral("Record not found"), missingStatus);
    co_return ++version;
}

QCoro::Task<std::optional<TotpRecord>> FakeVaultRecordRemote::getRecord(qint64 id)
{
    calls << QStringLiteral("GET %1").arg(id);
    maybeFail();
    // Runs before the lookup, so the answer reflects changes it makes to records.
    if (whileFetching)
        whileFetching();
    if (!records.contains(id))
        co_return std::nullopt;
    co_return records.value(id);
}

QCoro::Task<QList<TotpRecord>> FakeVaultRecordRemote::recordsChangedSince(qint64 since)
{
    maybeFail();
    QList<TotpRecord> changed;
    for (const TotpRecord& record : std::as_const(records)) {
        // Strictly newer: with versions 1, 2 and 3, since 2 yields only 3. Deleted records leave
        // no trace here.
        if (record.syncVersion() > since)
            changed.append(record);
    }
    co_return changed;
}
