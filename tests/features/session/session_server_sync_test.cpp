/*
 * Runs a session controller against an in-process HTTP server and then compares three views of the
 * vault: the session's records, the rows in the local store and the records the server holds. Most
 * tests seed the server, build a signed-in session, write rows straight into the store with or
 * without a sync position, start a sync and let it settle before checking. That position decides
 * the route: with one the session can ask for changes since then, without one it merges the full
 * list. Three tests build their own fixture with its own server, so the member server plays no
 * part in their checks. Timing comes from delayed or refused answers set on the server before the
 * request they are meant for.
 */
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/session_test_access.h"
#include "support/fake_device_host.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/temporary_app_storage.h"
#include "support/test_record_builder.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

// The session's server sync against the fake server, over an LMDB store in a temporary folder:
// the quick check, the delta and full paths, the merge, sign-out on 401, the resume limit and
// the event stream.
class SessionServerSyncTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporaryAppStorage> _storage;
    // Qt Test uses one object for all test functions, so init() rebuilds this and the storage for
    // each run; nothing seeded or logged by one test reaches the next.
    std::unique_ptr<FakeServer> _server;
    // Sessions hold this as a raw pointer. They are locals of the test functions and so are gone
    // before cleanup() releases it; a session kept in a member would outlive it.
    std::unique_ptr<UnifiedRealtimeClient> _realtime;
    // The account init() creates; valid for the current test only, since each run starts a new
    // server.
    qint64 _userId = 0;
    // The session's idea of the current time. It moves only when a test moves it, and init() does
    // not reset it, so tests should rely on differences and not on the absolute value.
    QDateTime _clock = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // The caller chooses the signed-in state through the client it passes: one from createClient()
    // carries no token, one from createSignedInClient() does. The user is not set here.
    std::unique_ptr<SessionController> makeSession(std::shared_ptr<ApiClient> client)
    {
        SessionController::Services services;
        services.realtime = _realtime.get();
        // Reads the member at each call, so moving _clock forward also reaches a session that
        // already exists.
        services.now = [this] { return _clock; };
        return std::make_unique<SessionController>(std::move(client), services);
    }

    // A controller as a signed-in start leaves it: the vault loaded, the user known.
    std::unique_ptr<SessionController> signedInSession()
    {
        // The token is on the client before the store is loaded, and the user is set last, so the
        // session becomes signed in with its local records already in place. No sync is requested
        // here; tests start their own.
        auto session = makeSession(_server->createSignedInClient(_userId));
        TaskWaiter::wait(session->syncCoordinator().loadFromLocalStore(false));
        SessionTestAccess::signIn(*session, serverUser());
        return session;
    }

    // Reads the server's user afresh on each call, so flags set on the server beforehand, such as
    // the vault being encrypted, are carried over, while later changes are not. The user must
    // exist: the lookup is dereferenced unchecked.
    AuthUser serverUser() { return AuthUser::fromJson(_server->state().userJson(*_server->state().user(_userId))); }

    // Writes into the server's state directly and not over HTTP, so it leaves no entry in the
    // request log, and returns the id the server gave the record.
    qint64 seedServer(const TotpRecord& record)
    {
        return _server->state().createRecord(_userId, record.toCreatePayload())["id"].get<qint64>();
    }

    // The static overload exists for tests whose server belongs to a SessionTestFixture and not to
    // this class.
    QStringList serverNames() { return serverNames(*_server, _userId); }
    static QStringList serverNames(FakeServer& server, qint64 userId)
    {
        // Sorted so that comparisons do not depend on the server's order. Duplicates are kept on
        // purpose: a record uploaded twice shows up as a second name and fails the comparison.
        QStringList names;
        for (const Json& record : server.state().records(userId))
            names.append(TotpRecord::fromJson(record).name());
        names.sort();
        return names;
    }

    // A second view onto the same storage the session writes to, so tests can check what was
    // really stored and not just what the session shows. A temporary from rows() lives until the
    // end of the full expression, which is long enough for the wait around its task.
    static MmkvVaultRowStore rows() { return MmkvVaultRowStore(AppStorage::instance()); }

    // Stores records as clean rows, as a restore or an earlier sync leaves them.
    void storeClean(SessionController& session, const QList<TotpRecord>& records,
                    std::optional<qint64> version = std::nullopt)
    {
        // Replaces the whole store, so the caller passes every record that should remain. Without
        // a version no sync position is stored, which is how tests force the full path.
        TaskWaiter::wait(session.syncCoordinator().replaceAllPlaintextInStore(records, false, true, version));
    }

    // The event stream connects and reconnects at its own pace, so counting it would make exact
    // request counts depend on timing.
    int requestsExceptStream() const
    {
        int count = 0;
        for (const FakeRequest& request : _server->requests()) {
            if (request.path != QLatin1String(UnifiedRealtimeClient::streamPath))
                ++count;
        }
        return count;
    }

    // The id is 0 because the record has none yet. Callers that need an id take the one
    // createRecord() returns or look the record up after saving it.
    static TotpRecord record(const QString& name, const QString& secret)
    {
        return TestRecordBuilder(0, name).issuer(QStringLiteral("Example")).secret(secret);
    }

    // Waits until the detached work (rescue refresh, event handlers, the sync) settled.
    static void settle(SessionController& session)
    {
        // Polls while the event loop runs, so the session's coroutines can go on. On a timeout the
        // macro returns from this helper, with the test marked as failed.
        QTRY_VERIFY(!session.isSyncing());
        // Real loopback I/O: an event handler may still wait on the server.
        QTest::qWait(50);
    }

private slots:
    // Qt Test calls this before every test function and again for every data row.
    void init()
    {
        // Several tests compare message texts word for word, so the language must not depend on
        // the machine.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _storage = std::make_unique<TemporaryAppStorage>();
        QVERIFY(_storage->isValid());

        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        // Tests that sign in by password or delete the account repeat this name and password
        // literally; change them together.
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _realtime = std::make_unique<UnifiedRealtimeClient>();
    }

    // Qt Test runs this even after a failed check has returned early from the test.
    void cleanup()
    {
        // The stream client goes first so that it is not left reconnecting to a server that is
        // shutting down, and the storage goes last because the others may still be in use until
        // then.
        _realtime.reset();
        _server.reset();
        _storage.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // An automatic sync without a user ends quietly: no exception, no change signal and no
    // request, just the offline state. The manual counterpart below throws instead.
    void signedOutSyncOnlyMarksOffline()
    {
        auto session = makeSession(_server->createClient());
        QSignalSpy changed(session.get(), &SessionController::changed);
        TaskWaiter::wait(SessionTestAccess::sync(*session));
        QVERIFY(session->isOffline());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(_server->requests().size(), 0);
    }

    // The manual sync is a request of the user's: signed out there is nothing to sync with,
    // and it says so instead of passing for a sync that found nothing new. The refusal is the
    // caller's to show: it stays out of the session's error, which the sign-in page shows.
    void signedOutManualSyncAsksForASignIn()
    {
        auto session = makeSession(_server->createClient());
        QSignalSpy changed(session.get(), &SessionController::changed);
        // An exception inside the coroutine comes out of the wait. If none comes, QFAIL ends the
        // test; an exception of another type is not caught here and fails it too.
        try {
            TaskWaiter::wait(session->refreshRecords());
            QFAIL("a signed-out manual sync must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Please login first"));
        }
        QVERIFY(!session->errorMessage());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!session->syncMessage());
        QVERIFY(session->isOffline());
        // The busy state has to be released on the throwing path as well, or the interface would
        // stay blocked after a refusal.
        QVERIFY(!session->isBusy());
        QCOMPARE(_server->requests().size(), 0);
    }

    void nothingNew_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("automatic: the check alone") << false;
        QTest::newRow("manual: no check, up to date") << true;
    }

    void nothingNew()
    {
        QFETCH(bool, manual);
        const qint64 id = seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        // Read after seeding, because creating the record moves the vault version. Stored with the
        // rows, it makes device and server agree, so there is nothing new to find.
        const qint64 version = _server->state().user(_userId)->vault.version;
        auto session = signedInSession();
        storeClean(*session, {TotpRecord::fromJson(*_server->state().record(_userId, id))}, version);
        // The counts below must cover the sync alone and not what setting up the session sent.
        _server->clearRequests();

        if (manual)
            TaskWaiter::wait(session->refreshRecords());
        else
            TaskWaiter::wait(SessionTestAccess::sync(*session));
        settle(*session);

        // A manual sync skips the cheap check, asks for the user and the changes once each, and
        // reports the result even when nothing was new. An automatic one stays silent.
        if (manual) {
            QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/totp/sync-check")).isEmpty());
            QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/auth/me")).size(), 1);
            QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/changes")).size(), 1);
            QCOMPARE(session->syncMessage(), std::optional<QString>(QStringLiteral("Already up to date, no sync needed")));
        } else {
            // The total rules out any extra request; the next line then tells which one it was.
            QCOMPARE(requestsExceptStream(), 1);
            QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/sync-check")).size(), 1);
            // The check must ask from the stored position; a missing or older value would make the
            // server report updates that the device already has.
            QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/sync-check")).at(0).query.value("since"),
                     QString::number(version));
            QVERIFY(!session->syncMessage());
        }
        QVERIFY(!session->isOffline());
        QVERIFY(!session->isBusy());
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("GitHub")});
    }

    void startOfASettledDeviceAsksOnlyTheCheck()
    {
        // Brings its own server and storage handling, because this test goes through the real
        // start-up and a restart, which makeSession() does not cover.
        SessionTestFixture fixture;
        const qint64 userId = fixture.signIn();
        fixture.server().state().createRecord(userId, record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")).toCreatePayload());
        {
            auto first = fixture.bootstrap(); // no cursor yet: the full list
            QCOMPARE(sortedNamesOf(first->records()), QStringList{QStringLiteral("GitHub")});
            QVERIFY(!first->isOffline());
        }
        // The first session has left its scope by now, so the restart finds only what was stored.
        // The sync position must be part of that for the second start to get by with the check.
        fixture.restart();
        fixture.server().clearRequests();

        auto session = fixture.bootstrap();
        // Real loopback I/O: requests the start-up might still send have time to arrive.
        QTest::qWait(100);
        // Just the vault and account requests are held to the exact list; other paths the start-up
        // may ask for are left out of the comparison.
        QStringList asked;
        for (const FakeRequest& request : fixture.server().requests()) {
            if (request.path.startsWith(QLatin1String("/api/totp")) || request.path.startsWith(QLatin1String("/api/auth")))
                asked.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
        }
        QCOMPARE(asked, QStringList{QStringLiteral("GET /api/totp/sync-check")});
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("GitHub")});
        QVERIFY(!session->isOffline());
        QVERIFY(!session->syncMessage());
    }

    // With no sync position the check falls back to the last known vault time. Here it asks since
    // 500, the answer names 520 without updates, and 520 must end up both as the sync position and
    // as the vault time.
    void quickCheckStoresTheServerVersionWhenNoCursor()
    {
        auto session = signedInSession();
        storeClean(*session, {TestRecordBuilder(1001, QStringLiteral("Local")).secret(QStringLiteral("JBFHX9CSUMMI2IFV"))});
        LocalVaultRepository bookkeeping(AppStorage::instance());
        TaskWaiter::wait(bookkeeping.saveLastVaultUpdatedAt(500));
        FakeFault noUpdates;
        // A canned answer replaces the server's own, so that the version is a known number that
        // differs from the stored 500.
        noUpdates.body = QByteArray(R"({"data":{"hasUpdates":false,"vaultUpdatedAt":520,"totalRecords":1,"deletedIds":[]}})");
        _server->addFault("GET", QStringLiteral("/api/totp/sync-check"), noUpdates);
        _server->clearRequests();

        TaskWaiter::wait(SessionTestAccess::sync(*session));
        settle(*session);

        // An answer without updates must end the sync: no list and no changes request may follow.
        QCOMPARE(requestsExceptStream(), 1);
        QCOMPARE(_server->lastRequest("GET", QStringLiteral("/api/totp/sync-check"))->query.value("since"),
                 QStringLiteral("500"));
        auto store = rows();
        QCOMPARE(TaskWaiter::wait(store.readSyncCursor()), 520);
        QCOMPARE(TaskWaiter::wait(bookkeeping.readLastVaultUpdatedAt()), std::optional<qint64>(520));
    }

    void firstSyncUploadsLocalRecords()
    {
        // The ids below are device-made: they lie far above 1'000'000'000'000, the bound under
        // which this class expects server ids. The upload has to exchange them for the server's.
        auto session = signedInSession();
        // Clean rows without a cursor, as a rescue restore leaves them.
        storeClean(*session, {TestRecordBuilder(1'734'000'000'000'001, QStringLiteral("A")).secret(QStringLiteral("AAAAAAAA")),
                              TestRecordBuilder(1'734'000'000'000'002, QStringLiteral("B")).secret(QStringLiteral("BBBBBBBB")),
                              TestRecordBuilder(1'734'000'000'000'003, QStringLiteral("C")).secret(QStringLiteral("CCCCCCCC"))});

        TaskWaiter::wait(SessionTestAccess::sync(*session));
        settle(*session);
        // The count in the text comes from the upload, so it also shows that none of the three
        // records was skipped.
        QCOMPARE(session->syncMessage(),
                 std::optional<QString>(QStringLiteral("🎉 First sync successful, backed up 3 tokens to cloud")));
        QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QVERIFY(!session->isOffline());
        // Three new records travel in one batch request and not in three single ones.
        QCOMPARE(_server->requestsTo("POST", QStringLiteral("/api/totp/batch")).size(), 1);
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(session->pendingSyncCount(), 0);

        // A second sync finds nothing to do and changes nothing.
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        // A record that kept its device-made id would still look new to the next sync and could be
        // uploaded again.
        for (const TotpRecord& kept : session->records())
            QVERIFY2(TotpMergeEngine::isServerId(kept.id()), qPrintable(QString::number(kept.id())));
        QCOMPARE(session->pendingSyncCount(), 0);
        QVERIFY(TaskWaiter::wait(rows().getDirtyRows()).isEmpty());
    }

    void deviceWithoutRecordsTakesTheServers()
    {
        // Each record gets its own name and its own secret, ending in A for i = 0 up to G for i =
        // 6, so the merge has no reason to treat two of them as one.
        for (int i = 0; i < 7; ++i)
            seedServer(record(QStringLiteral("R%1").arg(i), QStringLiteral("JBSWY3DPEHPK3PX%1").arg(QChar('A' + i))));
        auto session = signedInSession();
        // The changes endpoint is missing on this server: the full list is taken instead.
        _server->failNext(QStringLiteral("/api/totp/changes"), 404);

        TaskWaiter::wait(SessionTestAccess::sync(*session));
        settle(*session);

        // One failed attempt at the changes, then one full list: the missing endpoint is neither
        // retried nor taken as an error of the sync.
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/changes")).size(), 1);
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp")).size(), 1);
        QCOMPARE(session->records().size(), 7);
        QCOMPARE(session->syncMessage(), std::optional<QString>(QStringLiteral("Synced latest cloud data (7 tokens)")));
        QVERIFY(!session->isOffline());
        auto store = rows();
        // The full list must also leave a sync position, equal to the server's version, so that
        // the next sync need not fetch everything again.
        QCOMPARE(TaskWaiter::wait(store.readSyncCursor()), _server->state().user(_userId)->vault.version);
    }

    void unauthorizedSignsOutOnThisDeviceOnly()
    {
        seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        // This first sync succeeds and brings the stream up, so the checks after the 401 show
        // something being taken down and not something that never ran.
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        QVERIFY(SessionTestAccess::realtimeStarted(*session));
        QCOMPARE(_realtime->refCount(), 1);
        LocalVaultRepository bookkeeping(AppStorage::instance());
        // Puts a cached user in the store, so that finding none later proves the sign-out erased
        // it.
        TaskWaiter::wait(bookkeeping.saveUser(serverUser()));
        const int rowCount = TaskWaiter::wait(rows().getAllRows()).size();

        // The manual sync asks for the account, so this one refused request is enough to end the
        // session.
        _server->failNext(QStringLiteral("/api/auth/me"), 401);
        // The wait must return normally: a 401 during the sync becomes a sign-out and not an
        // exception for the caller.
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);

        QVERIFY(!session->user());
        QVERIFY(session->isOffline());
        QVERIFY(!session->apiClient()->authToken());
        QVERIFY(!TaskWaiter::wait(bookkeeping.readUser()));
        QVERIFY(!SessionTestAccess::realtimeStarted(*session));
        // The session has to give back its hold on the shared stream client; a count left at 1
        // would keep the stream running for a signed-out user.
        QCOMPARE(_realtime->refCount(), 0);
        QVERIFY(!_realtime->isRunning());
        // Signing out this way keeps the vault: the records stay visible and the rows stay stored,
        // so changes made here are not lost.
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("GitHub")});
        QCOMPARE(TaskWaiter::wait(rows().getAllRows()).size(), rowCount);
        // The server has already refused the token, so the session ends locally without asking for
        // a logout.
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/auth/logout")).isEmpty());
        QVERIFY(!session->errorMessage());
    }

    void refusedStreamSignsOutAtOnce_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("the account deleted on another device: 401") << QStringLiteral("deleted");
        QTest::newRow("the stream answers 401") << QStringLiteral("401");
    }

    // The stream reconnects and is refused: the session ends then, as a 401 during a sync ends
    // it, not at its next sync a minute later. The records stay.
    void refusedStreamSignsOutAtOnce()
    {
        QFETCH(QString, refusal);
        seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        // The stream must be open first, since both cases are about what happens when an existing
        // connection ends and the next attempt is refused.
        QTRY_COMPARE(_server->openStreamCount(), 1);
        LocalVaultRepository bookkeeping(AppStorage::instance());
        TaskWaiter::wait(bookkeeping.saveUser(serverUser()));
        QSignalSpy changed(session.get(), &SessionController::changed);
        // From here the log holds only what follows the refusal, which the checks for absent
        // requests at the end depend on.
        _server->clearRequests();

        // The two cases reach the same refusal differently: one through a real account deletion by
        // a second client, the other by a fault set on the stream path.
        if (refusal == QLatin1String("deleted")) {
            auto otherDevice = _server->createSignedInClient(_userId);
            TaskWaiter::wait(otherDevice->post(QStringLiteral("/api/auth/account/delete"), Json{{"password", "pw"}}));
        } else {
            // The fault must be set before the streams are closed. In the other order a quick
            // reconnect could be accepted and the refusal would come too late.
            _server->failNext(QLatin1String(UnifiedRealtimeClient::streamPath), 401);
            _server->closeStreams();
        }

        // The test starts no sync here, so the user can disappear only through the stream's
        // refusal.
        QTRY_VERIFY(!session->user());
        // Views learn of the sign-out through this signal, as no call of theirs is waiting for a
        // result.
        QVERIFY(changed.count() > 0);
        QVERIFY(session->isOffline());
        QVERIFY(!session->apiClient()->authToken());
        QVERIFY(!TaskWaiter::wait(bookkeeping.readUser()));
        QVERIFY(!SessionTestAccess::realtimeStarted(*session));
        QVERIFY(!_realtime->isRunning());
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("GitHub")});
        // No sync was needed to find out.
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/auth/me")).isEmpty());
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/auth/logout")).isEmpty());
        settle(*session);
    }

    // A 403 on the stream (a proxy, a rate limiter) says nothing of the account: the session
    // stays signed in and the stream comes back after its back-off.
    void forbiddenStreamKeepsTheSession()
    {
        seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        QTRY_COMPARE(_server->openStreamCount(), 1);
        const QString stream = QLatin1String(UnifiedRealtimeClient::streamPath);
        // Taken as a baseline because connecting has already put stream requests in the log.
        const qsizetype before = _server->requestsTo("GET", stream).size();

        _server->failNext(stream, 403);
        _server->closeStreams();

        // Two more requests are needed: the one answered with 403 and the one that succeeds. With
        // 1 before, the log must reach 3 with a stream open. The limit is raised above the default
        // five seconds because the back-off lies between the two attempts.
        QTRY_VERIFY_WITH_TIMEOUT(_server->requestsTo("GET", stream).size() >= before + 2
                                     && _server->openStreamCount() == 1,
                                 10000);
        QVERIFY(session->user());
        QVERIFY(session->apiClient()->authToken());
        QVERIFY(SessionTestAccess::realtimeStarted(*session));
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("GitHub")});
        settle(*session);
    }

    // Two independent switches, four rows: whether the device holds a sync position, and whether
    // the sign-in goes through login() or is set up by hand.
    void offlineChangesReachTheServerAfterSignIn_data()
    {
        QTest::addColumn<bool>("syncedBefore");
        QTest::addColumn<bool>("viaLogin");
        QTest::newRow("device synced before (delta path)") << true << false;
        QTest::newRow("device never synced (full path)") << false << false;
        QTest::newRow("device synced before, signed in by password") << true << true;
        QTest::newRow("device never synced, signed in by password") << false << true;
    }

    void offlineChangesReachTheServerAfterSignIn()
    {
        QFETCH(bool, syncedBefore);
        QFETCH(bool, viaLogin);
        // Kept in a variable because the branch without login() puts the token on this same client
        // later.
        auto client = _server->createClient();
        auto session = makeSession(client);
        TaskWaiter::wait(session->syncCoordinator().loadFromLocalStore(false));
        VaultSyncCoordinator& vault = session->syncCoordinator();

        QStringList expected;
        if (syncedBefore) {
            const qint64 kept = seedServer(record(QStringLiteral("Kept"), QStringLiteral("KKKKKKKK")));
            const qint64 gone = seedServer(record(QStringLiteral("Gone"), QStringLiteral("GGGGGGGG")));
            QList<TotpRecord> synced;
            // The rows are taken from the server's own records, so ids, dates and contents match
            // and only the offline edits below make a difference.
            for (const Json& json : _server->state().records(_userId))
                synced.append(TotpRecord::fromJson(json));
            storeClean(*session, synced, _server->state().user(_userId)->vault.version);
            LocalVaultRepository bookkeeping(AppStorage::instance());
            // Completes the picture of a device that has synced both records: the rows, the
            // version and the list of known server ids are three separate pieces of stored state.
            TaskWaiter::wait(bookkeeping.saveSyncedServerIds({kept, gone}));

            // Offline: edit one, delete the other.
            TotpRecordChanges rename;
            rename.name = QStringLiteral("Kept edited");
            // Dated a minute ahead so that the edit is clearly later than the server's copy, which
            // was made only moments ago.
            rename.updatedAt = QDateTime::currentDateTimeUtc().addSecs(60);
            const TotpRecord edited = TotpRecord::fromJson(*_server->state().record(_userId, kept)).copyWith(rename);
            // With the first flag false the change is kept locally and not sent, here and in the
            // other offline calls below. The tests that want an immediate push pass true.
            TaskWaiter::wait(vault.saveLocalAndPush(edited, false, false));
            TaskWaiter::wait(vault.deleteLocalAndPush(gone, false, false));
            expected << QStringLiteral("Kept edited");
        }
        TaskWaiter::wait(vault.saveLocalAndPush(record(QStringLiteral("New one"), QStringLiteral("NNNNNNNN")), false, false));
        TaskWaiter::wait(vault.saveLocalAndPush(record(QStringLiteral("New two"), QStringLiteral("MMMMMMMM")), false, false));
        // The last record is the one saved last, New two. Created and deleted while offline, it
        // must never turn up on the server, so it is missing from the expected names.
        const TotpRecord dropped = vault.decryptedRecords().last();
        TaskWaiter::wait(vault.deleteLocalAndPush(dropped.id(), false, false));
        expected << QStringLiteral("New one");
        expected.sort();
        // Makes sure the offline steps really left something to deliver; otherwise the zero at the
        // end would prove nothing.
        QVERIFY(session->pendingSyncCount() > 0);

        if (viaLogin) {
            // Answers the question login() asks about the records already on the device: true
            // keeps them. The lambda is a named variable, so it outlives the login coroutine that
            // calls it.
            auto keepRecords = []() -> QCoro::Task<std::optional<bool>> { co_return true; };
            TaskWaiter::wait(session->login(QStringLiteral("alice"), QStringLiteral("pw"), keepRecords));
            settle(*session);
        } else {
            // As the sign-in flow leaves it: a token on the client, the user on the session.
            TaskWaiter::wait(client->setAuthToken(_server->signIn(_userId, client->clientId())));
            SessionTestAccess::signIn(*session, serverUser());
        }
        // After login() this may be a repeated sync; it must not upload anything twice or bring
        // back the deleted record.
        TaskWaiter::wait(SessionTestAccess::sync(*session));
        settle(*session);

        QVERIFY(!session->isOffline());
        // For a device synced before, the server must end with Kept edited and New one; for one
        // never synced, with New one alone.
        QCOMPARE(serverNames(), expected);
        QCOMPARE(sortedNamesOf(session->records()), expected);
        // Each record must carry an id the server really knows, not merely one in the right range.
        for (const TotpRecord& kept : session->records()) {
            QVERIFY(TotpMergeEngine::isServerId(kept.id()));
            QVERIFY(_server->state().record(_userId, kept.id()));
        }
        QCOMPARE(session->pendingSyncCount(), 0);
        QVERIFY(TaskWaiter::wait(rows().getDirtyRows()).isEmpty());
        LocalVaultRepository bookkeeping(AppStorage::instance());
        // The pending flag is stored apart from the rows, so it has to be cleared as well once
        // everything is delivered.
        QVERIFY(!TaskWaiter::wait(bookkeeping.hasPendingLocalChanges()));
    }

    // Both records are stored as clean rows, so it is the merge that has to find them unsent and,
    // when the server refuses, mark them as pending. Otherwise the failed upload would be
    // forgotten.
    void refusedCreatesAndUpdatesStayLocalChanges()
    {
        const qint64 shared = seedServer(record(QStringLiteral("Shared"), QStringLiteral("SSSSSSSS")));
        auto session = signedInSession();
        TotpRecordChanges newer;
        newer.name = QStringLiteral("Shared edited here");
        newer.updatedAt = QDateTime::currentDateTimeUtc().addSecs(3600);
        // Keeps the server's id and changes the name and date, so the merge sees a newer version
        // of a known record and sends an update and not a create.
        const TotpRecord edited = TotpRecord::fromJson(*_server->state().record(_userId, shared)).copyWith(newer);
        const TotpRecord local = TestRecordBuilder(1'734'000'000'000'009, QStringLiteral("Only here"))
                                     .secret(QStringLiteral("OOOOOOOO"));
        storeClean(*session, {edited, local}); // clean rows, no cursor: the full path

        // All three ways of writing are refused: single create, batch create and update. Were one
        // left open, the sync could deliver a record by another route.
        FakeFault refuse;
        refuse.status = 500;
        _server->addFault("POST", QStringLiteral("/api/totp"), refuse);
        _server->addFault("POST", QStringLiteral("/api/totp/batch"), refuse);
        _server->addFault("PUT", QStringLiteral("/api/totp/%1").arg(shared), refuse);
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);

        QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("Only here"), QStringLiteral("Shared edited here")}));
        // One is the record that exists only here, the other the edit of the shared one.
        QCOMPARE(session->pendingSyncCount(), 2);
        const QList<EncryptedVaultRow> dirty = TaskWaiter::wait(rows().getDirtyRows());
        QCOMPARE(dirty.size(), 2);
        // A dirty row must also say which operation is outstanding, because the next sync has to
        // choose between creating and updating.
        for (const EncryptedVaultRow& row : dirty)
            QVERIFY(row.pendingOp.has_value());
        LocalVaultRepository bookkeeping(AppStorage::instance());
        QVERIFY(TaskWaiter::wait(bookkeeping.hasPendingLocalChanges()));
        QCOMPARE(serverNames(), QStringList{QStringLiteral("Shared")});

        // Once the server accepts again, the next sync delivers both.
        _server->clearFaults();
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("Only here"), QStringLiteral("Shared edited here")}));
        QCOMPARE(session->pendingSyncCount(), 0);
        QVERIFY(TaskWaiter::wait(rows().getDirtyRows()).isEmpty());
    }

    void recordSavedWhileTheFullListLoadsIsKept_data()
    {
        QTest::addColumn<bool>("serverAccepts");
        // The save's answer: at once (before the list arrives), or held until the merge has
        // read the records, with the save still on its way.
        QTest::addColumn<int>("answerDelayMs");
        QTest::newRow("the save stays a local change") << false << 0;
        QTest::newRow("the server confirms the save") << true << 0;
        QTest::newRow("the refusal comes after the list") << false << 900;
        QTest::newRow("the confirmation comes after the list") << true << 900;
    }

    void recordSavedWhileTheFullListLoadsIsKept()
    {
        QFETCH(bool, serverAccepts);
        QFETCH(int, answerDelayMs);
        seedServer(record(QStringLiteral("Server"), QStringLiteral("SSSSSSSS")));
        auto session = signedInSession();
        // Stored without a version, so the sync below takes the full list, the request that is
        // slowed down.
        storeClean(*session, {TestRecordBuilder(1'734'000'000'000'011, QStringLiteral("Local")).secret(QStringLiteral("LLLLLLLL"))});
        FakeFault slow;
        // Holds the list back long enough for a save to happen in the middle of the sync.
        slow.delayMs = 400;
        _server->addFault("GET", QStringLiteral("/api/totp"), slow);

        // The task starts running at once and is awaited only further down; until then it goes on
        // whenever the event loop turns.
        QCoro::Task<void> running = SessionTestAccess::sync(*session);
        // Saving earlier could let the sync start with the new record already present, and the
        // overlap would not be tested.
        QTRY_VERIFY(_server->lastRequest("GET", QStringLiteral("/api/totp")));
        // The row with an accepted and immediate answer needs no fault, as the server behaves that
        // way by itself.
        if (!serverAccepts || answerDelayMs > 0) {
            FakeFault answer;
            if (!serverAccepts)
                answer.status = 503;
            // 900 ms is longer than the 400 ms of the list, so in those rows the merge runs while
            // the save is still unanswered. With 0 the save is answered first.
            answer.delayMs = answerDelayMs;
            // Used up by the save's own request, which comes before the list arrives, so uploads
            // by the merge are answered normally.
            answer.times = 1;
            _server->addFault("POST", QStringLiteral("/api/totp"), answer);
        }
        const VaultSaveOutcome saved = TaskWaiter::wait(
            session->syncCoordinator().saveLocalAndPush(record(QStringLiteral("Typed meanwhile"), QStringLiteral("TTTTTTTT")),
                                                        true, false));
        QCOMPARE(saved.synced, serverAccepts);
        // Confirms the intended overlap: an immediate answer comes back while the list is still
        // held. In the delayed rows the sync may already be over, so nothing is checked there.
        if (answerDelayMs == 0)
            QVERIFY(session->isSyncing());
        TaskWaiter::wait(std::move(running));
        settle(*session);

        QCOMPARE(sortedNamesOf(session->records()),
                 (QStringList{QStringLiteral("Local"), QStringLiteral("Server"), QStringLiteral("Typed meanwhile")}));
        const QList<EncryptedVaultRow> stored = TaskWaiter::wait(rows().getAllRows());
        // Three rows and no more: the saved record must not exist once under its device-made id
        // and again under a server id.
        QCOMPARE(stored.size(), 3);
        if (!serverAccepts) {
            // Refused by its own save, it is either still a local change or was created by the
            // merge's push (the merge read the records after it was saved); never both.
            const QList<TotpRecord> records = session->records();
            // The result can be dereferenced without a check because the comparison of names above
            // has already ended the test if this record were missing.
            const TotpRecord typed = *std::find_if(records.cbegin(), records.cend(), [](const TotpRecord& r) {
                return r.name() == QLatin1String("Typed meanwhile");
            });
            const auto row = std::find_if(stored.cbegin(), stored.cend(), [&](const EncryptedVaultRow& r) { return r.id == typed.id(); });
            QVERIFY(row != stored.cend());
            // A positive id below 1'000'000'000'000 was given by the server, while a device-made
            // one such as 1'734'000'000'000'011 lies above. A clean row with a device-made id
            // would be a record nobody will ever send.
            QVERIFY(row->dirty || (typed.id() > 0 && typed.id() < 1'000'000'000'000LL));
        }

        _server->clearFaults();
        TaskWaiter::wait(session->refreshRecords());
        settle(*session);
        // Whatever the order of answers was, one undisturbed sync must bring both sides to the
        // same three records, each present once.
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("Local"), QStringLiteral("Server"), QStringLiteral("Typed meanwhile")}));
        QCOMPARE(sortedNamesOf(session->records()), serverNames());
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    void resumeSyncsAtMostEveryTenSeconds()
    {
        const qint64 id = seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        storeClean(*session, {TotpRecord::fromJson(*_server->state().record(_userId, id))},
                   _server->state().user(_userId)->vault.version);
        // Counts over the whole test, so the expected values add up: 1, still 1, then 2.
        const auto checks = [this] { return _server->requestsTo("GET", QStringLiteral("/api/totp/sync-check")).size(); };

        TaskWaiter::wait(session->syncOnResume());
        settle(*session);
        QCOMPARE(checks(), 1);
        // Nine seconds after the first sync is still within the limit, so this resume must send
        // nothing.
        _clock = _clock.addSecs(9);
        TaskWaiter::wait(session->syncOnResume());
        QCOMPARE(checks(), 1);
        // 9 + 1 makes exactly ten seconds since the last sync that ran. The limit must let this
        // one through, and the resume skipped in between must not have restarted the interval.
        _clock = _clock.addSecs(1);
        TaskWaiter::wait(session->syncOnResume());
        settle(*session);
        QCOMPARE(checks(), 2);
    }

    void sealedChangesMarkTheUserEncrypted()
    {
        const qint64 id = seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        // The version is taken before the sealed record is made, so that record is the one change
        // the next sync reports.
        storeClean(*session, {TotpRecord::fromJson(*_server->state().record(_userId, id))},
                   _server->state().user(_userId)->vault.version);
        // Another device sealed the vault; this session's user still says it is not.
        Json sealed = Json::object();
        sealed["encrypted_payload"] = "v2:sealed-elsewhere";
        _server->state().createRecord(_userId, sealed);

        TaskWaiter::wait(session->refreshRecords());
        settle(*session);

        QVERIFY(session->user() && session->user()->isVaultEncrypted);
        LocalVaultRepository bookkeeping(AppStorage::instance());
        // The stored user has to change along with the one in memory, so that a later start from
        // the store also knows the vault is encrypted.
        const std::optional<AuthUser> cached = TaskWaiter::wait(bookkeeping.readUser());
        QVERIFY(cached && cached->isVaultEncrypted);
        // This device has no key for the sealed record, so the vault counts as locked. The sync
        // itself has worked, which is why the session is not offline.
        QVERIFY(session->isVaultLocked());
        QVERIFY(!session->isOffline());
        // Once locked, the plain record shown before must no longer be visible either.
        QVERIFY(session->records().isEmpty());
    }

    void staleKeyFoundByAnEventLocksTheVault()
    {
        // The device-bound copy exists only where the host wraps it.
        struct HostScope
        {
            // Installed and removed by scope, so an early return from a failed check does not
            // leave the fake host in place for later tests. Declared first, it is also destroyed
            // after the session.
            HostScope() { FakeDeviceHost::install(); }
            ~HostScope() { FakeDeviceHost::uninstall(); }
        } host;
        // Must come before signedInSession(), which copies the user from the server at that
        // moment.
        _server->state().user(_userId)->vault.isEncrypted = true;
        // A process-wide instance, unlike the session, so the key set here is shared with all code
        // that asks for it.
        VaultKeyManager& keys = VaultKeyManager::instance();
        keys.setMasterKey(SecretBytes::fromByteArray(QByteArray(32, 'k')));
        TaskWaiter::wait(keys.persistMasterKeyForBiometrics(*keys.masterKey()));
        // Dropping the key from memory and restoring it shows that the device-bound copy works.
        // Only then does the failed restore at the end prove that the copy was removed.
        keys.lock();
        QVERIFY(TaskWaiter::wait(keys.restoreMasterKeyFromDevice())); // the device-bound copy opens
        TaskWaiter::wait(keys.cacheVaultParams(QStringLiteral("auth-hash"), 60000, QStringLiteral("c2FsdA==")));
        auto session = signedInSession();
        QVERIFY(session->user()->isVaultEncrypted);
        // Called directly because storeClean() passes false where this passes true. The version
        // keeps the device level with the server, so the sealed record made later is the only
        // news.
        TaskWaiter::wait(session->syncCoordinator().replaceAllPlaintextInStore(
            {TestRecordBuilder(1001, QStringLiteral("Local")).secret(QStringLiteral("LLLLLLLL"))}, true, true,
            _server->state().user(_userId)->vault.version));
        QCOMPARE(session->records().size(), 1);

        TaskWaiter::wait(SessionTestAccess::startRealtime(*session));
        // The stream has to be open before the other device writes, since this test is about an
        // event and not about a sync.
        QTRY_COMPARE(_server->openStreamCount(), 1);
        // Sealed under a key this device does not hold.
        auto otherDevice = _server->createSignedInClient(_userId);
        Json sealed = Json::object();
        sealed["encrypted_payload"] = "v2:sealed-under-the-new-key";
        TaskWaiter::wait(otherDevice->post(QStringLiteral("/api/totp"), sealed));

        QTRY_VERIFY(session->isVaultLocked());
        settle(*session);
        // Finding the key out of date must clear every trace of it: the key in memory, the visible
        // records, the device-bound copy and the cached parameters. With one left, the next unlock
        // could bring the old key back.
        QVERIFY(!keys.isUnlocked());
        QVERIFY(session->records().isEmpty());
        QVERIFY(!TaskWaiter::wait(keys.restoreMasterKeyFromDevice()));
        QVERIFY(!TaskWaiter::wait(keys.getCachedVaultParams()).vaultSalt);
    }

    void eventsFromAnotherDeviceReachTheRecords()
    {
        const qint64 id = seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        storeClean(*session, {TotpRecord::fromJson(*_server->state().record(_userId, id))},
                   _server->state().user(_userId)->vault.version);
        _server->clearRequests();

        TaskWaiter::wait(SessionTestAccess::startRealtime(*session));
        QTRY_COMPARE(_server->openStreamCount(), 1);
        // The ready event names the version this device already holds: no sync. Real loopback
        // I/O: the session shows no sign of the ready event, so it is given time to come.
        QTest::qWait(150);
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/auth/me")).isEmpty());
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/totp/sync-check")).isEmpty());

        // A client of its own, so that its writes count as another device's and are announced to
        // this session.
        auto otherDevice = _server->createSignedInClient(_userId);
        const Json created = TaskWaiter::wait(otherDevice->post(QStringLiteral("/api/totp"),
                                                                record(QStringLiteral("From phone"), QStringLiteral("PPPPPPPP")).toCreatePayload()));
        const qint64 createdId = created["data"]["id"].get<qint64>();
        QTRY_VERIFY(session->syncCoordinator().hasRecord(createdId));
        // The event leads to a fetch of just that record, once, and not to a sync of the whole
        // vault.
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/%1").arg(createdId)).size(), 1);
        auto store = rows();
        // The position must follow the applied event, or the next check would report the same
        // change again. It is polled because it may be stored a moment after the record appears.
        QTRY_COMPARE(TaskWaiter::wait(store.readSyncCursor()), _server->state().user(_userId)->vault.version);

        TaskWaiter::wait(otherDevice->del(QStringLiteral("/api/totp/%1").arg(id)));
        QTRY_VERIFY(!session->syncCoordinator().hasRecord(id));
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("From phone")});
        QVERIFY(!session->isOffline());
        settle(*session);
    }

    // A record another device makes while this one signs in (after the list was read) still
    // arrives: the version the sign-in stores is none newer than what the list held.
    void aRecordMadeElsewhereDuringSignInArrives()
    {
        auto session = makeSession(_server->createClient());
        TaskWaiter::wait(session->syncCoordinator().loadFromLocalStore(false));
        FakeFault slowList;
        slowList.delayMs = 400; // the list is read on arrival and answered late
        slowList.times = 1;
        _server->addFault("GET", QStringLiteral("/api/totp"), slowList);

        // Not awaited yet: the other device has to act while the sign-in is held at the slow list.
        auto login = session->login(QStringLiteral("alice"), QStringLiteral("pw"));
        // The request has arrived, so the server has read the still empty list. A record made from
        // now on is not in the answer.
        QTRY_COMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp")).size(), 1);
        // The stream is open during the sign-in, so the new record is also announced while the
        // list is outstanding.
        QTRY_COMPARE(_server->openStreamCount(), 1);
        auto otherDevice = _server->createSignedInClient(_userId);
        const Json created = TaskWaiter::wait(otherDevice->post(
            QStringLiteral("/api/totp"), record(QStringLiteral("From phone"), QStringLiteral("PPPPPPPP")).toCreatePayload()));
        const qint64 createdId = created["data"]["id"].get<qint64>();
        TaskWaiter::wait(std::move(login));

        QTRY_VERIFY(session->syncCoordinator().hasRecord(createdId));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("From phone")});
        auto store = rows();
        // In the end the position has to reach the server's version, but only after the record
        // itself has arrived.
        QCOMPARE(TaskWaiter::wait(store.readSyncCursor()), _server->state().user(_userId)->vault.version);
    }

    // Another device makes a record after this one has read the list and before its merge
    // uploads a record of its own: the position this device stores lies before that change,
    // so it arrives (here at the latest with the manual refresh), whether the merge ran in the
    // sign-in or in a full sync.
    void aChangeMadeElsewhereDuringAMergeIsNotPassedOver_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("sign-in") << true;
        QTest::newRow("full sync") << false;
    }
    // Suppose the list was read at position 10, the phone's record is 11 and this device's upload
    // 12. Storing 12 would hide 11 from each later request for changes, so the stored position
    // must stay before 11 until that record has been read.
    void aChangeMadeElsewhereDuringAMergeIsNotPassedOver()
    {
        QFETCH(bool, signIn);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        // For the sign-in case the account is only created, so the start-up below runs signed out
        // and login() does the merge. In the other case the fixture is signed in already and the
        // start-up reads the list.
        const qint64 userId =
            signIn ? server.state().addUser(QStringLiteral("alice"), QStringLiteral("secret-pass")) : fixture.signIn();
        server.state().createRecord(userId,
                                    record(QStringLiteral("Server"), QStringLiteral("SSSSSSSS")).toCreatePayload());
        auto session = fixture.bootstrap();
        const TotpRecord local =
            TestRecordBuilder(1'734'000'000'000'021, QStringLiteral("Local")).secret(QStringLiteral("LLLLLLLL"));
        if (signIn) {
            TaskWaiter::wait(session->syncCoordinator().saveLocalAndPush(local, false, false));
        } else {
            // Held here only, as clean rows without a position: the next sync merges.
            QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Server")});
            // The store is replaced as a whole, so the records already shown are passed again
            // together with the new one.
            storeClean(*session, session->records() + QList<TotpRecord>{local});
        }
        // Runs after the next list request, which places the phone's record exactly between
        // reading the list and uploading the local record, with no need for delays.
        server.afterNext("GET", QStringLiteral("/api/totp"), [&server, userId] {
            FakeServerState::Change change;
            server.state().createRecord(
                userId, record(QStringLiteral("From phone"), QStringLiteral("PPPPPPPP")).toCreatePayload(), &change);
            // Changing the state does not announce anything by itself. The foreign device name
            // makes the event look like another device's and not like an echo of this one's write.
            server.publishVaultChange(userId, change, QStringLiteral("device-b"));
        });

        if (signIn)
            TaskWaiter::wait(session->login(QStringLiteral("alice"), QStringLiteral("secret-pass")));
        else
            TaskWaiter::wait(session->refreshRecords());
        QTRY_VERIFY(!session->hasWorkInFlight());
        // Only the server is checked here: the merge has uploaded its record, but this device may
        // not have the phone's record yet.
        QCOMPARE(serverNames(server, userId),
                 (QStringList{QStringLiteral("From phone"), QStringLiteral("Local"), QStringLiteral("Server")}));

        TaskWaiter::wait(session->refreshRecords());
        QTRY_VERIFY(!session->hasWorkInFlight());
        QCOMPARE(sortedNamesOf(session->records()), serverNames(server, userId));
        QCOMPARE(TaskWaiter::wait(rows().readSyncCursor()), server.state().user(userId)->vault.version);
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    // Another device's change that this one has not read yet (its announcement still on the
    // way; here the stream never answers) lies before the version the server gives this
    // device's own save or delete; so do all the server's records when the device has read
    // none yet. The refresh still reads them.
    void anOwnWriteDoesNotPassAnUnreadChange_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("save") << "save";
        QTest::newRow("delete") << "delete";
        QTest::newRow("save before any sync") << "first save";
    }
    void anOwnWriteDoesNotPassAnUnreadChange()
    {
        QFETCH(QString, write);
        // In this case the device holds no position at all, so its own save must not create one
        // that makes the server's older records look already read.
        const bool neverSynced = write == QLatin1String("first save");
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        // A function because it is needed twice: clearing the faults further down also removes
        // this one.
        const auto silenceStream = [&server] {
            FakeFault silent;
            silent.hang = true;
            server.addFault("GET", QString::fromLatin1(UnifiedRealtimeClient::streamPath), silent);
        };
        // Set before the start-up, so that already the first stream attempt gets no answer and no
        // event can deliver the change.
        silenceStream();
        const qint64 userId = fixture.signIn();
        const qint64 mine =
            server.state()
                .createRecord(userId,
                              record(QStringLiteral("Mine"), QStringLiteral("MMMMMMMM")).toCreatePayload())["id"]
                .get<qint64>();
        // The start-up then fails to read the list and leaves the device signed in but without
        // records or a position.
        if (neverSynced)
            fixture.failRecordFetches();
        auto session = fixture.bootstrap();
        if (neverSynced) {
            server.clearFaults();
            silenceStream();
            QVERIFY(session->records().isEmpty());
        } else {
            QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Mine")});
        }

        // Made before this device's own write, so its version is the lower of the two, and the
        // silent stream cannot report it.
        server.state().createRecord(userId,
                                    record(QStringLiteral("From phone"), QStringLiteral("PPPPPPPP")).toCreatePayload());
        // The write must reach the server at once, as its answer with the newer version is what
        // could wrongly move the position forward.
        if (write == QLatin1String("delete")) {
            QVERIFY(TaskWaiter::wait(session->syncCoordinator().deleteLocalAndPush(mine, true, false)).synced);
        } else {
            const VaultSaveOutcome saved = TaskWaiter::wait(session->syncCoordinator().saveLocalAndPush(
                record(QStringLiteral("Typed here"), QStringLiteral("TTTTTTTT")), true, false));
            QVERIFY(saved.synced);
        }

        TaskWaiter::wait(session->refreshRecords());
        QTRY_VERIFY(!session->hasWorkInFlight());
        QCOMPARE(sortedNamesOf(session->records()), serverNames(server, userId));
        // After the delete only From phone is left; after a save there are Mine, From phone and
        // Typed here.
        QCOMPARE(session->records().size(), write == QLatin1String("delete") ? 1 : 3);
        QCOMPARE(TaskWaiter::wait(rows().readSyncCursor()), server.state().user(userId)->vault.version);
    }

    // A change announced while a sync runs, and not read by it, is read by one more sync once
    // it ends, not only by whichever sync comes next.
    void aChangeAnnouncedDuringASyncIsReadOnceItEnds()
    {
        const qint64 id = seedServer(record(QStringLiteral("GitHub"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        auto session = signedInSession();
        // The position stored here lies before both later changes, Missed and From phone, so both
        // have to be read from the server.
        storeClean(*session, {TotpRecord::fromJson(*_server->state().record(_userId, id))},
                   _server->state().user(_userId)->vault.version);
        TaskWaiter::wait(SessionTestAccess::startRealtime(*session));
        QTRY_COMPARE(_server->openStreamCount(), 1);
        // Real loopback I/O: the ready event, which the session does not show, comes first.
        QTest::qWait(150);
        // A change this device heard nothing of: the next event shows a gap, which only a sync
        // can close.
        seedServer(record(QStringLiteral("Missed"), QStringLiteral("MMMMMMMM")));
        FakeFault slowChanges;
        slowChanges.delayMs = 400; // read on arrival, answered late
        slowChanges.times = 1;
        _server->addFault("GET", QStringLiteral("/api/totp/changes"), slowChanges);

        auto refresh = session->refreshRecords();
        // The answer was put together when the request arrived, so it contains Missed but not the
        // record made next.
        QTRY_COMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp/changes")).size(), 1);
        auto otherDevice = _server->createSignedInClient(_userId);
        const Json created = TaskWaiter::wait(otherDevice->post(
            QStringLiteral("/api/totp"), record(QStringLiteral("From phone"), QStringLiteral("PPPPPPPP")).toCreatePayload()));
        const qint64 createdId = created["data"]["id"].get<qint64>();
        TaskWaiter::wait(std::move(refresh));

        // The refresh has ended and the test asks for nothing more, so the record can arrive only
        // through the sync the session starts by itself.
        QTRY_VERIFY(session->syncCoordinator().hasRecord(createdId));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()),
                 (QStringList{QStringLiteral("From phone"), QStringLiteral("GitHub"), QStringLiteral("Missed")}));
    }
};

// Runs the tests on a core application without a graphical interface, whose event loop drives the
// sockets, timers and coroutines. The generated moc file has to be included after it because the
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(SessionServerSyncTest)
#include "session_server_sync_test.moc"
