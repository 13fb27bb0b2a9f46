#include "core/localization/app_locale_state.h"
#include "features/session/session_controller.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QTest>

namespace {

enum class Road { save, importBatch, signInMerge };

} // namespace

Q_DECLARE_METATYPE(Road)

namespace {

TotpRecord accountsOwn()
{
    return TestRecordBuilder(0, QStringLiteral("Own"))
        .issuer(QStringLiteral("Host"))
        .secret(QStringLiteral("OOOOOOOO"));
}

QList<TotpRecord> newRecords(Road road)
{
    QList<TotpRecord> records{
        TestRecordBuilder(0, QStringLiteral("Mail"))
            .issuer(QStringLiteral("Mailer"))
            .secret(QStringLiteral("JBSWY3DPEHPK3PXP"))};
    if (road != Road::save)
        records.append(TestRecordBuilder(0, QStringLiteral("Bank")).password(QStringLiteral("bank-pw")));
    return records;
}

QStringList serverNames(FakeServer& server, qint64 userId)
{
    QList<TotpRecord> records;
    for (const Json& json : server.state().records(userId))
        records.append(TotpRecord::fromJson(json));
    return sortedNamesOf(records);
}

} // namespace

// A create whose answer is lost after the server carried it out (the connection closes
// unanswered) is sent again by the next sync: it must land once, on the server and here, for a
// save, an import's batch and the creates of a sign-in's merge; also after a restart.
class SessionLostAnswerTest : public QObject
{
    Q_OBJECT

    static void settle(SessionController& session) { QTRY_VERIFY(!session.hasWorkInFlight()); }

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void eachCreateLandsOnce_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("sharedSecretElsewhere");
        QTest::newRow("save, answered") << Road::save << false << false;
        QTest::newRow("save, answer lost") << Road::save << true << false;
        QTest::newRow("import batch, answered") << Road::importBatch << false << false;
        QTest::newRow("import batch, answer lost") << Road::importBatch << true << false;
        QTest::newRow("sign-in merge, answered") << Road::signInMerge << false << false;
        QTest::newRow("sign-in merge, answer lost") << Road::signInMerge << true << false;
        // Another device adds a different record with the same secret before the next sync:
        // it is not taken for the lost copy.
        QTest::newRow("save, answer lost, same secret elsewhere") << Road::save << true << true;
    }
    void eachCreateLandsOnce()
    {
        QFETCH(Road, road);
        QFETCH(bool, lost);
        QFETCH(bool, sharedSecretElsewhere);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 userId = server.state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        server.state().createRecord(userId, accountsOwn().toCreatePayload());
        const QList<TotpRecord> records = newRecords(road);

        QStringList expected{QStringLiteral("Own")};
        for (const TotpRecord& record : records)
            expected.append(record.name());
        if (sharedSecretElsewhere)
            expected.append(QStringLiteral("Mail (work)"));
        expected.sort();

        FakeFault lostAnswer;
        lostAnswer.dropAnswer = true;
        lostAnswer.times = 1;
        const QString createPath = road == Road::save ? QStringLiteral("/api/totp") : QStringLiteral("/api/totp/batch");

        auto session = fixture.bootstrap();
        if (road == Road::signInMerge) {
            // Made signed out: the device's own, which the sign-in merges into the vault.
            for (const TotpRecord& record : records)
                waitForTask(session->saveRecord(record));
            if (lost)
                server.addFault("POST", createPath, lostAnswer);
            waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("pw")));
        } else {
            waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("pw")));
            settle(*session);
            if (lost)
                server.addFault("POST", createPath, lostAnswer);
            if (road == Road::save)
                waitForTask(session->saveRecord(records.first()));
            else
                QCOMPARE(waitForTask(session->importBackupRecords(records, true)), int(records.size()));
        }
        settle(*session);
        // The server carried the create out, and nothing sent it a second time meanwhile (not
        // the network library by itself, nor a batch redone one by one).
        if (lost) {
            QCOMPARE(server.requestsTo("POST", createPath).size(), 1);
            QCOMPARE(server.state().records(userId).size(), records.size() + 1);
        }
        if (sharedSecretElsewhere) {
            server.state().createRecord(
                userId, TestRecordBuilder(0, QStringLiteral("Mail (work)")).issuer(QStringLiteral("Mailer"))
                            .secret(records.first().secret().value_or(QString())).build().toCreatePayload());
        }

        waitForTask(session->refreshRecords());
        settle(*session);
        QCOMPARE(serverNames(server, userId), expected);
        QCOMPARE(sortedNamesOf(session->records()), expected);

        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        waitForTask(session->refreshRecords());
        settle(*session);
        QCOMPARE(serverNames(server, userId), expected);
        QCOMPARE(sortedNamesOf(session->records()), expected);
    }
};


QTEST_GUILESS_MAIN(SessionLostAnswerTest)
#include "session_lost_answer_test.moc"
