// Runs an overwrite import in a session over a data folder, as the app would, so that a test
// can kill it at any point:
//   vault_import_helper <data folder> <count>
// Signed out. Prints "ready" just before the import starts and "done <records>" after it.
#include "features/session/session_controller.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// A distinct Base32 secret per position, so that no two records are duplicates.
QString secretFor(int position)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret = QStringLiteral("JBSWY3DP");
    for (int shift = 35; shift >= 0; shift -= 5)
        secret += QLatin1Char(alphabet[(static_cast<quint64>(position) >> shift) & 31]);
    return secret;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <data folder> <count>\n", argv[0]);
        return 2;
    }
    const int count = args.at(2).toInt();
    SessionTestFixture fixture(args.at(1));
    std::unique_ptr<SessionController> session = fixture.bootstrap();
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records.append(TestRecordBuilder(0, QStringLiteral("Imported ") + QString::number(i)).secret(secretFor(i)));
    std::printf("ready\n");
    std::fflush(stdout);
    waitForTask(session->importBackupRecords(records, false));
    std::printf("done %d\n", int(session->records().size()));
    std::fflush(stdout);
    return 0;
}
