/*
 * Tests the store that keeps encrypted vault rows, in both of its forms: an own mapped instance,
 * and prefixed keys in AppStorage as the fallback. A row lives under "row:" and its id, while
 * "_row_ids" lists the ids in order, and much of the file is about keeping these two in step
 * through failed commits, damaged text and two writers at once. Helpers read and write the raw
 * keys past the store, to prepare damage or to see what was really written. The last tests move
 * the older plain record cache into rows.
 */
#include "core/models/totp_record.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/services/storage/storage_full_exception.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {
// Clean by default, so a test names only what matters to it.
EncryptedVaultRow row(qint64 id, const QString& payload = QStringLiteral("p"), bool dirty = false)
{
    EncryptedVaultRow r;
    r.id = id;
    r.encryptedPayload = payload;
    r.dirty = dirty;
    return r;
}

// The order is kept, so comparing the result checks the order of the index as well as its content.
QList<qint64> ids(const QList<EncryptedVaultRow>& rows)
{
    QList<qint64> out;
    for (const auto& r : rows)
        out.append(r.id);
    return out;
}

// Builds the text the older record cache holds: a JSON list with one object for each record.
QString cacheOf(const QList<TotpRecord>& records)
{
    Json list = Json::array();
    for (const auto& r : records)
        list.push_back(r.toJson());
    return QString::fromStdString(list.dump());
}

// The sync version is always 3, which the migration test later finds again as the row's base
// version. A payload is given only for a record that was cached in encrypted form.
TotpRecord record(qint64 id, const QString& name, std::optional<QString> payload = std::nullopt)
{
    TotpRecordFields fields;
    fields.id = id;
    fields.name = name;
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.syncVersion = 3;
    fields.encryptedPayload = payload;
    return TotpRecord(std::move(fields));
}

// The keys and values of a store written by an earlier version, in key order.
QList<std::pair<QString, QString>> goldenRows()
{
    // A file that cannot be opened gives an empty list, which the caller's check for six entries
    // turns into a failure.
    QFile file(qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/rows/stored_rows.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The line is split at its first tab, so the value may contain more of them. Lines without
        // a tab or without a key are skipped, such as the empty piece after a final newline.
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            entries.append({QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1))});
    }
    return entries;
}

// Takes the key as the mapped instance knows it and adds "vrow:" only for the fallback, so the
// tests can name a key once for both forms.
std::optional<QString> rawValue(const QString& key)
{
    if (AppStorage::usesMappedStore())
        return AppStorage::mappedStore()->instance(QStringLiteral("qd_vault_rows_v1"))->getString(key);
    return AppStorage::instance().getStringSync(QStringLiteral("vrow:") + key);
}

// Writes past the store: a row set this way is not added to the index, which several tests depend
// on.
void setRawValue(const QString& key, const QString& value)
{
    if (AppStorage::usesMappedStore())
        AppStorage::mappedStore()->instance(QStringLiteral("qd_vault_rows_v1"))->setString(key, value);
    else
        AppStorage::instance().setStringSync(QStringLiteral("vrow:") + key, value);
}

// The older record cache lies in AppStorage itself, whichever form the rows use.
const QString cacheKey = QStringLiteral("qd_totp_cached_records");
} // namespace

class MmkvVaultRowStoreTest : public QObject
{
    Q_OBJECT

private:
    // Holds the mapped stores of all tests and is deleted with the test object.
    QTemporaryDir _dir;

private slots:
    // Global data: each test of this class runs once for each of these two rows, including those
    // that do not fetch the value.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("own mapped instance") << true;
        QTest::newRow("vrow: keys in AppStorage") << false;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, mapped);
        TestAppStorage::useFreshMemory();
        if (mapped) {
            QVERIFY(_dir.isValid());
            AppStorageOptions options;
            // A new folder for each run of a test, so that no rows are left over from the one
            // before.
            options.mappedStoreFolder = _dir.filePath(QString::number(QRandomGenerator::global()->generate()));
            AppStorage::initializeSync(options);
            QVERIFY(AppStorage::usesMappedStore());
        }
    }

    void cleanup() { TestAppStorage::useFreshMemory(); }

    void rowsAndIndex()
    {
        QFETCH_GLOBAL(bool, mapped);
        MmkvVaultRowStore store(AppStorage::instance());
        QCoro::waitFor(store.putRow(row(5, QStringLiteral("a"))));
        // Row 5 is saved again inside the batch: its payload becomes "c" but it keeps its first
        // place in the index. The long id does not fit in 32 bits, so it would be damaged by a
        // narrower type on the way.
        QCoro::waitFor(store.putRows({row(9, QStringLiteral("b"), true), row(5, QStringLiteral("c")), row(1734567890123456, {}, true)}));
        QCoro::waitFor(store.putRows({}));
        QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), (QList<qint64>{5, 9, 1734567890123456}));
        QCOMPARE(QCoro::waitFor(store.getRow(5))->encryptedPayload, QStringLiteral("c"));
        QCOMPARE(ids(QCoro::waitFor(store.getDirtyRows())), (QList<qint64>{9, 1734567890123456}));
        QVERIFY(!QCoro::waitFor(store.getRow(77)));

        QCoro::waitFor(store.deleteRow(9));
        QCoro::waitFor(store.deleteRow(404)); // not listed: nothing else changes
        QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), (QList<qint64>{5, 1734567890123456}));
        QVERIFY(!QCoro::waitFor(store.getRow(9)));

        // In the fallback every key lives in AppStorage behind "vrow:".
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("vrow:_row_ids")).has_value(), !mapped);
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("vrow:row:5")).has_value(), !mapped);

        // A cursor that was never saved reads as 0, and clearing the rows takes it back to 0.
        // Otherwise the next sync would start behind rows that are no longer here.
        QCOMPARE(QCoro::waitFor(store.readSyncCursor()), 0);
        QCoro::waitFor(store.saveSyncCursor(1234567));
        QCOMPARE(QCoro::waitFor(store.readSyncCursor()), 1234567);
        QCOMPARE(AppStorage::instance().getIntSync(QStringLiteral("vrow:_sync_cursor")).has_value(), !mapped);
        QCoro::waitFor(store.clearAllRows());
        QVERIFY(QCoro::waitFor(store.getAllRows()).isEmpty());
        QCOMPARE(QCoro::waitFor(store.readSyncCursor()), 0);
    }

    // A replace is one change: the rows before stay whole when the write fails, and after it
    // the store holds exactly the new rows (a row the index no longer listed included).
    void replaceAllRowsIsOneChange()
    {
        QFETCH_GLOBAL(bool, mapped);
        MmkvVaultRowStore store(AppStorage::instance());
        QCoro::waitFor(store.putRows({row(1), row(2, QStringLiteral("old"), true), row(3)}));
        QCoro::waitFor(store.saveSyncCursor(77));
        // Row 40 is stored but not listed. While the index is readable it stays hidden, as the
        // list of 1, 2 and 3 below shows.
        setRawValue(QStringLiteral("row:40"), QString::fromStdString(row(40).toJson().dump()));

        if (mapped) {
            // The hook makes the commit fail as a full disk does. It belongs to the mapped store,
            // so this part runs only there, and it is taken away again before the replace that
            // must succeed.
            MappedKeyValueStore::setCommitFailureForTesting([] { return ENOSPC; });
            QVERIFY_THROWS_EXCEPTION(StorageFullException,
                                     waitForTask(store.replaceAllRows({row(2, QStringLiteral("new")), row(9)})));
            MappedKeyValueStore::setCommitFailureForTesting({});
            QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), (QList<qint64>{1, 2, 3}));
            QCOMPARE(QCoro::waitFor(store.getRow(2))->encryptedPayload, QStringLiteral("old"));
            QCOMPARE(QCoro::waitFor(store.readSyncCursor()), 77);
        }

        // Row 9 is given twice and listed once, at its first place, which makes the order 9, 2.
        // The replace also clears the dirty mark of row 2 and sets the cursor from 77 back to 0.
        QCoro::waitFor(store.replaceAllRows({row(9), row(2, QStringLiteral("new")), row(9)}));
        QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), (QList<qint64>{9, 2}));
        QCOMPARE(QCoro::waitFor(store.getRow(2))->encryptedPayload, QStringLiteral("new"));
        QVERIFY(!QCoro::waitFor(store.getRow(2))->dirty);
        QCOMPARE(QCoro::waitFor(store.readSyncCursor()), 0);
        // Looks at the raw keys, since getAllRows() would not show a row that was merely dropped
        // from the index.
        QVERIFY(!rawValue(QStringLiteral("row:1")) && !rawValue(QStringLiteral("row:40")));
    }

    // Large writes commit on a worker thread, which never resizes the map itself: a map too
    // small for them grows and the write runs again, every id listed once; a failed commit
    // still says the disk is full and leaves what was stored.
    void largeWritesGrowTheMapAndKeepEveryRow()
    {
        QFETCH_GLOBAL(bool, mapped);
        if (!mapped)
            QSKIP("the fallback writes where it is called");
        // Drops the store opened by init(), because the small map has to be set when storage is
        // opened.
        TestAppStorage::useFreshMemory();
        AppStorageOptions options;
        options.mappedStoreFolder = _dir.filePath(QStringLiteral("small-map"));
        // 256 shifted by 10 is 262144 bytes, a small start that the batches below have to outgrow.
        options.initialMapSize = std::size_t(256) << 10;
        AppStorage::initializeSync(options);
        const std::size_t before = AppStorage::mappedStore()->mapSize();

        const QString payload(2000, u'x');
        // Makes as many rows as offThreadRowCount says, with ids counted up from the given one.
        // The second batch starts at 100 plus that count, so it follows the first without overlap.
        const auto batch = [&](qint64 first) {
            QList<EncryptedVaultRow> rows;
            for (qint64 id = first; id < first + MmkvVaultRowStore::offThreadRowCount; ++id)
                rows.append(row(id, payload));
            return rows;
        };
        MmkvVaultRowStore store(AppStorage::instance());
        // A single small row comes first, to show that growing the map keeps what was there
        // before.
        QCoro::waitFor(store.putRow(row(1)));
        QCoro::waitFor(store.putRows(batch(100)));
        QCoro::waitFor(store.putRows(batch(100 + MmkvVaultRowStore::offThreadRowCount)));
        QVERIFY(AppStorage::mappedStore()->mapSize() > before);
        QList<qint64> expected{1};
        for (qint64 id = 100; id < 100 + 2 * MmkvVaultRowStore::offThreadRowCount; ++id)
            expected.append(id);
        QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), expected);

        // None of the ids from 5000 on may appear after the failure, neither as rows nor in the
        // index.
        MappedKeyValueStore::setCommitFailureForTesting([] { return ENOSPC; });
        QVERIFY_THROWS_EXCEPTION(StorageFullException, waitForTask(store.putRows(batch(5000))));
        MappedKeyValueStore::setCommitFailureForTesting({});
        QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), expected);

        // The replace is large as well: afterwards only the new rows are left, and even row 1 is
        // gone.
        QCoro::waitFor(store.replaceAllRows(batch(7000)));
        QCOMPARE(QCoro::waitFor(store.getAllRows()).size(), MmkvVaultRowStore::offThreadRowCount);
        QCOMPARE(QCoro::waitFor(store.getRow(7000))->encryptedPayload, payload);
        QVERIFY(!QCoro::waitFor(store.getRow(1)));
    }

    void indexEdgeCases()
    {
        QFETCH_GLOBAL(bool, mapped);
        Q_UNUSED(mapped);
        // Entries that are not numbers are skipped and 2.7 is cut to 2. Text that is no list, or
        // is cut off, gives an empty list.
        QCOMPARE(MmkvVaultRowStore::parseIdList(QStringLiteral(R"([1, "x", 2.7, null, {}])")), (QList<qint64>{1, 2}));
        QVERIFY(MmkvVaultRowStore::parseIdList(QStringLiteral("{}")).isEmpty());
        QVERIFY(MmkvVaultRowStore::parseIdList(QStringLiteral("[1,")).isEmpty());

        MmkvVaultRowStore store(AppStorage::instance());
        QCoro::waitFor(store.putRow(row(1)));
        QCoro::waitFor(store.putRow(row(2)));
        // An id listed twice (an older writer) loses only its first occurrence.
        QCoro::waitFor(store.putRows({row(3)}));
        AppStorage& storage = AppStorage::instance();
        // The raw index is edited in AppStorage, where the fallback keeps it, so this part does
        // not run for the mapped instance.
        if (!AppStorage::usesMappedStore()) {
            storage.setStringSync(QStringLiteral("vrow:_row_ids"), QStringLiteral("[1,2,1,\"x\",3]"));
            QCoro::waitFor(store.deleteRow(1));
            // From [1,2,1,"x",3] the first 1 is removed, and the text entry disappears when the
            // list is written again.
            QCOMPARE(storage.getStringSync(QStringLiteral("vrow:_row_ids")), std::optional<QString>(QStringLiteral("[2,1,3]")));
            // A listed id whose row is unreadable is skipped.
            storage.setStringSync(QStringLiteral("vrow:row:2"), QStringLiteral("{not json"));
            // Only 3 is left: the remaining 1 has lost its row to the delete, and row 2 can no
            // longer be parsed.
            QCOMPARE(ids(QCoro::waitFor(store.getAllRows())), (QList<qint64>{3}));
        }
    }

    // Row by row, and "any row", the same answers as getAllRows, whatever is stored.
    void rowByRowAndAnyRowAgreeWithAllRows()
    {
        MmkvVaultRowStore store(AppStorage::instance());
        // Compares three ways of asking. The ids visited by forEachRow() must equal those of
        // getAllRows() in the same order, and hasRows() must say whether there are any.
        const auto agrees = [&store](bool expected) {
            QList<qint64> visited;
            QCoro::waitFor(store.forEachRow([&visited](EncryptedVaultRow& row) {
                visited.append(row.id);
                return true;
            }));
            const QList<qint64> all = ids(QCoro::waitFor(store.getAllRows()));
            return QCoro::waitFor(store.hasRows()) == expected && all.isEmpty() != expected && visited == all;
        };
        QVERIFY(agrees(false));
        QCoro::waitFor(store.putRows({row(1), row(2)}));
        QVERIFY(agrees(true));
        // Listed rows that do not read are no rows.
        setRawValue(QStringLiteral("row:1"), QStringLiteral("{not json"));
        setRawValue(QStringLiteral("row:2"), QStringLiteral("[]"));
        QVERIFY(agrees(false));
        QCoro::waitFor(store.putRow(row(3)));
        QVERIFY(agrees(true));
        // An unreadable index still leads to the rows behind it.
        setRawValue(QStringLiteral("_row_ids"), QStringLiteral("[1,"));
        QVERIFY(agrees(true));
        // Stopping early.
        QCoro::waitFor(store.putRows({row(4), row(5)}));
        QVERIFY(agrees(true));
        int seen = 0;
        // Returning false ends the walk. The first call counts to 1 and goes on, the second counts
        // to 2 and stops, although three rows could be read.
        QCoro::waitFor(store.forEachRow([&seen](EncryptedVaultRow&) { return ++seen < 2; }));
        QCOMPARE(seen, 2);
        QCoro::waitFor(store.clearAllRows());
        QVERIFY(agrees(false));
    }

    void unreadableIndexIsRebuiltFromTheRowKeys()
    {
        QFETCH_GLOBAL(bool, mapped);
        {
            MmkvVaultRowStore store(AppStorage::instance());
            // The ids are saved out of order, so that an index that was kept can be told from one
            // that was sorted.
            for (qint64 id : {40, 10, 30, 20, 50, 60})
                QCoro::waitFor(store.putRow(row(id)));
        }
        // The index cut in half, as a torn write or a bad restore leaves it.
        const auto setIndex = [mapped](const QString& text) {
            if (mapped)
                AppStorage::mappedStore()->instance(QStringLiteral("qd_vault_rows_v1"))->setString(QStringLiteral("_row_ids"), text);
            else
                AppStorage::instance().setStringSync(QStringLiteral("vrow:_row_ids"), text);
        };
        setIndex(QStringLiteral("[40,10,30,"));

        MmkvVaultRowStore reopened(AppStorage::instance());
        // The ids still legible keep their order; the rest follow.
        QCOMPARE(ids(QCoro::waitFor(reopened.getAllRows())), (QList<qint64>{40, 10, 30, 20, 50, 60}));
        // The new row goes to the end of the repaired index, and a second read gives the same
        // order again.
        QCoro::waitFor(reopened.putRow(row(70)));
        QCOMPARE(ids(QCoro::waitFor(reopened.getAllRows())), (QList<qint64>{40, 10, 30, 20, 50, 60, 70}));

        // A save (or delete) on an unreadable index keeps every row as well.
        setIndex(QStringLiteral("\x01garbage"));
        // Nothing of the old order is legible now, so the rows are listed by ascending id, and the
        // new 80 follows.
        QCoro::waitFor(reopened.putRow(row(80)));
        QCOMPARE(ids(QCoro::waitFor(reopened.getAllRows())), (QList<qint64>{10, 20, 30, 40, 50, 60, 70, 80}));
        // Valid JSON that is not a list counts as unreadable too. Taken as an empty index, it
        // would lose every row with the delete of 20.
        setIndex(QStringLiteral("{}"));
        QCoro::waitFor(reopened.deleteRow(20));
        QCOMPARE(ids(QCoro::waitFor(reopened.getAllRows())), (QList<qint64>{10, 30, 40, 50, 60, 70, 80}));
    }

    void rowsOfAnEarlierVersionReadAndWriteBackByteForByte()
    {
        const QList<std::pair<QString, QString>> golden = goldenRows();
        QCOMPARE(golden.size(), 6);
        // Put in through the raw keys, so that the store meets texts it did not write itself.
        for (const auto& [key, value] : golden)
            setRawValue(key, value);
        MmkvVaultRowStore store(AppStorage::instance());
        const QList<EncryptedVaultRow> rows = QCoro::waitFor(store.getAllRows());
        // The order is not ascending, so it must come from the stored data and not from sorting.
        QCOMPARE(ids(rows), (QList<qint64>{101, 102, 1734567890123456, 999999999999, 5}));
        // Each row is read in a batch and on its own, and both must serialize to the very text
        // that is stored.
        for (const EncryptedVaultRow& row : rows) {
            const QString key = QStringLiteral("row:") + QString::number(row.id);
            QCOMPARE(QString::fromStdString(row.toJson().dump()), rawValue(key).value_or(QString()));
            QCOMPARE(QString::fromStdString(QCoro::waitFor(store.getRow(row.id))->toJson().dump()), *rawValue(key));
        }
        QCOMPARE(rows[3].encryptedPayload, QStringLiteral("kept \"as\" / received \\ é 中文 😀\ttab"));
        QCOMPARE(rows[3].pendingOp, std::optional<VaultPendingOp>(VaultPendingOp::remove));
        // This is 2^53 + 1, which a double cannot hold: it would come back as 9007199254740992.
        QCOMPARE(rows[3].syncVersion, 9007199254740993LL);
        QVERIFY(!rows[1].createdAt);
        QCOMPARE(rows[0].createdAt->toMSecsSinceEpoch(), 1709288430123LL);
        // The sealed payload still opens under the key it was written with.
        SecretBytes sealKey(32);
        // The key is computed, with byte i being i * 7 + 1. The last one is 31 * 7 + 1 = 218,
        // which still fits in a byte.
        for (int i = 0; i < 32; ++i)
            sealKey.data()[i] = std::uint8_t(i * 7 + 1);
        const SecretBytes plain = VaultCryptoService::instance().decryptBytes(rows[0].encryptedPayload, sealKey);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())),
                 QByteArray(R"({"name":"alice@example.com","secret":"JBSWY3DPEHPK3PXP"})"));

        // Written again (one batch, then single saves), every stored value is the same bytes.
        QCoro::waitFor(store.clearAllRows());
        // The rows are written in the order they were read, because the order of saving decides
        // the order of the index.
        QCoro::waitFor(store.putRows(rows.mid(0, 3)));
        for (const EncryptedVaultRow& row : rows.mid(3))
            QCoro::waitFor(store.putRow(row));
        // Saving a listed row once more must change nothing, neither its text nor its place.
        QCoro::waitFor(store.putRow(rows[0]));
        for (const auto& [key, value] : golden)
            QCOMPARE(rawValue(key), std::optional<QString>(value));
    }

    void twoProcessesSavingAtOnceKeepEveryId()
    {
        QFETCH_GLOBAL(bool, mapped);
        if (!mapped)
            QSKIP("one process owns the JSON file");
        // The helper is a separate program. Its path is shown when it is missing, since a failed
        // start alone would not tell why.
        const QString helper = qEnvironmentVariable("QD_TEST_BINARY_DIR") + QStringLiteral("/tests/row_store_writer_helper");
        QVERIFY2(QFileInfo::exists(helper), qPrintable(helper));
        QTemporaryDir folder;
        const QString go = folder.filePath(QStringLiteral("go"));
        QList<QProcess*> writers;
        // Each writer gets its own first id and a count of 200, so the two id ranges do not meet
        // and only the shared index is contested.
        for (qint64 first : {1000, 5000}) {
            auto* process = new QProcess(this);
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(helper, {folder.path(), QString::number(first), QStringLiteral("200"), go});
            QVERIFY(process->waitForStarted());
            writers.append(process);
        }
        // Child processes: both past their start-up, waiting for the go file (they give no sign).
        QTest::qWait(300);
        // Opening for writing creates the file, and the temporary object closes it at once. Its
        // mere existence is the signal for both writers.
        QFile(go).open(QIODevice::WriteOnly);
        for (QProcess* process : writers) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }

        // Opened in this process only after both writers have ended, on the folder they shared.
        AppStorageOptions options;
        options.applicationSupportFolder = folder.path();
        options.mappedStoreFolder = folder.filePath(QStringLiteral("kvstore"));
        AppStorage::initializeSync(options);
        QVERIFY(AppStorage::usesMappedStore());
        const QList<qint64> listed = ids(QCoro::waitFor(MmkvVaultRowStore(AppStorage::instance()).getAllRows()));
        QCOMPARE(listed.size(), 400);
        // The size alone could hide a lost id behind one listed twice. The set shows that all 400
        // are different.
        QCOMPARE(QSet<qint64>(listed.cbegin(), listed.cend()).size(), 400);
    }

    void drainsTheLegacyCacheIntoDeviceRows()
    {
        MmkvVaultRowStore store(AppStorage::instance());
        const SecretBytes deviceKey = CryptoPrimitives::randomSecret(32);
        int keyRequests = 0;
        // Counts its calls and hands out a clone, so the original key stays here to open a
        // migrated row further down.
        auto provider = [&]() -> QCoro::Task<SecretBytes> {
            ++keyRequests;
            co_return deviceKey.clone();
        };
        AppStorage::instance().setStringSync(cacheKey, cacheOf({record(1734567890123456, QStringLiteral("temp")),
                                                                record(11, QStringLiteral("server")),
                                                                record(12, QStringLiteral("cached"), QStringLiteral("AAAA:BBBB:CCCC"))}));
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, false, false, nullptr, {})), 3);
        // Three records were moved with a single request for the device key, and the cache is
        // removed once they are rows.
        QCOMPARE(keyRequests, 1);
        QVERIFY(!AppStorage::instance().getStringSync(cacheKey));
        const auto rows = QCoro::waitFor(store.getAllRows());
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].dirty);
        // The record with the long id becomes a row still to be created on the server. Record 11
        // becomes a clean one, with its sync version of 3 as the base.
        QCOMPARE(rows[0].pendingOp, std::optional<VaultPendingOp>(VaultPendingOp::create));
        QVERIFY(!rows[1].dirty && !rows[1].pendingOp);
        QCOMPARE(rows[1].baseSyncVersion, 3);
        QCOMPARE(rows[1].encryptionMode, VaultRowEncryptionMode::device);
        // A record cached in its encrypted form keeps that payload as a master row.
        QCOMPARE(rows[2].encryptionMode, VaultRowEncryptionMode::master);
        QCOMPARE(rows[2].encryptedPayload, QStringLiteral("AAAA:BBBB:CCCC"));
        // A record holding nothing but the payload: the name can then only come from decrypting it
        // with the device key.
        TotpRecordFields shell;
        shell.encryptedPayload = rows[0].encryptedPayload;
        const auto [ok, opened] = VaultCryptoService::instance().decryptRecordWithStatus(TotpRecord(shell), deviceKey);
        QVERIFY(ok);
        QCOMPARE(opened.name(), QStringLiteral("temp"));

        // With rows present: a cached id that is a row is skipped, a clean server record dropped,
        // an unsynced change kept (dirty update).
        AppStorage::instance().setStringSync(cacheKey, cacheOf({record(11, QStringLiteral("again")), record(21, QStringLiteral("clean")),
                                                                record(22, QStringLiteral("changed"))}));
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, true, false, nullptr, {21})), 1);
        const auto row22 = QCoro::waitFor(store.getRow(22));
        QVERIFY(row22 && row22->dirty);
        QCOMPARE(row22->pendingOp, std::optional<VaultPendingOp>(VaultPendingOp::update));
        QVERIFY(!QCoro::waitFor(store.getRow(21)));
    }

    void encryptedVaultWaitsForTheMasterKey()
    {
        MmkvVaultRowStore store(AppStorage::instance());
        // Gives an empty key, so nothing in this test can be sealed with a device key.
        auto provider = []() -> QCoro::Task<SecretBytes> { co_return SecretBytes(); };
        const QString cache = cacheOf({record(1734567890123456, QStringLiteral("temp"))});
        AppStorage::instance().setStringSync(cacheKey, cache);
        // With the third argument true and no master key, nothing is moved and the cached text
        // stays as it was. Removing it now would lose the records, as no row holds them yet.
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, false, true, nullptr, {})), 0);
        QCOMPARE(AppStorage::instance().getStringSync(cacheKey), std::optional<QString>(cache));
        auto master = std::make_shared<SecretBytes>(CryptoPrimitives::randomSecret(32));
        // The same call with a master key moves the record, and the row is marked as sealed by
        // that key.
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, false, true, master, {})), 1);
        QCOMPARE(QCoro::waitFor(store.getRow(1734567890123456))->encryptionMode, VaultRowEncryptionMode::master);

        // Undecodable cache stays; an empty list is removed.
        AppStorage::instance().setStringSync(cacheKey, QStringLiteral("[{"));
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, false, false, nullptr, {})), 0);
        QVERIFY(AppStorage::instance().getStringSync(cacheKey));
        AppStorage::instance().setStringSync(cacheKey, QStringLiteral("[]"));
        QCOMPARE(QCoro::waitFor(store.migrateLegacyRecordsIfNeeded(provider, false, false, nullptr, {})), 0);
        QVERIFY(!AppStorage::instance().getStringSync(cacheKey));
    }
};

QTEST_GUILESS_MAIN(MmkvVaultRowStoreTest)
#include "mmkv_vault_row_store_test.moc"
