/*
 * Drives the settings page over a real session controller and checks that the counts it shows
 * agree with the stored records after each change. Its one test builds a session on fresh memory
 * storage, pushes the page on a navigator, then alternates session operations with calls of a
 * shared check. That check takes the expected numbers and compares them first with the session's
 * own list, then with the page. The steps build on one another, so a changed or reordered step
 * changes the numbers expected after it.
 */
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "features/settings/controller_settings_operations.h"
#include "features/settings/settings_screen.h"
#include "support/fake_local_auth.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_navigator.h"
#include "widgets/list_tile.h"

#include <QLabel>
#include <QTest>

namespace {

const QString secretA = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString secretB = QStringLiteral("KRSXG5CTMVRXEZLU");
const QString secretC = QStringLiteral("MFRGGZDFMZTWQ2LK");
const QString secretD = QStringLiteral("GEZDGNBVGY3TQOJQ");

// One is a case of its own: 1 gives "1 item", while 0 gives "0 items" and 2 gives "2 items". The
// texts are English, so the comparison needs a page shown in English.
QString items(int count)
{
    return count == 1 ? QStringLiteral("1 item") : QString::number(count) + QStringLiteral(" items");
}

} // namespace

// The settings page over the real session: the counts it shows follow the records through
// saves, archiving, imports and deletes.
class ControllerSettingsOperationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Storage and the sign-in fake are reached through static calls and outlive a test, so both
    // are reset on the way in and on the way out.
    void init()
    {
        TestAppStorage::useFreshMemory();
        FakeLocalAuth::uninstall();
    }
    void cleanup()
    {
        FakeLocalAuth::uninstall();
        TestAppStorage::useFreshMemory();
    }

    void countsOnThePageFollowTheRecords()
    {
        // The page looks for biometrics as it opens, so the fake has to be in place before the
        // page is built.
        const std::shared_ptr<FakeLocalAuth> auth = FakeLocalAuth::install();
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        ScreenTestFixture screen(QSize(960, 680));
        auto* navigator = new AppNavigator;
        screen.host()->setContent(navigator);
        navigator->setRoot(new QWidget);
        const DeviceServices devices = TestDeviceServices().services();
        auto* page = new SettingsScreen(new ControllerSettingsOperations(*session, devices), devices);
        navigator->push(page);
        // Detection ends in its own time; the checks start once the page has settled.
        QTRY_VERIFY(!page->isDetectingBiometric());

        const auto check = [&](const char* step, int active, int archived) {
            // Counting the session's records first tells a wrong session apart from a page that
            // did not follow it.
            int walkedActive = 0, walkedArchived = 0;
            for (const TotpRecord& record : session->records())
                ++(record.isArchived() ? walkedArchived : walkedActive);
            QVERIFY2(walkedActive == active && walkedArchived == archived, step);
            const AppLocalizations texts = AppLocalizations::of(page);
            const auto* archivedTile = screen.findByName<ListTile>(QStringLiteral("btn_settings_archived_vault"));
            QVERIFY2(screen.findByName<QLabel>(QStringLiteral("settings_metric_active"))->text() == items(active),
                     step);
            QVERIFY2(screen.findByName<QLabel>(QStringLiteral("settings_metric_archived"))->text() == items(archived),
                     step);
            QVERIFY2(archivedTile->subtitle()
                         == (archived > 0 ? texts.archivedCount(archived) : texts.noArchivedRecords()),
                     step);
            const auto* badge = screen.findByName<QLabel>(QStringLiteral("settings_archived_badge"));
            // Asks whether the badge is hidden within the page, whatever the state of the window
            // around it.
            QVERIFY2(badge->isVisibleTo(page) == (archived > 0), step);
            if (archived > 0)
                QVERIFY2(badge->text() == QString::number(archived), step);
        };

        check("empty", 0, 0);
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Mail")).secret(secretB)));
        check("two added", 2, 0);
        // The records are built with id 0, so the id to work with is read back from the session.
        // GitHub was saved first and is found last: the list has the newest record in front.
        const qint64 github = session->records().constLast().id();
        waitForTask(session->archiveRecord(github));
        check("one archived", 1, 1);
        // A duplicate joins its record (archived stays archived), a record that holds nothing
        // is dropped, two are new.
        const int added = waitForTask(session->importBackupRecords(
            {TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA).password(QStringLiteral("pw")),
             TestRecordBuilder(0, QStringLiteral("Bank")).secret(secretC),
             TestRecordBuilder(0, QStringLiteral("Shop")).secret(secretD).archived(), TestRecordBuilder(0, QString())},
            true));
        QCOMPARE(added, 2);
        // Mail was active and GitHub archived. Bank makes two active, Shop comes in archived and
        // makes two archived; the GitHub duplicate changes neither number.
        check("merged import", 2, 2);
        waitForTask(session->unarchiveRecord(github));
        check("one restored", 3, 1);
        waitForTask(session->deleteRecord(github));
        check("one deleted", 2, 1);
        waitForTask(
            session->importBackupRecords({TestRecordBuilder(0, QStringLiteral("Only")).secret(secretA)}, false));
        // With false as the last argument the import replaces: Mail, Bank and Shop go, and the one
        // imported record is left.
        check("replacing import", 1, 0);
    }
};

QTEST_MAIN(ControllerSettingsOperationsTest)
#include "controller_settings_operations_test.moc"
