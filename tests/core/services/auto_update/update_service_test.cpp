/*
 * Drives the update service from the version check to the hand-over of the installer, with one
 * local server as the API and another as a foreign download host. A test puts the server's answer
 * in _answer, waits for checkForUpdates(), and then looks at the status, the requests each server
 * saw and the files in a temporary folder. restartAndInstall() goes through a fake process runner
 * and exit handler, so nothing is opened and the test process keeps running. The rest covers
 * address and file name rules, digest checks, and the start-up check, which runs on a hand-moved
 * timer queue.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/auto_update/update_service.h"
#include "core/utils/platform_utils.h"
#include "support/fake_server.h"
#include "support/fake_timer_queue.h"
#include "support/task_waiter.h"

#include <QCryptographicHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// 16 bytes repeated 4096 times make 65,536.
const QByteArray installer = QByteArray("installer bytes ").repeated(4096);

// Gives 64 lower-case hex digits, the form the offers carry. Tests cut, pad or upper-case it to
// make other forms.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
} // namespace

// Shared setup for the tests below: init() builds servers, folder and signed-in client anew for
// each test or row, while each test makes its own service once _answer is ready.
class UpdateServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _api;
    // Has its own port, so an address on it is outside the API even though both servers run on
    // this machine.
    std::unique_ptr<FakeServer> _downloads;
    // Deletes the folder and the installers in it when reset, so no download is left for the next
    // test to find.
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<ApiClient> _client;
    // The route reads this at the time of each request, so a test can change it between two checks
    // of the same service.
    Json _answer;
    // Program and arguments of each process the service tried to start, in order.
    QList<QPair<QString, QStringList>> _runs;
    // What the fake runner reports back: 0 lets the hand-over succeed, and a test sets another
    // code to make it fail.
    std::optional<int> _runnerExit = 0;
    // Exit codes the service asked for; an empty list means the app would have stayed open.
    QList<int> _exits;

    // The service has to believe it is not in a test run, because init() schedules nothing in one.
    // The updates folder is only named here, not created.
    std::unique_ptr<UpdateService> makeService()
    {
        UpdateServiceOptions options;
        options.updatesFolder = _dir->filePath(QStringLiteral("updates"));
        options.isTestRun = [] { return false; };
        return std::make_unique<UpdateService>(options);
    }

    // An answer offering version code 70, above the 65 the client reports. With it
    // checkForUpdates() goes on to the download by itself, so one call takes a test to
    // readyToRestart or failed.
    Json offer(const QString& url, const QString& sha, const QString& fileName = QStringLiteral("Setup_3.4.0.deb"))
    {
        return Json{{"success", true},
                    {"data",
                     {{"hasUpdate", true},
                      {"latestVersionName", "3.4.0"},
                      {"latestVersionCode", 70},
                      {"silentDownload", true},
                      {"downloadUrl", url.toStdString()},
                      {"fileName", fileName.toStdString()},
                      {"sha256", sha.toStdString()}}}};
    }

    // Where an accepted installer ends up. While it is not yet verified it has the same name with
    // ".tmp" added.
    QString finalPath() const { return _dir->filePath(QStringLiteral("updates/Setup_3.4.0.deb")); }
    // Requests for the installer on the given server. Tests use it to show which host was asked,
    // or that no download was begun.
    QList<FakeRequest> fileRequests(FakeServer& server) const
    {
        return server.requestsTo("GET", QStringLiteral("/downloads/Setup_3.4.0.deb"));
    }

    // The handler runs long after this call returns, so it keeps its own copy of the bytes.
    void addFileRoute(FakeServer& server, QByteArray bytes = installer)
    {
        server.addRoute("GET", QStringLiteral("/downloads/Setup_3.4.0.deb"), [bytes](FakeRequest&, FakeResponse& response) {
            response.body = bytes;
            response.contentType = "application/octet-stream";
        });
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        _runs.clear();
        _exits.clear();
        _runnerExit = 0;
        // Records the call instead of starting a program. The arguments are taken by value, so the
        // coroutine owns them for as long as it runs.
        PlatformUtils::setProcessRunnerForTesting([this](QString program, QStringList arguments)
                                                      -> QCoro::Task<std::optional<int>> {
            _runs.append({program, arguments});
            co_return _runnerExit;
        });
        // Only notes the code. The service carries on after asking to exit, which lets a test look
        // at its final status.
        PlatformUtils::setExitHandlerForTesting([this](int code) { _exits.append(code); });
        _dir = std::make_unique<QTemporaryDir>();
        _api = std::make_unique<FakeServer>();
        _downloads = std::make_unique<FakeServer>();
        QVERIFY(_api->start());
        QVERIFY(_downloads->start());
        _api->addRoute("GET", QStringLiteral("/api/app/check-update"),
                       [this](FakeRequest&, FakeResponse& response) { response.json(_answer); });
        addFileRoute(*_api);
        // The foreign host offers the same file as the API, so a test that expects no request
        // there cannot pass merely because the file was missing.
        addFileRoute(*_downloads);
        const qint64 user = _api->state().addUser(QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("13800138000"));
        ApiClientOptions options = _api->clientOptions();
        // The client must accept both servers' certificates. Otherwise a download from the second
        // host would fail on TLS, and the redirect test would pass for the wrong reason.
        options.caCertificates += _downloads->caCertificates();
        _client = waitForTask(ApiClient::create(options));
        // Signed in so that API requests carry an Authorization header, which the credentials test
        // needs for comparison.
        _client->setAuthTokenSync(_api->signIn(user, _client->clientId()));
    }
    // The client is dropped before the servers it talks to. The runner and exit handler hold a
    // pointer to this object, and like the other overrides they are static, so they are taken out
    // again.
    void cleanup()
    {
        _client.reset();
        _api.reset();
        _downloads.reset();
        _dir.reset();
        PlatformUtils::setProcessRunnerForTesting({});
        PlatformUtils::setExitHandlerForTesting({});
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Slashes at the end of the base and at the start of the path come out as a single one, and
    // spaces around an address are cut off. The https rule is applied to the joined address, so a
    // relative path on an http base is refused just like a full http one.
    void resolvesDownloadAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "/downloads/setup.exe" << "https://api.example//" << "https://api.example/downloads/setup.exe";
        QTest::newRow("relative no slash") << "setup.exe" << "https://api.example" << "https://api.example/setup.exe";
        QTest::newRow("absolute") << " https://cdn.example/a.deb " << "https://api.example" << "https://cdn.example/a.deb";
        QTest::newRow("http") << "http://cdn.example/a.deb" << "" << "Insecure non-HTTPS update URL rejected";
        QTest::newRow("relative on http base") << "a.deb" << "http://api.example" << "Insecure non-HTTPS update URL rejected";
        QTest::newRow("no host") << "https://" << "" << "Invalid update URL";
        QTest::newRow("empty") << "  " << "" << "Download URL is empty";
    }
    void resolvesDownloadAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QString result;
        // A refusal is thrown, and its text becomes the result. One expected column can so hold
        // either an address or a message.
        try {
            result = UpdateService::resolveVerifiedDownloadUrl(url, base);
        } catch (const std::exception& e) {
            result = QString::fromUtf8(e.what());
        }
        QCOMPARE(result, expected);
    }

    // A name is either kept, apart from outer spaces, or dropped whole; it is not repaired. The
    // replacement is built from the version code, so 70 gives "update_70.pkg". Single dots inside
    // a name are fine, as in "app-3.4.tar.gz", but two in a row are not.
    void sanitizesFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Setup_3.4.0.exe" << "Setup_3.4.0.exe";
        QTest::newRow("tar.gz") << " app-3.4.tar.gz " << "app-3.4.tar.gz";
        QTest::newRow("two dots") << "a..exe" << "update_70.pkg";
        QTest::newRow("slash") << "x/a.exe" << "update_70.pkg";
        QTest::newRow("backslash") << "x\\a.exe" << "update_70.pkg";
        QTest::newRow("leading dot") << ".a.exe" << "update_70.pkg";
        QTest::newRow("bat") << "a.bat" << "update_70.pkg";
        QTest::newRow("space") << "my setup.exe" << "update_70.pkg";
    }
    void sanitizesFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(UpdateService::sanitizeInstallerFileName(name, 70), expected);
    }

    // The full path on Linux: check, download, verify, rename, open with the desktop, exit.
    void downloadsARelativeAddressFromTheApiAndHandsItToTheDesktop()
    {
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        QList<double> progress;
        // Collects the value at each signal. At least two are expected, so progress must be
        // reported along the way and not just once.
        connect(service.get(), &UpdateService::progressChanged, this, [&] { progress.append(service->progress()); });
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
        QCOMPARE(service->progress(), 1.0);
        QCOMPARE(*service->info()->localFilePath, finalPath());
        QCOMPARE(fileRequests(*_api).size(), 1);
        // The temporary name must be gone once the file has its final one.
        QVERIFY(!QFile::exists(finalPath() + QStringLiteral(".tmp")));
        QVERIFY(progress.size() >= 2);
        const QFileDevice::Permissions folder = QFile::permissions(_dir->filePath(QStringLiteral("updates")));
        // The mask keeps three bits: group read, others read and others write. All three must be
        // clear, so the folder does not open the installer to other users; the owner's bits play
        // no part.
        QCOMPARE(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());

        const FakeRequest check = *_api->lastRequest("GET", QStringLiteral("/api/app/check-update"));
        QCOMPARE(check.query.value(QStringLiteral("platform")), QStringLiteral("linux"));
        // The version code the client reports for itself; the offer's 70 counts as newer.
        QCOMPARE(check.query.value(QStringLiteral("versionCode")), QStringLiteral("65"));

        waitForTask(service->restartAndInstall());
        QCOMPARE(_runs.size(), 1);
        QCOMPARE(_runs[0].first, QStringLiteral("xdg-open"));
        QCOMPARE(_runs[0].second, QStringList{finalPath()});
        // Exit is asked for once, with code 0, and only after the desktop has taken the file.
        QCOMPARE(_exits, QList<int>{0});
        QCOMPARE(service->status(), UpdateStatus::installing);
    }

    void aFailingHandOffKeepsTheFileAndTheApp()
    {
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        // Changed after the download, so the failing code can only affect the hand-over.
        _runnerExit = 4;
        waitForTask(service->restartAndInstall());
        QCOMPARE(_runs.size(), 1);
        QVERIFY(_exits.isEmpty());
        QCOMPARE(service->status(), UpdateStatus::failed);
        QVERIFY(service->error()->startsWith(QStringLiteral("Could not open the downloaded installer")));
        // The verified installer stays on disk after a failed hand-over, unlike one that fails its
        // digest check.
        QVERIFY(QFile::exists(finalPath()));
    }

    // The digest is worked out again just before the installer is opened, so an earlier
    // readyToRestart is not enough. A file that no longer matches is neither opened nor kept.
    void aFileChangedAfterTheDownloadIsRefused()
    {
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
        QFile file(finalPath());
        // Appending leaves the original bytes in place but changes the digest of the whole file.
        QVERIFY(file.open(QIODevice::Append));
        file.write("#!/bin/sh\n");
        file.close();
        waitForTask(service->restartAndInstall());
        QVERIFY(_runs.isEmpty());
        QVERIFY(_exits.isEmpty());
        QCOMPARE(service->status(), UpdateStatus::failed);
        QCOMPARE(*service->error(), QStringLiteral("Local installer integrity check failed. Please check for updates again."));
        QVERIFY(!QFile::exists(finalPath()));
    }

    void theDownloadHostGetsNoCredentials()
    {
        QNetworkCookie cookie("auth_token", "cookie-secret");
        // Cookies are matched by host and path, not by port, so this one fits both servers. A
        // download through the client's usual cookie handling would therefore send it to the
        // second host as well.
        cookie.setDomain(QStringLiteral("127.0.0.1"));
        cookie.setPath(QStringLiteral("/"));
        QVERIFY(_client->cookieJar()->insertCookie(cookie));
        _answer = offer(_downloads->baseUrl() + QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
        QCOMPARE(fileRequests(*_downloads).size(), 1);
        const FakeRequest request = fileRequests(*_downloads).first();
        QVERIFY(!request.header("Authorization"));
        // Neither the token nor the cookie may leave the API, even for a host the offer itself
        // names.
        QVERIFY(!request.header("Cookie"));
        // The API's own check carried both.
        QVERIFY(_api->lastRequest("GET", QStringLiteral("/api/app/check-update"))->header("Authorization"));
    }

    // The offer points at the API, which then redirects to the other host. The file there exists
    // and matches the digest, so only the refusal to follow the redirect can make this fail.
    void aRedirectAwayFromTheApiIsRefused()
    {
        _api->addRoute("GET", QStringLiteral("/downloads/moved.deb"), [this](FakeRequest&, FakeResponse& response) {
            response.status = 302;
            response.headers.append({"Location", (_downloads->baseUrl() + QStringLiteral("/downloads/Setup_3.4.0.deb")).toUtf8()});
        });
        _answer = offer(QStringLiteral("/downloads/moved.deb"), digestOf(installer));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::failed);
        // The status alone could come from a later failure; an empty request list shows that the
        // other host was not contacted at all.
        QVERIFY(fileRequests(*_downloads).isEmpty());
    }

    // The address and the form of the digest are both checked before anything is fetched. The
    // second row is one digit short, at 63; the third has the right length of 64 but ends in "g",
    // so length alone is not enough.
    void failsBeforeAnyDownload_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("error");
        const QString digest = digestOf(installer);
        QTest::newRow("http") << "http://127.0.0.1:1/downloads/Setup_3.4.0.deb" << digest
                              << "Insecure non-HTTPS update URL rejected";
        QTest::newRow("63 digits") << "/downloads/Setup_3.4.0.deb" << digest.left(63)
                                   << "Update package is missing a valid SHA-256 digest.";
        QTest::newRow("non-hex") << "/downloads/Setup_3.4.0.deb" << digest.left(63) + "g"
                                 << "Update package is missing a valid SHA-256 digest.";
    }
    void failsBeforeAnyDownload()
    {
        QFETCH(QString, url);
        QFETCH(QString, sha);
        QFETCH(QString, error);
        _answer = offer(url, sha);
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::failed);
        QCOMPARE(*service->error(), error);
        QVERIFY(fileRequests(*_api).isEmpty());
    }

    // Outer spaces and letter case do not count when digests are compared.
    void anUpperCaseSpacedDigestMatches()
    {
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), QStringLiteral("  ") + digestOf(installer).toUpper() + QStringLiteral(" "));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
    }

    void aMismatchDeletesTheTemporaryFile()
    {
        // A well-formed digest of other content, so it passes the check on its form and fails only
        // after the download.
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf("something else"));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::failed);
        QCOMPARE(*service->error(), QStringLiteral("Update package checksum verification failed. Please retry."));
        QVERIFY(!QFile::exists(finalPath() + QStringLiteral(".tmp")));
        // The file gets its final name only after its digest matched, so a rejected one does not
        // appear there either.
        QVERIFY(!QFile::exists(finalPath()));
    }

    // A file already at the final path is hashed, and when it matches the offer it is used without
    // a new download.
    void anIntactFileSkipsTheDownload()
    {
        // The service has not run yet, so the test has to create the folder itself.
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("updates"))));
        QFile file(finalPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(installer);
        file.close();
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
        QCOMPARE(*service->info()->localFilePath, finalPath());
        QVERIFY(fileRequests(*_api).isEmpty());
    }

    // Values of the wrong type are not converted. A "hasUpdate" that is a string counts as no
    // update, whereas a version code that is a string makes the check fail. Missing data means no
    // update. The one service is used throughout, so a failed check must not block the next one.
    void readsTheAnswerStrictly()
    {
        auto service = makeService();
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        _answer["data"]["hasUpdate"] = "true";
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::noUpdate);

        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        _answer["data"]["latestVersionCode"] = "70";
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::failed);
        QVERIFY(fileRequests(*_api).isEmpty());

        _answer = Json{{"success", true}, {"data", nullptr}};
        waitForTask(service->checkForUpdates(_client));
        QCOMPARE(service->status(), UpdateStatus::noUpdate);
    }

    // The second call comes back quietly without its own request, and the first still runs through
    // to the finished download.
    void aCheckWhileCheckingIsRefused()
    {
        // The delay keeps the first check waiting for its answer while the second call is made.
        _api->addFault("GET", QStringLiteral("/api/app/check-update"), FakeFault{.delayMs = 300});
        _answer = offer(QStringLiteral("/downloads/Setup_3.4.0.deb"), digestOf(installer));
        auto service = makeService();
        auto first = service->checkForUpdates(_client);
        // Holds without waiting, because the status is set before the task first suspends. A
        // second call relies on this to see that a check is running.
        QCOMPARE(service->status(), UpdateStatus::checking);
        waitForTask(service->checkForUpdates(_client));
        waitForTask(std::move(first));
        QCOMPARE(_api->requestsTo("GET", QStringLiteral("/api/app/check-update")).size(), 1);
        QCOMPARE(fileRequests(*_api).size(), 1);
        QCOMPARE(service->status(), UpdateStatus::readyToRestart);
    }

    // init() may be called more than once but schedules a single check.
    void initChecksOnceAfterThreeSeconds()
    {
        FakeTimerQueue timers;
        UpdateServiceOptions options;
        options.updatesFolder = _dir->filePath(QStringLiteral("updates"));
        options.isTestRun = [] { return false; };
        options.timerFactory = timers.factory();
        UpdateService service(options);
        _answer = Json{{"success", true}, {"data", {{"hasUpdate", false}}}};
        service.init(_client);
        service.init(_client);
        // One entry after two calls. The exact delay of 3000 ms is pinned here as well.
        QCOMPARE(timers.pendingDelays(), std::vector<std::chrono::milliseconds>{3000ms});
        timers.advance(3000ms);
        // Advancing the queue only starts the check. The request still goes over a real local
        // connection, so this line runs the event loop until the answer is in, for 20 seconds at
        // most.
        QTRY_COMPARE_WITH_TIMEOUT(service.status(), UpdateStatus::noUpdate, 20000);
        QCOMPARE(_api->requestsTo("GET", QStringLiteral("/api/app/check-update")).size(), 1);

        UpdateServiceOptions testRun = options;
        // The copied options share the timer queue. Its one timer has already fired, so a pending
        // count of 0 means that a service in a test run adds none.
        testRun.isTestRun = [] { return true; };
        UpdateService underTestRunner(testRun);
        underTestRunner.init(_client);
        QCOMPARE(timers.pendingCount(), 0);
    }

    // A build without a server address has no update check: nothing is asked, nothing fails,
    // and the start-up check is not even scheduled.
    void withoutAServerNothingIsChecked()
    {
        ApiClientOptions offline = _api->clientOptions();
        offline.baseUrl = QString();
        const std::shared_ptr<ApiClient> noServer = waitForTask(ApiClient::create(offline));
        QVERIFY(noServer->isOffline());
        // A null client has to be treated like one without a server address: the check ends with
        // the status still idle and no error set.
        for (const std::shared_ptr<ApiClient>& client : {noServer, std::shared_ptr<ApiClient>()}) {
            auto service = makeService();
            waitForTask(service->checkForUpdates(client));
            QCOMPARE(service->status(), UpdateStatus::idle);
            QVERIFY(!service->error());
        }

        FakeTimerQueue timers;
        UpdateServiceOptions options;
        options.updatesFolder = _dir->filePath(QStringLiteral("updates"));
        options.isTestRun = [] { return false; };
        options.timerFactory = timers.factory();
        // Built by hand because makeService() sets no timer factory, and the fake queue is needed
        // to show that init() schedules nothing.
        UpdateService service(options);
        service.init(noServer);
        QCOMPARE(timers.pendingCount(), 0);
        QCOMPARE(service.status(), UpdateStatus::idle);
    }

    // With the platform set to macos the service does not update. It removes a folder that is
    // already there and sends no check.
    void whereUpdatingIsOffTheFolderIsRemoved()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("macos"));
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("updates"))));
        FakeTimerQueue timers;
        UpdateServiceOptions options;
        options.updatesFolder = _dir->filePath(QStringLiteral("updates"));
        options.isTestRun = [] { return false; };
        options.timerFactory = timers.factory();
        UpdateService service(options);
        service.init(_client);
        // Moves past the moment at which a scheduled check would have fired, so the empty request
        // list below also covers the timer.
        timers.advance(3000ms);
        QVERIFY(!QFileInfo::exists(options.updatesFolder));
        QVERIFY(_api->requestsTo("GET", QStringLiteral("/api/app/check-update")).isEmpty());
    }
};

// The application object it creates has an event loop but no GUI; the servers, the client and the
// awaited tasks all depend on that loop.
QTEST_GUILESS_MAIN(UpdateServiceTest)
#include "update_service_test.moc"
