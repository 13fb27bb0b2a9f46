// Deletes the account of the session over a data folder, as the app would, so that a test can
// kill it at any point:
//   account_deletion_helper <data folder> <server address> <CA file> <credentials file>
//                           <account password> <vault password> [no-wrap]
// The server is the parent's: its address, the PEM of its run-time CA, and the installation's
// stored client id and token (a JSON object of the credential store's values). "no-wrap": the
// host cannot wrap secrets, so no device-bound copy of the vault key exists and the vault is
// opened with its password. Prints "ready" once the session has started with the vault open,
// and "done <records>" after the deletion.
#include "features/session/session_controller.h"
#include "support/fake_credential_store.h"
#include "support/fake_device_host.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 7) {
        std::fprintf(stderr,
                     "usage: %s <data folder> <server address> <CA file> <credentials file> <account password> "
                     "<vault password> [no-wrap]\n",
                     argv[0]);
        return 2;
    }
    SessionTestFixture fixture(args.at(1));
    if (args.size() > 7 && args.at(7) == QLatin1String("no-wrap"))
        FakeDeviceHost::install()->wrapMode = FakeDeviceHost::Mode::notImplemented;
    QFile credentials(args.at(4));
    if (!credentials.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject stored = QJsonDocument::fromJson(credentials.readAll()).object();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        fixture.credentials()->values.insert(it.key(), it.value().toString());

    ApiClientOptions api;
    api.baseUrl = args.at(2);
    api.caCertificates = QSslCertificate::fromPath(args.at(3));
    api.store = fixture.credentials();
    std::unique_ptr<SessionController> session = fixture.bootstrap(std::move(api));
    if (session->isVaultLocked())
        waitForTask(session->unlockVaultWithPassword(args.at(6)));
    if (!session->user() || session->isVaultLocked()) {
        std::fprintf(stderr, "the session did not start signed in and unlocked\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    waitForTask(session->deleteAccount(args.at(5)));
    std::printf("done %d\n", int(session->records().size()));
    std::fflush(stdout);
    return 0;
}
