#include "core/localization/app_locale_state.h"
#include "features/session/session_controller.h"
#include "support/fake_credential_store.h"
#include "support/fake_device_host.h"
#include "support/fake_server.h"
#include "support/folder_copy.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int vaultSize = 2000;
// Kills per row: one in each slice of the deletion. The build's run keeps six, within a third of
// its time-out on a busy two-core machine; QD_DELETION_KILLS asks for more.
int killCount()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("QD_DELETION_KILLS", &ok);
    return ok && asked > 0 ? asked : 6;
}
const QString accountPassword = QStringLiteral("secret-pass");
const QString vaultPassword = QStringLiteral("vault-pass-1");

QString helperPath()
{
    return qEnvironmentVariable("QD_TEST_BINARY_DIR") + QStringLiteral("/tests/account_deletion_helper");
}

QList<TotpRecord> vaultRecords()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QList<TotpRecord> records;
    for (int i = 0; i < vaultSize; ++i) {
        QString secret = QStringLiteral("GEZDGNBV");
        for (int shift = 15; shift >= 0; shift -= 5)
            secret += QLatin1Char(alphabet[(i >> shift) & 31]);
        records.append(TestRecordBuilder(0, QStringLiteral("Record ") + QString::number(i)).secret(secret));
    }
    return records;
}

// What the parent's server, its CA and the installation's stored credentials look like to
// the helper.
struct ServerAccess
{
    QString caFile;
    QString credentialsFile;
};

ServerAccess writeServerAccess(const QString& folder, const FakeServer& server,
                               const QMap<QString, QString>& credentials)
{
    ServerAccess access{folder + QStringLiteral("/ca.pem"), folder + QStringLiteral("/credentials.json")};
    QFile ca(access.caFile);
    if (ca.open(QIODevice::WriteOnly)) {
        for (const QSslCertificate& certificate : server.caCertificates())
            ca.write(certificate.toPem());
    }
    QJsonObject values;
    for (auto it = credentials.cbegin(); it != credentials.cend(); ++it)
        values.insert(it.key(), it.value());
    QFile stored(access.credentialsFile);
    if (stored.open(QIODevice::WriteOnly))
        stored.write(QJsonDocument(values).toJson());
    return access;
}

// Starts the helper and waits, serving the server meanwhile, until it is about to delete.
bool startDeletion(QProcess& child, const QString& folder, const FakeServer& server, const ServerAccess& access,
                   bool hostWraps)
{
    QStringList args{folder, server.baseUrl(), access.caFile, access.credentialsFile, accountPassword, vaultPassword};
    if (!hostWraps)
        args.append(QStringLiteral("no-wrap"));
    child.start(helperPath(), args);
    if (!child.waitForStarted(10000))
        return false;
    if (!QTest::qWaitFor([&child] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 60000))
        return false;
    return child.readLine().trimmed() == "ready";
}

bool waitForEnd(QProcess& child)
{
    return QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 60000);
}

// One start of the app over what the folder holds. A locked vault is opened with the vault
// password, as its user would.
struct Restart
{
    QStringList names;
    bool signedIn = false;
    bool locked = false;
    bool opened = false;
};

// A host that cannot wrap secrets keeps no device-bound copy of the vault key.
void installHost(bool hostWraps)
{
    if (!hostWraps)
        FakeDeviceHost::install()->wrapMode = FakeDeviceHost::Mode::notImplemented;
}

Restart restartOver(const QString& folder, FakeServer& server, QMap<QString, QString>& keychain, bool hostWraps)
{
    SessionTestFixture fixture(folder, server);
    installHost(hostWraps);
    fixture.credentials()->values = keychain;
    Restart found;
    {
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        found.locked = session->isVaultLocked();
        if (found.locked)
            found.opened = waitForTask(session->unlockVaultWithPassword(vaultPassword));
        found.signedIn = session->user().has_value();
        found.names = sortedNamesOf(session->records());
        if (!QTest::qWaitFor([&session] { return !session->hasWorkInFlight(); }, 10000))
            qWarning("The session was still busy after 10 s");
    }
    keychain = fixture.credentials()->values;
    return found;
}

} // namespace

// Deleting the account of an encrypted vault takes the vault's key with it; the device keeps
// the records in its own form. Killed at any point of that, every later start finds all the
// records readable, or locked and opened by the vault password.
class SessionAccountDeletionDurabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void aKilledDeletionKeepsEveryRecord_data()
    {
        QTest::addColumn<bool>("hostWraps");
        QTest::newRow("device-bound key copy") << true;
        QTest::newRow("vault password at every start") << false;
    }
    void aKilledDeletionKeepsEveryRecord()
    {
        QFETCH(bool, hostWraps);
        QTemporaryDir dir;
        FakeServer server;
        QVERIFY(server.start());
        const QStringList expected = sortedNamesOf(vaultRecords());

        // An account with an encrypted vault, unlocked on this device.
        const QString pristine = dir.filePath(QStringLiteral("pristine"));
        QMap<QString, QString> credentials;
        qint64 alice = 0;
        {
            SessionTestFixture seed(pristine, server);
            installHost(hostWraps);
            alice = seed.signIn();
            auto session = seed.bootstrap();
            QCOMPARE(waitForTask(session->importBackupRecords(vaultRecords(), true)), vaultSize);
            waitForTask(session->enableVaultEncryption(vaultPassword));
            QVERIFY(session->user()->isVaultEncrypted);
            QCOMPARE(sortedNamesOf(session->records()), expected);
            QVERIFY(QTest::qWaitFor([&session] { return !session->hasWorkInFlight(); }, 10000));
            credentials = seed.credentials()->values;
        }
        const FakeServerState account = server.state();
        const ServerAccess access = writeServerAccess(dir.path(), server, credentials);

        // One run to the end: how long the deletion takes, and that it keeps every record.
        const QString whole = dir.filePath(QStringLiteral("whole"));
        QVERIFY(copyFolder(pristine, whole));
        QProcess full;
        QVERIFY(startDeletion(full, whole, server, access, hostWraps));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitForEnd(full));
        const qint64 duration = clock.elapsed();
        QCOMPARE(full.readAll().trimmed(), QByteArray("done ") + QByteArray::number(vaultSize));
        QVERIFY(!server.state().user(alice));

        const int kills = killCount();
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int deleted = 0;
        int locked = 0;
        for (int round = 0; round < kills; ++round) {
            server.state() = account;
            const QString folder = dir.filePath(QStringLiteral("round-") + QString::number(round));
            QVERIFY(copyFolder(pristine, folder));
            QProcess child;
            QVERIFY(startDeletion(child, folder, server, access, hostWraps));
            // One kill in each slice of the deletion, somewhere in it: the child runs in real time.
            QTest::qWait(int(duration * round / kills + random.bounded(duration / kills + 1)));
            // A child that already ended has no id (0 would name this whole process group).
            const qint64 pid = child.processId();
            if (child.state() == QProcess::Running && pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(waitForEnd(child));
            if (!server.state().user(alice))
                ++deleted;

            QMap<QString, QString> keychain = credentials;
            for (int start = 1; start <= 2; ++start) {
                const Restart found = restartOver(folder, server, keychain, hostWraps);
                const QByteArray where = "seed " + QByteArray::number(seed) + ", round " + QByteArray::number(round)
                    + ", start " + QByteArray::number(start);
                QVERIFY2(!found.locked || found.opened, (where + ": the vault password does not open it").constData());
                QVERIFY2(found.names == expected,
                         (where + ": " + QByteArray::number(found.names.size()) + " records").constData());
                if (found.locked)
                    ++locked;
            }
            QDir(folder).removeRecursively();
        }
        qInfo("%d kills (seed %u, deletion %lld ms): the account gone in %d, %d starts locked", kills, seed, duration,
              deleted, locked);
    }
};

QTEST_GUILESS_MAIN(SessionAccountDeletionDurabilityTest)
#include "session_account_deletion_durability_test.moc"
