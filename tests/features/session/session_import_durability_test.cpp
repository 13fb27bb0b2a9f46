/*
 * Interrupts overwrite imports in two ways, by killing a helper process and by filling the disk,
 * and checks that a restart finds a complete vault. The kill test seeds one folder, copies it for
 * every round and times one undisturbed import to know the span in which a kill may land. The disk
 * test runs in this process, on a small tmpfs if it can mount one and with simulated commit
 * failures otherwise. Both judge the result through reopen, which loads the folder in a new
 * session and compares the row index with the rows. The last test covers imports that hold nothing
 * usable.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/services/storage/storage_full_exception.h"
#include "core/utils/id_list_json.h"
#include "features/session/session_controller.h"
#include "support/folder_copy.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>

namespace {

// The two sizes must differ: the record count alone tells the old vault from the new one after a
// kill.
constexpr int vaultSize = 20;
constexpr int importSize = 10000;
constexpr int kills = 32;

QString helperPath()
{
    // With the variable unset the path starts at /tests, the helper does not start and startImport
    // answers false.
    return qEnvironmentVariable("QD_TEST_BINARY_DIR") + QStringLiteral("/tests/vault_import_helper");
}

// Starts the helper on the folder and waits until it is about to import.
bool startImport(QProcess& child, const QString& folder, int count)
{
    child.start(helperPath(), {folder, QString::number(count)});
    if (!child.waitForStarted(10000))
        return false;
    // Waits for a whole line, since output may arrive in pieces. The 30 seconds apply to each
    // wait, and a child that exits early ends the loop with false.
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(30000))
            return false;
    }
    // Takes just the first line, so the later "done" line stays in the buffer for the caller's
    // readAll.
    return child.readLine().trimmed() == "ready";
}

struct StoredVault
{
    int records = 0;
    bool indexMatchesRows = false;
};

// What a restart finds: the records a new session loads, and whether the row index lists
// exactly the stored rows.
StoredVault reopen(const QString& folder)
{
    // The session below is a temporary and is gone after its statement; the fixture lives to the
    // end of the function, while the rows are read straight from the store.
    SessionTestFixture fixture(folder);
    StoredVault found;
    found.records = int(fixture.bootstrap()->records().size());
    const std::shared_ptr<MappedStoreInstance> rows =
        AppStorage::mappedStore()->instance(QStringLiteral("qd_vault_rows_v1"));
    QSet<qint64> keyed;
    // The number starts after the four characters of the prefix: "row:17" gives 17.
    for (const QString& key : rows->keysWithPrefix(QStringLiteral("row:")))
        keyed.insert(key.mid(4).toLongLong());
    const QList<qint64> listed = IdListJson::read(rows->getString(QStringLiteral("_row_ids")));
    // Comparing sets alone would hide a repeated id: a list of 1, 2, 2 equals the set {1, 2}, but
    // its size 3 differs from 2.
    found.indexMatchesRows = QSet<qint64>(listed.cbegin(), listed.cend()) == keyed && listed.size() == keyed.size();
    return found;
}

// Gives each record its own secret by writing i as four base-32 digits after a fixed start: 33 is
// 0, 0, 1, 1 and ends in "AABB". This stays distinct up to 1,048,576 records. The 200-character
// notes add bulk, about two million characters for a full import.
QList<TotpRecord> manyRecords(int count, const QString& prefix)
{
    QList<TotpRecord> records;
    for (int i = 0; i < count; ++i) {
        QString secret = QStringLiteral("GEZDGNBV");
        for (int shift = 15; shift >= 0; shift -= 5)
            secret += QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[(i >> shift) & 31]);
        records.append(TestRecordBuilder(0, prefix + QString::number(i)).secret(secret).notes(QString(200, u'n')));
    }
    return records;
}

} // namespace

// An overwrite import replaces the stored vault in one change: killed at any point, or
// failing on a full disk, it leaves the old vault or the new one, never neither.
class SessionImportDurabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup()
    {
        // A failed check returns from the test at once, so the hook is cleared here too, or it
        // would break the commits of the next test.
        MappedKeyValueStore::setCommitFailureForTesting({});
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void aKilledOverwriteLeavesTheOldVaultOrTheNewOne()
    {
        QTemporaryDir dir;
        const QString pristine = dir.filePath(QStringLiteral("pristine"));
        {
            QProcess seed;
            QVERIFY(startImport(seed, pristine, vaultSize));
            QVERIFY(seed.waitForFinished(60000));
            QCOMPARE(seed.exitCode(), 0);
        }

        // One run to the end: how long the import takes, and that it lands whole.
        const QString whole = dir.filePath(QStringLiteral("whole"));
        QVERIFY(copyFolder(pristine, whole));
        QProcess full;
        QVERIFY(startImport(full, whole, importSize));
        // Started after "ready", as the wait in each round is, so the measured span and the random
        // delays count from the same point.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(full.waitForFinished(120000));
        const qint64 duration = clock.elapsed();
        QCOMPARE(full.readAll().trimmed(), QByteArray("done ") + QByteArray::number(importSize));
        QCOMPARE(reopen(whole).records, importSize);

        // The seed is part of every failure message, so the same delays can be drawn again; the
        // child's own timing still varies.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int old = 0;
        int replaced = 0;
        for (int round = 0; round < kills; ++round) {
            const QString folder = dir.filePath(QStringLiteral("round-") + QString::number(round));
            QVERIFY(copyFolder(pristine, folder));
            QProcess child;
            QVERIFY(startImport(child, folder, importSize));
            // The kill lands at a random moment of the child's real-time import.
            QTest::qWait(int(random.bounded(duration + 1)));
            // A child that already ended has no id (0 would name this whole process group).
            const qint64 pid = child.processId();
            // The delay runs from 0 up to the measured duration, so a faster child may have ended
            // already; that round goes without a kill.
            if (child.state() == QProcess::Running && pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            // The state is checked first because waitForFinished answers false for a process that
            // is no longer running.
            QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(10000));

            const StoredVault found = reopen(folder);
            const QByteArray where = "seed " + QByteArray::number(seed) + ", round " + QByteArray::number(round);
            // Any other count fails the round, such as 0 for a vault cleared but not refilled.
            QVERIFY2(found.records == vaultSize || found.records == importSize,
                     (where + ": " + QByteArray::number(found.records) + " records").constData());
            QVERIFY2(found.indexMatchesRows, where.constData());
            (found.records == vaultSize ? old : replaced) += 1;
            QDir(folder).removeRecursively();
        }
        // The split is reported, not checked: it depends on timing, and all rounds may fall on one
        // side.
        qInfo("%d kills (seed %u, import %lld ms): %d old vaults, %d new ones", kills, seed, duration, old, replaced);
    }

    void aFullDiskOverwriteKeepsTheVault()
    {
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        // A small disk of its own where the test may mount one; else every commit fails as
        // a full disk would.
        const bool mounted = ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=6m") == 0;
        if (!mounted)
            qInfo("No tmpfs here (%s): full disk simulated at the commit", strerror(errno));
        const QString folder = disk + QStringLiteral("/install");
        {
            SessionTestFixture fixture(folder);
            auto session = fixture.bootstrap();
            QCOMPARE(waitForTask(session->importBackupRecords(manyRecords(vaultSize, QStringLiteral("Old ")), false)),
                     vaultSize);

            QFile filler(disk + QStringLiteral("/filler"));
            if (mounted) {
                // Fill the disk, then give back a little room: small writes still fit, a
                // whole new vault does not.
                QVERIFY(filler.open(QIODevice::WriteOnly));
                const QByteArray block(64 * 1024, 'x');
                // The flush belongs to the condition: a write can succeed into the file's own
                // buffer, and the full disk would show up later.
                while (filler.write(block) == block.size() && filler.flush()) {
                }
                filler.close();
                QVERIFY(filler.resize(filler.size() - 256 * 1024));
            } else {
                // The hook answers the errno value the commit is to fail with.
                MappedKeyValueStore::setCommitFailureForTesting([] { return ENOSPC; });
            }

            bool refused = false;
            try {
                waitForTask(session->importBackupRecords(manyRecords(importSize, QStringLiteral("New ")), false));
            } catch (const StorageFullException&) {
                refused = true;
            }
            QVERIFY(refused);
            QCOMPARE(session->errorMessage(), std::optional<QString>(StorageFullException().message()));
            QVERIFY(session->errorMessage()->contains(QStringLiteral("Not enough storage space")));
            // The session's own list must stay the old one as well, not just the stored rows.
            QCOMPARE(session->records().size(), vaultSize);
            // Room is given back before the folder is reopened, so reopen judges what the refused
            // import left and not a disk that is still full.
            MappedKeyValueStore::setCommitFailureForTesting({});
            filler.remove();
        }
        const StoredVault found = reopen(folder);
        QCOMPARE(found.records, vaultSize);
        QVERIFY(found.indexMatchesRows);
        // Comes after both fixtures are gone and before the temporary folder is removed.
        // MNT_DETACH takes the mount away even if something still holds it open.
        if (mounted)
            QCOMPARE(::umount2(QFile::encodeName(disk).constData(), MNT_DETACH), 0);
    }

    void anOverwriteWithNothingUsableClearsNothing()
    {
        SessionTestFixture fixture;
        auto session = fixture.bootstrap();
        QCOMPARE(waitForTask(session->importBackupRecords(manyRecords(3, QStringLiteral("Kept ")), false)), 3);
        // An overwrite made up of a nameless record and a blank one counts 0 and must not clear
        // the vault, the same as an empty list.
        QCOMPARE(waitForTask(session->importBackupRecords({TestRecordBuilder(0, QString()), TotpRecord()}, false)), 0);
        QCOMPARE(waitForTask(session->importBackupRecords({}, false)), 0);
        QCOMPARE(session->records().size(), 3);
        // The check after the restart reads storage again; the list above could be right in memory
        // alone.
        session.reset();
        fixture.restart();
        QCOMPARE(fixture.bootstrap()->records().size(), 3);
    }
};

QTEST_GUILESS_MAIN(SessionImportDurabilityTest)
#include "session_import_durability_test.moc"
