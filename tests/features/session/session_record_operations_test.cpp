/*
 * Checks what record operations leave behind in the session's lists, in the dirty flags of the
 * stored rows and on the fake server. A test prepares the fixture first (sign-in, stub services,
 * stored rows), because start() bootstraps the session from that state, and then runs each
 * operation's task to its end with waitForTask. Faults set on the server steer the failing paths,
 * and clearing its request log separates the step under test from earlier ones. Ids tell where a
 * record stands: below serverIdLimit the server gave the id, at or above it the record is still a
 * local create.
 */
#include "core/localization/app_locale_state.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/vault/vault_locked_exception.h"
#include "features/session/session_controller.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>

namespace {

// Three different secrets, so records count as duplicates just where a test repeats one on
// purpose.
const QString secretA = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString secretB = QStringLiteral("KRSXG5CTMVRXEZLU");
const QString secretC = QStringLiteral("MFRGGZDFMZTWQ2LK");
// Splits server ids from local ones. Local ids come from a clock in microseconds, which passed
// this limit within two weeks of 1970, so they lie far above it.
constexpr qint64 serverIdLimit = 1'000'000'000'000LL;

// Reads the system clock and not the test's _clock, because the import test brackets newly made
// ids between two of these readings.
qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Answers rescue calls from plain fields. The session gets a pointer to it through the fixture's
// services, so a test can change the answers between two calls; an empty optional means that no
// copy was found.
class StubRescue : public RescueBackupService
{
public:
    std::optional<QList<TotpRecord>> copy;
    std::optional<QList<TotpRecord>> picked;
    // Independent of copy: the cold start tests need a copy to be reported, not its contents.
    bool exists = false;
    QCoro::Task<std::optional<QList<TotpRecord>>> restoreFromRescueBackup() const override { co_return copy; }
    QCoro::Task<std::optional<QList<TotpRecord>>> pickAndRestoreFromRescueBackup() const override { co_return picked; }
    QCoro::Task<bool> hasRescueBackup() const override { co_return exists; }
};

// A passkey provider that records the snapshots it is given and hands out pending changes.
class RecordingPasskeyBridge : public NativePasskeyBridge
{
public:
    // One call of syncVault. Of the active records just their number is kept, which is enough to
    // tell an empty snapshot from a filled one.
    struct Snapshot
    {
        std::optional<QString> label;
        bool signedIn, offlineMode, encrypted, locked;
        int active;
    };
    QList<Snapshot> snapshots;
    // Counted so that a test can tell a drain that found nothing from one that was not started at
    // all.
    int attached = 0;
    int drains = 0;
    QList<TotpRecord> pending;
    // What the saves answered: the records as stored.
    QList<TotpRecord> stored;

    void attachListener(std::function<void()> onPendingEvents) override
    {
        ++attached;
        // Kept for nativeSideReportsEvents, which may be called only once a session has attached:
        // calling an empty std::function throws.
        _onPendingEvents = std::move(onPendingEvents);
    }
    QCoro::Task<void> syncVault(std::optional<QString> label, bool signedIn, bool offlineMode, bool encrypted,
                                bool locked, QList<TotpRecord> active) override
    {
        snapshots.append({label, signedIn, offlineMode, encrypted, locked, int(active.size())});
        co_return;
    }
    // Passes each pending record to the session's save callback in turn and keeps the answers in
    // stored. The call counts as a drain even with nothing pending; the vault's current records
    // are not looked at.
    QCoro::Task<int> mergePendingEventsIntoVault(QList<TotpRecord>, SaveRecord save) override
    {
        ++drains;
        // Emptied before the first co_await, so a second drain that starts while a save is waiting
        // does not hand out the same records again.
        const QList<TotpRecord> changed = std::exchange(pending, {});
        for (const TotpRecord& record : changed) {
            auto task = save(record);
            stored.append(co_await std::move(task));
        }
        co_return int(changed.size());
    }
    // Plays the provider's side: the callback makes the session start a drain, which may finish
    // later, so tests wait for its effect with QTRY checks.
    void nativeSideReportsEvents() { _onPendingEvents(); }
};

// A copy: session->records() answers a temporary list.
std::optional<TotpRecord> findByName(const QList<TotpRecord>& records, const QString& name)
{
    for (const TotpRecord& record : records) {
        if (record.name() == name)
            return record;
    }
    return std::nullopt;
}

// Reads the rows marked for the next push straight from storage, past the session, so it shows
// what would survive a restart. The fixture must be alive, as the storage is its own.
QSet<qint64> dirtyRowIds()
{
    QSet<qint64> ids;
    for (const EncryptedVaultRow& row : waitForTask(MmkvVaultRowStore(AppStorage::instance()).getDirtyRows()))
        ids.insert(row.id);
    return ids;
}

} // namespace

// Record operations of the session over a real LMDB store and the fake server: saves and
// deletes, pin/archive, folder rename, imports with the batch path and its fallbacks, the
// rescue copy and the passkey provider glue.
class SessionRecordOperationsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionTestFixture> _fixture;
    // Stands still until a test moves it, so updatedAt can be compared with an exact value.
    QDateTime _clock = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

    // Bootstraps a session on the current fixture. Sign-in, stored rows and replaced services must
    // be in place before the call. The clock is read through this, so a session already running
    // sees later changes of _clock.
    std::unique_ptr<SessionController> start()
    {
        _fixture->services.now = [this] { return _clock; };
        return _fixture->bootstrap();
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        // QTest runs init for every data row as well, so each row starts with a fixture of its
        // own.
        _fixture = std::make_unique<SessionTestFixture>();
    }
    void cleanup()
    {
        // The test's session was a local variable and is already destroyed, so the fixture does
        // not go away under it.
        _fixture.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void signedInSavesAndDeletesReachTheServerOrStayPending()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        // Attached after the bootstrap, so the count below leaves out the notifications of the
        // start.
        QSignalSpy spy(session.get(), &SessionController::changed);
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        QCOMPARE(spy.count(), 3); // busy on, the save, busy off
        QCOMPARE(_fixture->server().state().records(userId).size(), 1);
        const TotpRecord saved = session->records().constFirst();
        // An id in the server's range shows that the saved record was kept under the id the server
        // answered.
        QVERIFY(saved.id() > 0 && saved.id() < serverIdLimit);
        QVERIFY(!session->isOffline());
        QCOMPARE(session->pendingSyncCount(), 0);

        FakeFault down;
        down.status = 503;
        // Stays in force until clearFaults, so the save of Mail cannot get through and its row
        // remains pending.
        _fixture->server().addFault("POST", QStringLiteral("/api/totp"), down);
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Mail")).secret(secretB)));
        QVERIFY(session->isOffline());
        QCOMPARE(session->pendingSyncCount(), 1);
        QCOMPARE(session->records().size(), 2);
        _fixture->server().clearFaults();

        // The delete reaches the server and brings the session back online, but it does not take
        // the pending save along: the server ends up empty while the session still holds Mail.
        waitForTask(session->deleteRecord(saved.id()));
        QVERIFY(!session->isOffline());
        QVERIFY(_fixture->server().state().records(userId).isEmpty());
        QCOMPARE(session->records().size(), 1);
    }

    void aSaveStillOnItsWayIsNotSentAgainByASync()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        FakeFault slow;
        // Holds the answer back long enough for a whole refresh to run while the create is still
        // open.
        slow.delayMs = 300;
        slow.times = 1;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp"), slow);

        // Kept without waiting, so the save stays in flight while the test goes on.
        QCoro::Task<void> saving = session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA));
        // Without this wait the refresh could run before the create was sent, and the overlap
        // would not be tested.
        QTRY_VERIFY(_fixture->server().lastRequest("POST", QStringLiteral("/api/totp")));
        waitForTask(session->refreshRecords()); // pushes dirty rows while the save waits
        waitForTask(std::move(saving));
        // A row whose create is open is still dirty; had the refresh pushed it, there would be a
        // second POST and a second record on the server.
        QCOMPARE(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp")).size(), 1);
        QCOMPARE(_fixture->server().state().records(userId).size(), 1);
        QCOMPARE(session->records().size(), 1);
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    void pinArchiveAndRestoreSaveACopy()
    {
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        const qint64 id = session->records().constFirst().id();
        // Moves time on, so the updatedAt checked below can come only from the toggle and not from
        // the first save.
        _clock = _clock.addSecs(60);

        waitForTask(session->toggleFavoriteRecord(id));
        QVERIFY(session->records().constFirst().isFavorite());
        QCOMPARE(session->records().constFirst().updatedAt(), std::optional<QDateTime>(_clock));
        waitForTask(session->archiveRecord(id));
        QCOMPARE(session->archivedRecords().size(), 1);
        QVERIFY(session->activeRecords().isEmpty());
        waitForTask(session->unarchiveRecord(id));
        QCOMPARE(session->activeRecords().size(), 1);
        waitForTask(session->toggleFavoriteRecord(id));
        QVERIFY(!session->records().constFirst().isFavorite());

        QSignalSpy spy(session.get(), &SessionController::changed);
        // The vault holds one record, so id + 1 belongs to none. An unknown id must do nothing at
        // all, not even report busy on and off.
        waitForTask(session->toggleFavoriteRecord(id + 1));
        waitForTask(session->archiveRecord(id + 1));
        QCOMPARE(spy.count(), 0);
    }

    // The lists are handed out shared and kept until a record changes: a list taken earlier
    // stays as it was, the next one shows the edit, the archive, the import and the lock.
    void theKeptListsFollowEveryChange()
    {
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Mail")).secret(secretB)));
        const QList<TotpRecord> before = session->activeRecords();
        // The same data pointer means that the second call handed out the same shared list instead
        // of building a new one.
        QCOMPARE(session->activeRecords().constData(), before.constData());
        QCOMPARE(session->records().size(), 2);

        // copyWith keeps the id, so the save changes the record in place; the size of 2 below
        // would be 3 if it were added.
        const TotpRecord edited = before.constFirst().copyWith({.issuer = QStringLiteral("Renamed")});
        waitForTask(session->saveRecord(edited));
        // The list taken before the edit still shows the record without an issuer.
        QVERIFY(!before.constFirst().issuer());
        const QList<TotpRecord> after = session->activeRecords();
        QCOMPARE(after.size(), 2);
        QCOMPARE(findByName(after, QStringLiteral("GitHub"))->issuer(),
                 std::optional<QString>(QStringLiteral("Renamed")));

        waitForTask(session->archiveRecord(edited.id()));
        QCOMPARE(session->archivedRecords().size(), 1);
        QCOMPARE(session->archivedRecords().constFirst().id(), edited.id());
        QCOMPARE(session->activeRecords().size(), 1);
        QCOMPARE(session->records().size(), 2);

        QCOMPARE(waitForTask(session->importBackupRecords(
                     {TestRecordBuilder(0, QStringLiteral("Chat")).secret(secretC).build()}, true)),
                 1);
        // Mail and the imported Chat; GitHub is archived and does not count.
        QCOMPARE(session->activeRecords().size(), 2);

        // Locking must empty the kept lists too, or records would stay readable through them after
        // the lock.
        session->lockVault();
        QVERIFY(session->records().isEmpty());
        QVERIFY(session->activeRecords().isEmpty());
        QVERIFY(session->archivedRecords().isEmpty());
    }

    void renameFolderTouchesExactlyTheTrimmedName_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("renamed");
        // 0 means the rename ended before any work, 2 is busy on and busy off alone, and each
        // saved group adds one.
        QTest::addColumn<int>("notifications");
        QTest::newRow("same name after trimming") << " Work " << "Work" << QStringList() << 0;
        QTest::newRow("empty new name") << "Work" << "  " << QStringList() << 0;
        // Both sides are trimmed, so " Work" finds "Work" and " Work  " but not "work", which
        // differs in case. Two records fit in one group, which makes 2 + 1 = 3 notifications.
        QTest::newRow("exact match only") << " Work" << "Private " << QStringList{"a", "b"} << 3;
        // A valid new name with no match still goes through busy on and off, unlike the two rows
        // above it.
        QTest::newRow("no record in it") << "Travel" << "Trips" << QStringList() << 2;
    }
    void renameFolderTouchesExactlyTheTrimmedName()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, renamed);
        QFETCH(int, notifications);
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, "a").secret(secretA).folder("Work")));
        waitForTask(session->saveRecord(TestRecordBuilder(0, "b").secret(secretB).folder(" Work  ")));
        waitForTask(session->saveRecord(TestRecordBuilder(0, "c").secret(secretC).folder("work")));
        waitForTask(session->saveRecord(TestRecordBuilder(0, "d").password("pw")));
        // Moved on after the saves, so a renamed record is known by its new updatedAt as well as
        // by its folder.
        _clock = _clock.addSecs(5);
        QSignalSpy spy(session.get(), &SessionController::changed);
        waitForTask(session->renameFolder(from, to));
        QCOMPARE(spy.count(), notifications);
        for (const TotpRecord& record : session->records()) {
            if (renamed.contains(record.name())) {
                QCOMPARE(record.folder(), std::optional<QString>(QStringLiteral("Private")));
                QCOMPARE(record.updatedAt(), std::optional<QDateTime>(_clock));
            } else {
                // Holds for the record without a folder too, since an empty optional differs from
                // any name.
                QVERIFY(record.folder() != std::optional<QString>(QStringLiteral("Private")));
            }
        }
    }

    void renamingTwelveRecordsSavesInGroupsOfFive()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        QList<TotpRecord> many;
        for (int i = 0; i < 12; ++i)
            many.append(TestRecordBuilder(0, QStringLiteral("r%1").arg(i)).password(QStringLiteral("p%1").arg(i)).folder("Work"));
        QCOMPARE(waitForTask(session->importBackupRecords(many, true)), 12);
        // Drops the import's requests from the log, so the 12 counted below are the rename's own,
        // one per record.
        _fixture->server().clearRequests();

        QSignalSpy spy(session.get(), &SessionController::changed);
        waitForTask(session->renameFolder(QStringLiteral("Work"), QStringLiteral("Office")));
        QCOMPARE(spy.count(), 2 + 3); // busy on/off and one per group (5, 5, 2)
        QCOMPARE(_fixture->server().requests().size(), 12);
        for (const Json& record : _fixture->server().state().records(userId))
            QCOMPARE(record.value("folder", std::string()), std::string("Office"));
        QVERIFY(!session->isOffline());
    }

    // Four entries give two records: the second GitHub has the name and secret of the first and
    // adds its password to it, and the nameless entry is left out.
    void importWhileSignedOutJoinsDuplicatesAndKeepsThemLocal()
    {
        auto session = start();
        QVERIFY(session->isOffline());
        const qint64 before = nowMicros();
        const int added = waitForTask(session->importBackupRecords(
            {TestRecordBuilder(0, "GitHub").secret(secretA), TestRecordBuilder(0, "Mail").secret(secretB),
             TestRecordBuilder(0, "GitHub").secret(secretA).password("pw"), TestRecordBuilder(0, QString())},
            false));
        const qint64 after = nowMicros();
        QCOMPARE(added, 2);
        const QList<TotpRecord> records = session->records();
        QCOMPARE(records.size(), 2);
        // Inserted at the front one by one: the reverse of the import order.
        QCOMPARE(records.at(0).name(), QStringLiteral("Mail"));
        QCOMPARE(records.at(1).name(), QStringLiteral("GitHub"));
        QCOMPARE(records.at(1).password(), std::optional<QString>(QStringLiteral("pw")));
        QCOMPARE(records.at(0).id(), records.at(1).id() + 1); // now + position
        // Just the first id is bracketed. With a base time t GitHub gets t and Mail t + 1, which
        // may already lie past the second reading.
        QVERIFY(records.at(1).id() >= before && records.at(1).id() <= after);
        QVERIFY(session->isOffline());
        QCOMPARE(session->pendingSyncCount(), 2);
        QCOMPARE(dirtyRowIds().size(), 2);
    }

    // Nobody to send a change to: whatever a record operation did locally, a signed-out
    // session reads as offline afterwards (the settings then offer the sign-in).
    void signedOutRecordOperationsLeaveTheSessionOffline_data()
    {
        QTest::addColumn<QString>("operation");
        // The names are matched by the chain of ifs in the test. Its last branch takes whatever is
        // left, so a new operation needs a branch of its own or it would run as a merge import.
        for (const char* operation : {"save", "delete", "pin", "archive", "rename folder", "merge import"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void signedOutRecordOperationsLeaveTheSessionOffline()
    {
        QFETCH(QString, operation);
        auto session = start();
        // One record in the folder Work gives every operation something to act on, the rename
        // included.
        waitForTask(session->saveRecord(TestRecordBuilder(0, "GitHub").secret(secretA).folder("Work")));
        const qint64 id = session->records().constFirst().id();
        QVERIFY(session->isOffline());
        _fixture->server().clearRequests();

        if (operation == QLatin1String("save"))
            waitForTask(session->saveRecord(TestRecordBuilder(0, "Mail").secret(secretB)));
        else if (operation == QLatin1String("delete"))
            waitForTask(session->deleteRecord(id));
        else if (operation == QLatin1String("pin"))
            waitForTask(session->toggleFavoriteRecord(id));
        else if (operation == QLatin1String("archive"))
            waitForTask(session->archiveRecord(id));
        else if (operation == QLatin1String("rename folder"))
            waitForTask(session->renameFolder(QStringLiteral("Work"), QStringLiteral("Office")));
        else
            QCOMPARE(waitForTask(session->importBackupRecords({TestRecordBuilder(0, "Bank").secret(secretC)}, true)),
                     1);

        QVERIFY(!session->user());
        QVERIFY(session->isOffline());
        // Being offline is not enough: with nobody signed in, the operation must not even try to
        // reach the server.
        QVERIFY(_fixture->server().requests().isEmpty());
    }

    void mergeImportChangesDuplicatesInPlaceAndKeepsPendingChanges()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, "GitHub").secret(secretA)));
        const qint64 github = session->records().constFirst().id();
        FakeFault down;
        down.status = 503;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp"), down);
        waitForTask(session->saveRecord(TestRecordBuilder(0, "Offline").secret(secretB)));
        const qint64 offline = findByName(session->records(), "Offline")->id();
        // The refused create leaves the record under its local id.
        QVERIFY(offline >= serverIdLimit);
        _fixture->server().clearFaults();
        // The faults are gone and the log is empty, so requests seen below would be the import's
        // own and could succeed.
        _fixture->server().clearRequests();

        // Counts 0 because a joined duplicate is a change to a stored record, not an added one.
        QCOMPARE(waitForTask(session->importBackupRecords({TestRecordBuilder(0, "GitHub").secret(secretA).password("pw")},
                                                          true)),
                 0);
        const std::optional<TotpRecord> joined = findByName(session->records(), "GitHub");
        QVERIFY(joined);
        // Joining keeps the server's id; with a new one the record would be sent as a second
        // create.
        QCOMPARE(joined->id(), github);
        QCOMPARE(joined->password(), std::optional<QString>(QStringLiteral("pw")));
        QCOMPARE(session->records().size(), 2);
        // The join is stored and marked dirty but not sent by the import itself.
        QVERIFY(_fixture->server().requests().isEmpty());
        // Neither the joined record nor the earlier offline save is lost for the next push.
        QCOMPARE(dirtyRowIds(), (QSet<qint64>{github, offline}));

        // A new record of a merge import: one record goes alone, never as a batch.
        QCOMPARE(waitForTask(session->importBackupRecords({TestRecordBuilder(0, "Bank").secret(secretC)}, true)), 1);
        QVERIFY(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp/batch")).isEmpty());
        QCOMPARE(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp")).size(), 1);
        QCOMPARE(session->records().constFirst().name(), QStringLiteral("Bank"));
        // GitHub and Bank; the record saved offline is still waiting on this device.
        QCOMPARE(_fixture->server().state().records(userId).size(), 2);
        // Bank is not listed, since the server took it at once, and its success did not clear the
        // marks of the other two.
        QCOMPARE(dirtyRowIds(), (QSet<qint64>{github, offline}));
    }

    void signedInImportFallsBackToOneByOneWhenTheBatchFails()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        FakeFault batchDown;
        batchDown.status = 500;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp/batch"), batchDown);
        FakeFault firstRefused;
        firstRefused.status = 400;
        // Refuses a single create, so of the three sent one by one A fails and B and C get
        // through.
        firstRefused.times = 1;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp"), firstRefused);

        const int added = waitForTask(session->importBackupRecords(
            {TestRecordBuilder(0, "A").secret(secretA), TestRecordBuilder(0, "B").secret(secretB),
             TestRecordBuilder(0, "C").secret(secretC)},
            false));
        QCOMPARE(added, 3);
        QVERIFY(!_fixture->server().requestsTo("POST", QStringLiteral("/api/totp/batch")).isEmpty());
        QCOMPARE(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp")).size(), 3);
        // The refused record is counted as added all the same: 3 are in the vault, 2 on the
        // server, and A waits as a dirty local row.
        QCOMPARE(_fixture->server().state().records(userId).size(), 2);
        const qint64 localA = findByName(session->records(), "A")->id();
        QVERIFY(localA >= serverIdLimit);
        QVERIFY(findByName(session->records(), "B")->id() < serverIdLimit);
        QCOMPARE(dirtyRowIds(), QSet<qint64>{localA});
        // One record left behind is enough for the session to read as offline.
        QVERIFY(session->isOffline());
    }

    void aShortBatchAnswerKeepsTheUnmatchedRecordsAsLocalCreates()
    {
        _fixture->signIn();
        auto session = start();
        FakeFault shortAnswer;
        // A canned answer that names one record of the three sent. Its name and secret are those
        // of A, which is how that entry finds its record and passes on the id 5001.
        shortAnswer.body = QByteArray(
            R"({"data":{"records":[{"id":5001,"name":"A","secret":"JBSWY3DPEHPK3PXP","sync_version":9}]}})");
        shortAnswer.times = 1;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp/batch"), shortAnswer);

        const int added = waitForTask(session->importBackupRecords(
            {TestRecordBuilder(0, "A").secret(secretA), TestRecordBuilder(0, "B").secret(secretB),
             TestRecordBuilder(0, "C").secret(secretC)},
            false));
        QCOMPARE(added, 3);
        QCOMPARE(findByName(session->records(), "A")->id(), 5001);
        const qint64 b = findByName(session->records(), "B")->id();
        const qint64 c = findByName(session->records(), "C")->id();
        // The two unanswered records need different local ids, or one row would overwrite the
        // other.
        QVERIFY(b >= serverIdLimit && c >= serverIdLimit && b != c);
        QCOMPARE(dirtyRowIds(), (QSet<qint64>{b, c}));
        QVERIFY(session->isOffline());
        // Nothing was sent one by one: the server may hold what it answered.
        QVERIFY(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp")).isEmpty());

        // Reopens the vault to show that the mix of one server id and two local ids was stored and
        // not just held in memory.
        session.reset();
        _fixture->restart();
        QCOMPARE(_fixture->bootstrap()->records().size(), 3);
    }

    void replaceImportWhileSignedInClearsLocalRowsButNotTheServer()
    {
        const qint64 userId = _fixture->signIn();
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, "Old").secret(secretA)));
        MmkvVaultRowStore rows(AppStorage::instance());
        // The cursor has to be past 0 first, or the check for 0 after the import would prove
        // nothing.
        QVERIFY(waitForTask(rows.readSyncCursor()) > 0);

        QCOMPARE(waitForTask(session->importBackupRecords(
                     {TestRecordBuilder(0, "N1").secret(secretB), TestRecordBuilder(0, "N2").secret(secretC)}, false)),
                 2);
        // Two new records travel in one batch, unlike the single record of the merge test, which
        // goes alone.
        QCOMPARE(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp/batch")).size(), 1);
        QCOMPARE(session->records().size(), 2);
        QVERIFY(!findByName(session->records(), "Old"));
        QCOMPARE(waitForTask(rows.getAllRows()).size(), 2);
        // The cursor goes back together with the rows it belonged to. Kept at its old value, it
        // would claim that changes were already here whose rows have just been cleared.
        QCOMPARE(waitForTask(rows.readSyncCursor()), 0);
        // Old, N1 and N2: an overwrite replaces what is on this device and sends no delete for the
        // rest.
        QCOMPARE(_fixture->server().state().records(userId).size(), 3);
        QVERIFY(!session->isOffline());
        QVERIFY(dirtyRowIds().isEmpty());
    }

    void importIntoALockedEncryptedVaultIsRefusedBeforeAnythingIsCleared()
    {
        _fixture->signIn(true);
        // The stored row is sealed with a key the new session has not been given, so it starts
        // locked.
        _fixture->writeMasterRows({TestRecordBuilder(7, "Bank").secret(secretA)}, QByteArray(32, '\x22'));
        _fixture->failRecordFetches();
        auto session = start();
        QVERIFY(session->isVaultLocked());
        // The refusal has to come before the clearing step. An overwrite that cleared first would
        // lose the row below, which nobody has unlocked.
        QVERIFY_THROWS_EXCEPTION(VaultLockedException,
                                 waitForTask(session->importBackupRecords({TestRecordBuilder(0, "N").secret(secretB)}, false)));
        QCOMPARE(session->errorMessage(), std::optional<QString>(VaultLockedException().message()));
        QCOMPARE(waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()).size(), 1);
        QVERIFY(_fixture->server().requestsTo("POST", QStringLiteral("/api/totp/batch")).isEmpty());
    }

    void rescueRestoreTakesTheFixedCopyThenThePickedFile()
    {
        auto session = start();
        // The desktop service finds no copy and offers no picker.
        QCOMPARE(waitForTask(session->restoreFromFixedRescueBackup()), false);
        // The services are handed over at the bootstrap, so the stub needs a new session.
        session.reset();

        StubRescue rescue;
        _fixture->services.rescue = &rescue;
        session = start();
        // With no fixed copy set, the restore falls through to the picked file.
        rescue.picked = QList<TotpRecord>{TestRecordBuilder(21, "Picked").secret(secretA)};
        QCOMPARE(waitForTask(session->restoreFromFixedRescueBackup()), true);
        QCOMPARE(session->records().constFirst().name(), QStringLiteral("Picked"));
        QVERIFY(session->hasEnteredOfflineMode());

        // The picked file is still set, yet the record that arrives is the one from the fixed
        // copy, which goes first.
        rescue.copy = QList<TotpRecord>{TestRecordBuilder(22, "Fixed").secret(secretB)};
        QCOMPARE(waitForTask(session->restoreFromFixedRescueBackup()), true);
        QVERIFY(findByName(session->records(), "Fixed"));
        rescue.copy.reset();
        rescue.picked.reset();
        QCOMPARE(waitForTask(session->restoreFromSystemBackupFile()), false);
    }

    // Restored while signed in, what the copy brings back is pending until the vault holds it;
    // a record the vault already holds is paired with it, not sent again.
    void rescueRestoredSignedInReachesTheVaultOnce()
    {
        const qint64 userId = _fixture->signIn();
        StubRescue rescue;
        _fixture->services.rescue = &rescue;
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        waitForTask(session->refreshRecords());
        // Taken after the refresh, so the copy below holds this record exactly as the server knows
        // it, id included.
        const TotpRecord held = session->records().constFirst();
        QCOMPARE(session->pendingSyncCount(), 0);

        rescue.copy = QList<TotpRecord>{held, TestRecordBuilder(31, "Mail").secret(secretB)};
        QCOMPARE(waitForTask(session->restoreFromFixedRescueBackup()), true);
        // Both restored records are pending at first, the one the server already holds as well;
        // the refresh then sorts them out.
        QCOMPARE(session->pendingSyncCount(), 2);
        waitForTask(session->refreshRecords());
        QCOMPARE(session->pendingSyncCount(), 0);
        const QList<Json> vault = _fixture->server().state().records(userId);
        // A third record here would mean that GitHub had been sent as a new create instead of
        // being paired.
        QCOMPARE(vault.size(), 2);
        QCOMPARE(session->records().size(), 2);
    }

    // A file picked in the app's own dialog: only a copy this device opens is a rescue copy;
    // one that opens but holds nothing usable restores nothing and leaves the vault as it was.
    void rescueFilePickedInTheApp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer"); // -1 none, 0 false, 1 true
        const RescueBackupService& rescue = RescueBackupService::instance();
        // Encrypts a text as a rescue copy under a key derived from the device id. QTest calls
        // this data function before init, so it cannot use the fixture.
        const auto sealed = [&rescue](const QString& json, const QString& deviceId) {
            return rescue.encryptPayload(json, rescue.deriveKey(deviceId));
        };
        const QString one =
            QStringLiteral(R"({"version":2,"records":[{"id":5,"name":"Copied","secret":"JBSWY3DPEHPK3PXP"}]})");
        // This is the id the fixture's device goes by: a copy sealed with it opens, while the same
        // text sealed with another id does not.
        QTest::newRow("copy of this device") << sealed(one, QStringLiteral("fake-machine-0001")) << 1;
        QTest::newRow("copy of another device") << sealed(one, QStringLiteral("other-machine")) << -1;
        QTest::newRow("backup file") << QStringLiteral("v3:AAAA:AAAA:AAAA:AAAA") << -1;
        QTest::newRow("empty copy") << sealed(QStringLiteral(R"({"version":2,"records":[]})"),
                                              QStringLiteral("fake-machine-0001"))
                                    << 0;
        // Decrypting works here, so the text counts as a copy of this device with nothing in it:
        // false, not an empty answer.
        QTest::newRow("copy that is not JSON")
            << sealed(QStringLiteral("{not json"), QStringLiteral("fake-machine-0001")) << 0;
    }
    void rescueFilePickedInTheApp()
    {
        QFETCH(QString, text);
        QFETCH(int, answer);
        auto session = start();
        const std::optional<bool> restored = waitForTask(session->restoreFromRescueFile(text));
        // An empty optional and one holding false are different answers: the first says the text
        // is no copy of this device, the second that nothing was restored.
        QCOMPARE(restored, answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        QCOMPARE(session->records().size(), answer == 1 ? 1 : 0);
        // Offline mode is entered for a real restore only; a failed one must leave a fresh start
        // as it was.
        QCOMPARE(session->hasEnteredOfflineMode(), answer == 1);
        if (answer == 1)
            QCOMPARE(session->records().constFirst().name(), QStringLiteral("Copied"));
    }

    void coldStartPromptShowsOncePerRunAndNeverAfterDismissal()
    {
        StubRescue rescue;
        rescue.exists = true;
        _fixture->services.rescue = &rescue;
        auto session = start();
        int shown = 0;
        auto prompt = [&shown]() -> QCoro::Task<void> {
            ++shown;
            co_return;
        };

        // Before the agreement nothing is asked, and the prompt is not yet considered.
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        QCOMPARE(shown, 0);
        waitForTask(PrivacyService::acceptPrivacyAgreement());
        // Still shows, because the earlier call ended at the missing agreement and did not use up
        // the one prompt of this run.
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        QCOMPARE(shown, 1);
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        QCOMPARE(shown, 1);

        // A page gone by the time the copy is found shows nothing.
        session = start();
        // The second argument is asked whether the page is still there; answering false holds back
        // a prompt that this new session would otherwise show.
        waitForTask(session->checkRescueBackupOnColdStart(prompt, [] { return false; }));
        QCOMPARE(shown, 1);

        session = start();
        // The dismissal is written to storage, unlike the once-per-run mark, which a new session
        // starts without.
        session->dismissRescueBackupPrompt();
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("has_dismissed_rescue_prompt_v2")),
                 std::optional<bool>(true));
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        QCOMPARE(shown, 1);
    }

    void coldStartPromptIsNotConsideredWithRecordsOrASignedInUser()
    {
        StubRescue rescue;
        rescue.exists = true;
        _fixture->services.rescue = &rescue;
        // Accepted in advance, so the agreement cannot be what keeps the prompt away.
        waitForTask(PrivacyService::acceptPrivacyAgreement());
        int shown = 0;
        auto prompt = [&shown]() -> QCoro::Task<void> {
            ++shown;
            co_return;
        };
        auto session = start();
        waitForTask(session->saveRecord(TestRecordBuilder(0, "GitHub").secret(secretA)));
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        session.reset();
        _fixture->restart();
        _fixture->signIn();
        // Leaves the signed-in user as the one reason against the prompt: the records of the first
        // half are gone.
        waitForTask(MmkvVaultRowStore(AppStorage::instance()).clearAllRows());
        session = start();
        QVERIFY(session->records().isEmpty());
        waitForTask(session->checkRescueBackupOnColdStart(prompt));
        QCOMPARE(shown, 0);
    }

    void passkeyProviderGetsSnapshotsAndItsEventsAreSaved()
    {
        RecordingPasskeyBridge bridge;
        // Set before start(), because the session attaches its listener while it bootstraps.
        _fixture->services.passkeyBridge = &bridge;
        // The empty second argument signs in a user without a phone number, so the label has to
        // fall back to the user name.
        _fixture->signIn(false, QString());
        auto session = start();
        // At start: listener attached, pending events drained, then a snapshot.
        QCOMPARE(bridge.attached, 1);
        QCOMPARE(bridge.drains, 1);
        QVERIFY(!bridge.snapshots.isEmpty());
        const auto first = bridge.snapshots.constLast();
        QCOMPARE(first.label, std::optional<QString>(QStringLiteral("alice"))); // no phone: the user name
        QVERIFY(first.signedIn && !first.encrypted && !first.locked);
        QCOMPARE(first.active, 0);

        // The provider reports events: each changed record is saved, then a new snapshot.
        bridge.pending = {TestRecordBuilder(0, "FromProvider").secret(secretA)};
        bridge.nativeSideReportsEvents();
        QTRY_VERIFY(findByName(session->records(), "FromProvider"));
        // The snapshot follows the save, so the record may be in the list a moment before the
        // provider is told.
        QTRY_COMPARE(bridge.snapshots.constLast().active, 1);
        // One drain at the start and one for the reported event.
        QCOMPARE(bridge.drains, 2);
        // The save answers the record under the id it is kept by, so a later change of the
        // same drain updates it instead of adding it again.
        QCOMPARE(bridge.stored.size(), 1);
        QCOMPARE(bridge.stored[0].id(), findByName(session->records(), "FromProvider")->id());
        QVERIFY(bridge.stored[0].id() != 0);
        // Goes out under the stored id, so the save updates the record. Under an unknown id it
        // would be added again, and the size below would be 2.
        bridge.pending = {bridge.stored[0].copyWith({.notes = QStringLiteral("used")})};
        bridge.nativeSideReportsEvents();
        QTRY_COMPARE(findByName(session->records(), "FromProvider")->notes(), std::optional<QString>(QStringLiteral("used")));
        QCOMPARE(session->records().size(), 1);

        const qsizetype before = bridge.snapshots.size();
        session->lockVault();
        // Locking sends exactly one snapshot, already there when lockVault returns, and it takes
        // the active records away from the provider.
        QCOMPARE(bridge.snapshots.size(), before + 1);
        QCOMPARE(bridge.snapshots.constLast().active, 0);
    }

    void passkeyEventsWaitWhileAnEncryptedVaultIsLocked()
    {
        RecordingPasskeyBridge bridge;
        _fixture->services.passkeyBridge = &bridge;
        _fixture->signIn(true);
        // A row under a key the session lacks, so that it starts locked.
        _fixture->writeMasterRows({TestRecordBuilder(7, "Bank").secret(secretA)}, QByteArray(32, '\x22'));
        auto session = start();
        QVERIFY(session->isVaultLocked());
        QCOMPARE(bridge.drains, 0);
        // An explicit call must hold back as well. The drain is not started, so the bridge keeps
        // its pending changes for later.
        waitForTask(session->drainNativePasskeyEvents());
        QCOMPARE(bridge.drains, 0);
        const auto last = bridge.snapshots.constLast();
        QCOMPARE(last.label, std::optional<QString>(QStringLiteral("13800138000")));
        // A locked vault still sends a snapshot: its flags tell the provider about the lock, and
        // its list is empty.
        QVERIFY(last.encrypted && last.locked);
        QCOMPARE(last.active, 0);
    }
};

// Runs the tests with an event loop but no GUI, which is enough for the timers and network replies
// the tasks wait on.
QTEST_GUILESS_MAIN(SessionRecordOperationsTest)
#include "session_record_operations_test.moc"
