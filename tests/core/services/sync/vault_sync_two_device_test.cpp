#include "core/api/unified_realtime_client.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/totp_repository_record_remote.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "support/fake_server.h"
#include "support/mapped_test_vault_row_store.h"
#include "support/memory_vault_sync_bookkeeping.h"
#include "support/recording_rescue_mirror.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "support/test_vault_row_cipher.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// One installation signed in to the fake server: its own LMDB rows, client id and token, the
// real record endpoints, and its own event stream whose vault events feed the coordinator the
// way the session does (an event that does not follow the cursor runs a delta sync).
struct NetworkDevice
{
    QTemporaryDir folder;
    MappedTestVaultRowStore store{folder.path()};
    MemoryVaultSyncBookkeeping book;
    TestVaultRowCipher cipher;
    RecordingRescueMirror rescue;
    std::shared_ptr<ApiClient> client;
    TotpRepository repository;
    TotpRepositoryRecordRemote remote{repository};
    VaultSyncCoordinator coordinator{book, store, remote, cipher, rescue};
    UnifiedRealtimeClient realtime;
    int incrementalSyncs = 0;
    int eventsHandled = 0;

    NetworkDevice(FakeServer& server, qint64 userId)
        : client(server.createSignedInClient(userId))
        , repository(client)
    {
        QObject::connect(&realtime, &UnifiedRealtimeClient::vaultChanged, &realtime,
                         [this](const UnifiedVaultChangedEvent& event) { onEvent(event); });
    }

    void onEvent(UnifiedVaultChangedEvent event)
    {
        auto task = coordinator.handleRealtimeVaultEvent(
            std::move(event), false, false,
            []() -> QCoro::Task<std::optional<AuthUser>> { co_return std::nullopt; },
            [this]() -> QCoro::Task<VaultSyncOutcome> { co_return co_await deltaSync(); });
        QCoro::connect(std::move(task), &realtime, [this](const VaultSyncOutcome&) { ++eventsHandled; });
    }

    QCoro::Task<VaultSyncOutcome> deltaSync()
    {
        ++incrementalSyncs;
        co_await coordinator.pushDirtyRows(false);
        const qint64 cursor = co_await store.readSyncCursor();
        VaultChangesResult changes = co_await repository.getChanges(cursor);
        const VaultDeltaApplyResult applied = co_await coordinator.applyChangesResult(std::move(changes), false);
        VaultSyncOutcome outcome;
        outcome.changed = applied.addedCount + applied.updatedCount > 0;
        co_return outcome;
    }

    void connectStream() { realtime.retain(client); }

    QStringList names() const
    {
        QStringList names;
        for (const TotpRecord& record : coordinator.decryptedRecords())
            names << record.name();
        names.sort();
        return names;
    }
    qint64 idOf(const QString& name) const
    {
        for (const TotpRecord& record : coordinator.decryptedRecords()) {
            if (record.name() == name)
                return record.id();
        }
        return 0;
    }
};

TotpRecord draft(const QString& name, const QString& secret)
{
    return TestRecordBuilder(0, name).secret(secret);
}

} // namespace

// Two devices of one account against the fake server, end to end: saves, edits and deletes
// on one reach the other through the event stream; a device that missed events catches up
// by a delta sync; a device never applies its own events.
class VaultSyncTwoDeviceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    qint64 _user = 0;

private slots:
    void init()
    {
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _user = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    }
    void cleanup() { _server.reset(); }

    void changesTravelThroughTheEventStream()
    {
        NetworkDevice a(*_server, _user);
        NetworkDevice b(*_server, _user);
        QVERIFY(a.client->clientId() != b.client->clientId());
        waitForTask(a.coordinator.loadFromLocalStore(false));
        waitForTask(b.coordinator.loadFromLocalStore(false));
        a.connectStream();
        b.connectStream();
        QTRY_COMPARE(_server->openStreamCount(), 2);
        QTRY_VERIFY(a.realtime.isConnected() && b.realtime.isConnected());

        // A save on A reaches B; B's cursor was never set, so it catches up by one delta sync.
        // A ignores its own event.
        const VaultSaveOutcome saved = waitForTask(a.coordinator.saveLocalAndPush(
                draft(QStringLiteral("github"), QStringLiteral("JBSWY3DPEHPK3PXP")), true, false));
        QVERIFY(!saved.wentOffline);
        QTRY_COMPARE(b.names(), QStringList{QStringLiteral("github")});
        const qint64 serverId = a.idOf(QStringLiteral("github"));
        QVERIFY(serverId > 0 && serverId < 1000000000000LL);
        QCOMPARE(b.idOf(QStringLiteral("github")), serverId);
        QCOMPARE(b.incrementalSyncs, 1);
        QCOMPARE(b.coordinator.pendingSyncCount(), 0);
        QCOMPARE(b.store.cursor(), 1);
        // Real loopback I/O on A's own stream, and A drops its own event unseen: only time shows it.
        QTest::qWait(200);
        QCOMPARE(a.eventsHandled, 0);
        QCOMPARE(a.incrementalSyncs, 0);

        // From here on each event follows the cursor and is applied in place: an edit on B
        // reaches A.
        const TotpRecord onB = b.coordinator.decryptedRecords().first();
        TotpRecordChanges edit;
        edit.notes = QStringLiteral("backup codes in the safe");
        waitForTask(b.coordinator.saveLocalAndPush(onB.copyWith(edit), true, false));
        QTRY_COMPARE(a.coordinator.decryptedRecords().value(0).notes(), std::optional<QString>(QStringLiteral("backup codes in the safe")));
        QCOMPARE(a.incrementalSyncs, 0);

        // A delete on A removes it from B.
        waitForTask(a.coordinator.deleteLocalAndPush(serverId, true, false));
        QTRY_VERIFY(b.names().isEmpty());
        QCOMPARE(b.store.row(serverId), std::nullopt);
        QCOMPARE(b.incrementalSyncs, 1);
        QCOMPARE(a.incrementalSyncs, 0);
        QCOMPARE(a.store.cursor(), 3);
        QCOMPARE(b.store.cursor(), 3);
    }

    void aDeviceThatMissedEventsCatchesUpByDeltaSync()
    {
        NetworkDevice a(*_server, _user);
        NetworkDevice b(*_server, _user);
        waitForTask(a.coordinator.loadFromLocalStore(false));
        waitForTask(b.coordinator.loadFromLocalStore(false));

        // B is not listening while A saves two records.
        for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")})
            waitForTask(a.coordinator.saveLocalAndPush(draft(name, QStringLiteral("JBSWY3DPEHPK3PXP")), true, false));
        b.connectStream();
        QTRY_VERIFY(b.realtime.isConnected());
        QVERIFY(b.names().isEmpty());

        // The next event does not follow B's cursor (0): B fetches the changes since it.
        waitForTask(a.coordinator.saveLocalAndPush(draft(QStringLiteral("three"), QStringLiteral("JBSWY3DPEHPK3PXP")),
                                                   true, false));
        QTRY_COMPARE(b.names(), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("two")}));
        QCOMPARE(b.incrementalSyncs, 1);
        QCOMPARE(b.store.cursor(), 3);
        QVERIFY(_server->lastRequest("GET", QStringLiteral("/api/totp/changes")).has_value());
    }
};

QTEST_GUILESS_MAIN(VaultSyncTwoDeviceTest)
#include "vault_sync_two_device_test.moc"
