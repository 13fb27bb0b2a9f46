/*
 * Runs ControllerRootSession against a real SessionController and checks what it tells the root
 * view and what it sets going. A fresh folder, server and realtime client are set up before every
 * test and torn down after it, while one launch counter is shared by the whole run. The helpers
 * build a session signed out or signed in; the tests then change its state or send it a
 * notification. Results are read from the session's own answers, its changed signal, the launch
 * counter and the requests and open streams the fake server has seen.
 */
#include "app/controller_root_session.h"
#include "core/api/api_client.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/install_tracking_service.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "support/fake_server.h"
#include "support/session_test_access.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/temporary_app_storage.h"
#include "support/test_record_builder.h"

#include <QSignalSpy>
#include <QFloat16>
#include <QTest>

namespace {
// Counts the launch reports the session starts.
class CountingInstallTracking : public InstallTrackingService
{
public:
    int reports = 0;
    QCoro::Task<void> reportLaunchIfNeeded(std::shared_ptr<ApiClient>) override
    {
        // A QCoro task starts running when it is called, so the count rises even if the caller
        // drops the returned task.
        ++reports;
        co_return;
    }
};
} // namespace

// The root view's side of the running session over a real controller, a store in a temporary
// folder and the fake server: the facts that choose the first page, offline use, the launch
// report that follows the sign-in and the work on each return to the foreground.
class ControllerRootSessionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporaryAppStorage> _storage;
    std::unique_ptr<FakeServer> _server;
    std::unique_ptr<UnifiedRealtimeClient> _realtime;
    // Lives as long as the test object and is handed to sessions as a plain pointer, so init() has
    // to clear what an earlier test left in it.
    CountingInstallTracking _tracking;
    qint64 _userId = 0;

    // The controller and the root session get the same tracker and realtime client, so a report
    // from either lands in one count. The local store is loaded to the end before the session is
    // wrapped round the controller, which lets tests start from a settled state.
    std::shared_ptr<ControllerRootSession> makeSession(std::shared_ptr<ApiClient> client)
    {
        SessionController::Services services;
        services.realtime = _realtime.get();
        services.installTracking = &_tracking;
        auto controller = std::make_unique<SessionController>(std::move(client), services);
        TaskWaiter::wait(controller->syncCoordinator().loadFromLocalStore(false));
        return std::make_shared<ControllerRootSession>(std::move(controller), &_tracking, _realtime.get());
    }

    // Needs the user that init() added: the client and the controller's user both come from that
    // id in the server's state.
    std::shared_ptr<ControllerRootSession> signedInSession()
    {
        auto session = makeSession(_server->createSignedInClient(_userId));
        SessionTestAccess::signIn(session->controller(),
                                  AuthUser::fromJson(_server->state().userJson(*_server->state().user(_userId))));
        return session;
    }

    // Requests of the sync (everything but the event stream).
    int syncRequests() const
    {
        int count = 0;
        // With three requests of which one is the event stream, the result is 2.
        for (const FakeRequest& request : _server->requests())
            count += request.path != QLatin1String(UnifiedRealtimeClient::streamPath) ? 1 : 0;
        return count;
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _storage = std::make_unique<TemporaryAppStorage>();
        QVERIFY(_storage->isValid());
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _realtime = std::make_unique<UnifiedRealtimeClient>();
        _tracking.reports = 0;
        // The tracker reports on a change to signed in. Telling it of a signed-out state here
        // makes the next test's sign-in count as a change again, whatever ran before.
        _tracking.notifyAuthChanged(nullptr, false);
    }

    void cleanup()
    {
        // Reverse order of creation: the client that may hold a stream goes before the server it
        // talks to, and the storage folder goes last.
        _realtime.reset();
        _server.reset();
        _storage.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void bootstrapStartsTheSessionAndARestartKeepsWhatChoosesThePage()
    {
        SessionTestFixture fixture;
        // Stands for one start of the program. It talks to the fixture's own server and services,
        // with the tracker and realtime client swapped for this class's so that the test can count
        // reports.
        auto bootstrap = [&] {
            SessionBootstrapOptions options;
            options.api = fixture.server().clientOptions(fixture.credentials());
            options.services = fixture.services;
            options.services.installTracking = &_tracking;
            options.services.realtime = _realtime.get();
            std::shared_ptr<RootSession> session = waitForTask(ControllerRootSession::bootstrap(options));
            auto& controller = static_cast<ControllerRootSession&>(*session).controller();
            // QVERIFY leaves by a bare return, which does not fit a lambda that returns a session,
            // so a timeout is logged and the checks after it decide.
            if (!QTest::qWaitFor([&controller] { return !controller.isSyncing() && !controller.isBusy(); }, 10000))
                qWarning("The first sync did not end");
            return session;
        };

        auto first = bootstrap();
        QVERIFY(!first->isSignedIn());
        QVERIFY(!first->showsHome());
        first->enterOfflineMode();
        // The first session is released before the restart, so the second can know of the offline
        // choice only from what was kept.
        first.reset();
        fixture.restart();
        auto second = bootstrap();
        QVERIFY(second->hasEnteredOfflineMode());
        QVERIFY(second->showsHome());
        second.reset();

        // A user signed in on an earlier run is signed in at once.
        fixture.signIn();
        fixture.restart();
        auto third = bootstrap();
        QVERIFY(third->isSignedIn());
        QVERIFY(third->showsHome());
        // Taken as a baseline, because the check is about the one report that the notification
        // adds, not about any made during bootstrap.
        const int reports = _tracking.reports;
        third->notifyAuthChanged();
        QCOMPARE(_tracking.reports, reports + 1);
    }

    void homeOrSignInFollowsTheController_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("records");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("home");
        // The values follow the column order: signedIn, records, offline, then the expected home.
        // Each later row sets a single input, showing that it is enough alone.
        QTest::newRow("nothing: sign-in") << false << false << false << false;
        QTest::newRow("signed in") << true << false << false << true;
        QTest::newRow("records while signed out") << false << true << false << true;
        QTest::newRow("offline use") << false << false << true << true;
    }
    void homeOrSignInFollowsTheController()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, records);
        QFETCH(bool, offline);
        QFETCH(bool, home);
        auto session = signedIn ? signedInSession() : makeSession(_server->createClient());
        QSignalSpy changed(session.get(), &RootSession::changed);
        if (records) {
            const TotpRecord record = TestRecordBuilder(0, QStringLiteral("GitHub")).secret(QStringLiteral("JBFHX9CSUMMI2IFV"));
            TaskWaiter::wait(session->controller().syncCoordinator().replaceAllPlaintextInStore({record}, false, true));
        }
        if (offline)
            session->enterOfflineMode();
        // In the first two rows nothing else happens after the spy is attached, so this call is
        // what must reach the view as changed. The offline row signals on entering offline use as
        // well, hence a lower bound instead of an exact count.
        session->controller().notifyListeners();
        QVERIFY(changed.count() >= 1);
        QCOMPARE(session->isSignedIn(), signedIn);
        QCOMPARE(session->recordCount(), records ? 1 : 0);
        QCOMPARE(session->showsHome(), home);
    }

    void offlineUseIsTheControllersAndOutlivesTheRun()
    {
        auto session = makeSession(_server->createClient());
        QSignalSpy changed(session.get(), &RootSession::changed);
        session->enterOfflineMode();
        QCOMPARE(changed.count(), 1);
        QVERIFY(session->controller().hasEnteredOfflineMode());
        // Comparing with a filled optional fails for a missing entry as well as for a stored
        // false.
        QCOMPARE(AppStorage::instance().getBoolSync(QString::fromLatin1(SessionController::offlineModeKey)),
                 std::optional<bool>(true));
    }

    void launchReportFollowsTheSignIn()
    {
        auto signedOut = makeSession(_server->createClient());
        signedOut->notifyAuthChanged();
        QCOMPARE(_tracking.reports, 0);
        auto signedIn = signedInSession();
        signedIn->notifyAuthChanged();
        signedIn->notifyAuthChanged();
        // Only the change to signed in reports.
        QCOMPARE(_tracking.reports, 1);
    }

    void foregroundReportsReconnectsAndSyncsAtMostEveryTenSeconds()
    {
        auto session = signedInSession();
        TaskWaiter::wait(session->onForeground());
        QCOMPARE(_tracking.reports, 1);
        QTRY_COMPARE(_server->openStreamCount(), 1);
        const int firstSync = syncRequests();
        // Without this, the later comparison could pass as 0 equal to 0 with no sync at all.
        QVERIFY(firstSync > 0);

        // Back again at once: reported again, the open stream kept, no second sync.
        TaskWaiter::wait(session->onForeground());
        QCOMPARE(_tracking.reports, 2);
        QCOMPARE(syncRequests(), firstSync);
        QCOMPARE(_server->openStreamCount(), 1);

        // A stream stopped while away is connected again on the next return.
        _realtime->stop();
        // Waits until the server has seen the stream close; otherwise the final count of 1 could
        // still be the old stream.
        QTRY_COMPARE(_server->openStreamCount(), 0);
        TaskWaiter::wait(session->onForeground());
        QVERIFY(_realtime->isRunning());
        QTRY_COMPARE(_server->openStreamCount(), 1);
    }

    void foregroundWhileSignedOutSendsNothing()
    {
        auto session = makeSession(_server->createClient());
        TaskWaiter::wait(session->onForeground());
        // The launch report on a return does not depend on a sign-in, unlike the one after
        // notifyAuthChanged().
        QCOMPARE(_tracking.reports, 1);
        QVERIFY(!_realtime->isRunning());
        // Counts the raw list, not syncRequests(), so an attempt to open the event stream would
        // fail the test too.
        QCOMPARE(_server->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(ControllerRootSessionTest)
#include "controller_root_session_test.moc"
