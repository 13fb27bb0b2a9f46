/*
 * Runs a TotpRepository against a FakeServer and checks both ends of the exchange: the request the
 * server recorded, and the value or exception the repository gives back. The repository's calls
 * are coroutines, so each one goes through waitForTask, directly or by way of failureOf. Some
 * tests let the fake server work on its own vault state; others first plant a body with answerOnce
 * to see how odd answers are read. The fixture is built in the order server, user, signed-in
 * client, repository, and taken down with the server last.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/totp_repository.h"
#include "core/utils/format_exception.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QFloat16>
#include <QTest>

namespace {

// Turns a thrown ApiException into a value, so a test can look at its message and status code. A
// task that succeeds gives nullopt and its result is dropped; an exception of another type passes
// through to the caller. The task is taken by value and moved on, because a QCoro task cannot be
// copied.
template <typename T>
std::optional<ApiException> failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    return std::nullopt;
}

// The id stays 0, meaning unsaved, unless a test needs a record that stands for a stored one, as
// the updates do.
TotpRecord sampleRecord(const QString& name, qint64 id = 0)
{
    TotpRecordFields fields;
    fields.id = id;
    fields.name = name;
    fields.issuer = QStringLiteral("Example");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.password = QStringLiteral("p@ss");
    return TotpRecord(fields);
}

} // namespace

class TotpRepositoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<ApiClient> _client;
    std::unique_ptr<TotpRepository> _repository;
    qint64 _alice = 0;

    // Must be called before the request it is meant for. With times at 1 the planted body is used
    // up by one request, which lets a test plant several different answers for the same path in
    // turn, as is done below for /api/totp/9.
    void answerOnce(const QString& path, const QByteArray& body)
    {
        FakeFault fault;
        fault.body = body;
        fault.times = 1;
        _server->addFault("", path, fault);
    }

private slots:
    // Qt Test calls this before each test and also before each data row, so record ids, vault
    // versions and the list of recorded requests start afresh every time.
    void init()
    {
        // Tests below compare the English message texts, which would otherwise depend on the
        // locale of the machine.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _client = _server->createSignedInClient(_alice);
        _repository = std::make_unique<TotpRepository>(_client);
    }
    // Also runs after a failed check, since a failing QCOMPARE or QVERIFY only returns from the
    // test function. The locale override is set through a static call and would outlast the
    // fixture, so it is lifted here.
    void cleanup()
    {
        _repository.reset();
        _client.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void createReadUpdateDelete()
    {
        // The local id has sixteen digits, above the bound of 1000000000000 checked below. The
        // created record passes that check only if it carries the server's id instead of the local
        // one.
        const TotpRecord local = sampleRecord(QStringLiteral("GitHub"), 1734567890123456);
        const TotpRecord created = waitForTask(_repository->createRecord(local));
        QVERIFY(created.id() > 0 && created.id() < 1000000000000LL);
        QCOMPARE(created.name(), QStringLiteral("GitHub"));
        QVERIFY(created.syncVersion() > 0);
        QVERIFY(created.createdAt());
        const FakeRequest post = *_server->lastRequest("POST", QStringLiteral("/api/totp"));
        QCOMPARE(post.json(), local.toCreatePayload()); // keys and spellings as the model writes them

        const TotpRecord renamed = TotpRecord(sampleRecord(QStringLiteral("GitHub work"), created.id()).fields());
        const TotpRecord updated = waitForTask(_repository->updateRecord(renamed));
        QCOMPARE(updated.name(), QStringLiteral("GitHub work"));
        // Each stored write must raise the sync version, because the other devices' cursors are
        // compared with it.
        QVERIFY(updated.syncVersion() > created.syncVersion());
        const QString path = QStringLiteral("/api/totp/%1").arg(created.id());
        // An update sends the same payload form as a create; the id travels in the path.
        QCOMPARE(_server->lastRequest("PUT", path)->json(), renamed.toCreatePayload());

        const std::optional<TotpRecord> read = waitForTask(_repository->getRecord(created.id()));
        QVERIFY(read);
        QCOMPARE(read->name(), QStringLiteral("GitHub work"));
        QCOMPARE(waitForTask(_repository->listRecords()).size(), 1);

        const std::optional<qint64> version = waitForTask(_repository->deleteRecord(created.id()));
        // A delete has no record to return, so it reports the version the vault reached through
        // it.
        QCOMPARE(version, std::optional<qint64>(_server->state().user(_alice)->vault.version));
        QVERIFY(_server->lastRequest("DELETE", path)->body.isEmpty());
        QVERIFY(waitForTask(_repository->listRecords()).isEmpty());

        // Deleting the same id twice is an error for the caller, not a silent success.
        const std::optional<ApiException> missing = failureOf(_repository->deleteRecord(created.id()));
        QVERIFY(missing);
        QCOMPARE(missing->statusCode(), std::optional<int>(404));
    }

    // The two calls treat a cursor of 0 differently: getChanges leaves it out, just as if none
    // were given, while checkSync sends since=0. A missing cursor gives an empty query in both.
    void cursorQueries_data()
    {
        QTest::addColumn<bool>("changes");
        QTest::addColumn<qint64>("since");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("query");
        QTest::newRow("changes none") << true << qint64(0) << false << "";
        QTest::newRow("changes 0") << true << qint64(0) << true << "";
        QTest::newRow("changes 15") << true << qint64(15) << true << "since=15";
        QTest::newRow("check none") << false << qint64(0) << false << "";
        QTest::newRow("check 0") << false << qint64(0) << true << "since=0";
        QTest::newRow("check -1") << false << qint64(-1) << true << "since=-1";
    }
    void cursorQueries()
    {
        QFETCH(bool, changes);
        QFETCH(qint64, since);
        QFETCH(bool, given);
        QFETCH(QString, query);
        // The separate flag is needed because 0 is itself a cursor value under test and cannot
        // also stand for "none".
        const std::optional<qint64> cursor = given ? std::optional<qint64>(since) : std::nullopt;
        if (changes)
            waitForTask(_repository->getChanges(cursor));
        else
            waitForTask(_repository->checkSync(cursor));
        const FakeRequest request = _server->requests().last();
        QCOMPARE(request.path, changes ? QStringLiteral("/api/totp/changes") : QStringLiteral("/api/totp/sync-check"));
        QCOMPARE(request.rawQuery, query);
    }

    // The second repository has its own client for the same user and plays the other device. It
    // takes a full snapshot, keeps its version as cursor, and must later learn of exactly the
    // writes made after it.
    void twoDevicesSeeEachOthersChanges()
    {
        auto other = std::make_unique<TotpRepository>(_server->createSignedInClient(_alice));
        const TotpRecord first = waitForTask(_repository->createRecord(sampleRecord(QStringLiteral("A"))));
        const TotpRecord second = waitForTask(_repository->createRecord(sampleRecord(QStringLiteral("B"))));

        const VaultChangesResult snapshot = waitForTask(other->getChanges(std::nullopt));
        QVERIFY(snapshot.isFullSnapshot);
        QCOMPARE(snapshot.records.size(), 2);
        const qint64 cursor = snapshot.latestSyncVersion;
        // The snapshot's cursor is the version of the last write it contains, here the creation of
        // B.
        QCOMPARE(cursor, second.syncVersion());

        VaultSyncCheckResult check = waitForTask(other->checkSync(cursor));
        QVERIFY(!check.hasUpdates);
        QCOMPARE(check.totalRecords, 2);

        waitForTask(_repository->deleteRecord(first.id()));
        waitForTask(_repository->updateRecord(TotpRecord(sampleRecord(QStringLiteral("B2"), second.id()).fields())));
        // The check names the deleted ids but does not move the cursor, so getChanges can still be
        // asked from the same point.
        check = waitForTask(other->checkSync(cursor));
        QVERIFY(check.hasUpdates);
        QCOMPARE(check.deletedIds, QList<qint64>{first.id()});

        const VaultChangesResult delta = waitForTask(other->getChanges(cursor));
        QVERIFY(!delta.isFullSnapshot);
        // Only B2 comes as a record; the deleted A appears solely among the deleted ids.
        QCOMPARE(delta.records.size(), 1);
        QCOMPARE(delta.records.first().name(), QStringLiteral("B2"));
        QCOMPARE(delta.deletedIds, QList<qint64>{first.id()});
        // One delete and one update, each adding 1 to the vault version.
        QCOMPARE(delta.latestSyncVersion, cursor + 2);

        // The two devices are told apart by their client ids.
        const QList<FakeRequest> posts = _server->requestsTo("POST", QStringLiteral("/api/totp"));
        QVERIFY(posts.first().clientId() != _server->lastRequest("GET", QStringLiteral("/api/totp/changes"))->clientId());
    }

    void batchCreate()
    {
        // An empty batch is answered without any request. The next check also relies on the
        // fixture having recorded none.
        QVERIFY(waitForTask(_repository->createRecordsBatch({})).isEmpty());
        QVERIFY(_server->requests().isEmpty());

        const QList<TotpRecord> input = {sampleRecord(QStringLiteral("one")), sampleRecord(QStringLiteral("two"))};
        const QList<TotpRecord> stored = waitForTask(_repository->createRecordsBatch(input));
        QCOMPARE(stored.size(), 2);
        // Results must keep the order of the input, so a caller can pair them by position.
        QCOMPARE(stored[0].name(), QStringLiteral("one"));
        QCOMPARE(stored[1].name(), QStringLiteral("two"));
        const Json body = _server->lastRequest("POST", QStringLiteral("/api/totp/batch"))->json();
        QCOMPARE(body, (Json::array({input[0].toCreatePayload(), input[1].toCreatePayload()})));
    }

    // The batch answer may be a bare list or an object holding records. Entries that are not
    // objects are skipped, so the 3 in the first row leaves two records, and null records count as
    // none.
    void batchAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("records"); // -1: fails
        QTest::newRow("list") << QByteArray(R"({"data": [{"id": 5, "name": "x"}, 3, {"id": 6, "name": "y"}]})") << 2;
        QTest::newRow("object with records") << QByteArray(R"({"data": {"records": [{"id": 5, "name": "x"}]}})") << 1;
        QTest::newRow("records null") << QByteArray(R"({"data": {"records": null}})") << 0;
        QTest::newRow("data missing") << QByteArray(R"({"ok": true})") << -1;
        QTest::newRow("data a text") << QByteArray(R"({"data": "done"})") << -1;
    }
    void batchAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, records);
        answerOnce(QStringLiteral("/api/totp/batch"), answer);
        try {
            const QList<TotpRecord> stored = waitForTask(_repository->createRecordsBatch({sampleRecord(QStringLiteral("x"))}));
            // A size is never -1, so a row that should fail also fails here if the call returns
            // normally.
            QCOMPARE(int(stored.size()), records);
        } catch (const ApiException& error) {
            QCOMPARE(records, -1);
            QCOMPARE(error.message(), QStringLiteral("Invalid TOTP batch create response"));
        }
    }

    // Where the result cannot do without an object, a list in its place raises an error with a
    // message of its own for each call.
    void answersThatLackWhatIsNeeded()
    {
        const QByteArray notAnObject(R"({"data": [1]})");
        answerOnce(QStringLiteral("/api/totp"), notAnObject);
        QCOMPARE(failureOf(_repository->createRecord(sampleRecord(QStringLiteral("x"))))->message(),
                 QStringLiteral("Invalid TOTP create response"));
        answerOnce(QStringLiteral("/api/totp/9"), notAnObject);
        QCOMPARE(failureOf(_repository->updateRecord(sampleRecord(QStringLiteral("x"), 9)))->message(),
                 QStringLiteral("Invalid TOTP update response"));
        answerOnce(QStringLiteral("/api/totp/changes"), notAnObject);
        QCOMPARE(failureOf(_repository->getChanges(5))->message(), QStringLiteral("Invalid vault changes response"));
        answerOnce(QStringLiteral("/api/totp/sync-check"), notAnObject);
        QCOMPARE(failureOf(_repository->checkSync(5))->message(), QStringLiteral("Invalid sync check response"));

        // The readers that take a wrong kind as empty.
        answerOnce(QStringLiteral("/api/totp"), QByteArray(R"({"data": {"records": []}})"));
        QVERIFY(waitForTask(_repository->listRecords()).isEmpty());
        answerOnce(QStringLiteral("/api/totp/9"), QByteArray(R"({"data": null})"));
        QVERIFY(!waitForTask(_repository->getRecord(9)));
        answerOnce(QStringLiteral("/api/totp/9"), QByteArray(R"({"ok": true})"));
        // Without a data field the delete still succeeds; only the version is absent.
        QVERIFY(!waitForTask(_repository->deleteRecord(9)));
    }

    // Wrong entries are dropped one by one rather than spoiling the whole answer: the 7 is
    // skipped, the id "12" is read as a number, 5.0 counts as 5, and the text "4" is left out. The
    // text "true" is not taken as a full snapshot, and a missing version becomes 0.
    void changesAreReadLeniently()
    {
        answerOnce(QStringLiteral("/api/totp/changes"),
                   QByteArray(R"({"data": {"records": [7, {"id": "12", "name": "x", "syncVersion": 4}],)"
                              R"( "deletedIds": [3, 5.0, "4"], "isFullSnapshot": "true", "isVaultEncrypted": false}})"));
        const VaultChangesResult result = waitForTask(_repository->getChanges(2));
        QCOMPARE(result.records.size(), 1);
        QCOMPARE(result.records.first().id(), qint64(12));
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(result.deletedIds, (QList<qint64>{3, 5}));
        QVERIFY(!result.isFullSnapshot);
        QCOMPARE(result.latestSyncVersion, qint64(0));

        answerOnce(QStringLiteral("/api/totp/changes"), QByteArray(R"({"data": {"latestSyncVersion": "9"}})"));
        // A version that is present but of the wrong kind is refused, unlike a missing one, and
        // with a FormatException instead of an ApiException.
        QVERIFY_THROWS_EXCEPTION(FormatException, waitForTask(_repository->getChanges(2)));
    }
};

// Gives the tests a QCoreApplication without a GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TotpRepositoryTest)
#include "totp_repository_test.moc"
