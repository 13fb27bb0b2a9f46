#include "app/home_startup_services.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/record_sorter.h"
#include "features/growth/growth_nudge_service.h"
#include "features/home/controller_home_operations.h"
#include "features/home/grouped_record_list.h"
#include "features/home/home_capture_flow.h"
#include "features/home/home_flow_operations.h"
#include "features/home/home_operations.h"
#include "features/home/home_session_flow.h"
#include "features/home/totp_home_screen.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/records/delete_record_dialog.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_record_card.h"
#include "support/event_loop_drain.h"
#include "support/event_spy.h"
#include "support/fake_empty_vault_guide_operations.h"
#include "support/fake_quick_fill_operations.h"
#include "support/fake_rescue_prompt_operations.h"
#include "support/focus_walk.h"
#include "support/home_test_window.h"
#include "support/pending_task.h"
#include "support/recording_device_host.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/ui_screenshot.h"
#include "widgets/app_button.h"
#include "widgets/inline_message.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/toast_widget.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>
#include <QCoro/QCoroTimer>
#include <QTest>
#include <algorithm>
#include <stdexcept>

namespace {
// Every text of the state drawn with real glyphs and unclipped; a picture when asked for.
void shootAndCheck(QWidget* root, const QString& name)
{
    // Layouts asked for by the last change settle first.
    EventLoopDrain::run();
    saveUiScreenshot(root, name);
    const QStringList faults = TextChecker::faults(root);
    if (!faults.isEmpty())
        QFAIL(qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
}

// Free coroutines keep their arguments in their own frame (a lambda's captures die with it).
template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await std::move(task);
}
// The session as the home screen sees it, with every flag and failure in the test's hands.
class FakeHomeOperations : public HomeOperations, public HomeFlowOperations, public RecordOperations
{
public:
    HomeFlowOperations& flowOperations() override { return *this; }
    RecordOperations& recordOperations() override { return *this; }
    QList<TotpRecord> records;
    bool signedIn = false;
    bool locked = false;
    // Rows sealed under an account's key; closed only while signed out.
    bool sealed = false;
    // Sealed rows beside readable ones.
    int sealedCount = 0;
    int keptCount = 0;
    int keptSealedCount = 0;
    int apartCount = 0;
    bool busy = false;
    bool offline = false;
    int pending = 0;
    std::optional<QString> syncMessage;
    std::optional<QString> error;
    bool failDelete = false;
    bool failRename = false;
    bool holdRename = false;
    int unlockPrompts = 0;
    bool unlockAnswer = false;
    QList<qint64> deleted;

    bool isSignedIn() const override { return signedIn; }
    bool isVaultLocked() const override { return signedIn && locked; }
    bool hasSignedOutSealedRecords() const override { return !signedIn && sealed; }
    int sealedRecordCount() const override { return sealedCount; }
    int keptForOtherAccountsCount() const override { return keptCount; }
    int sealedForOtherAccountsCount() const override { return keptSealedCount; }
    int devicesOwnKeptApartCount() const override { return apartCount; }
    bool isBusy() const override { return busy; }
    bool isSyncing() const override { return false; }
    bool isOffline() const override { return offline; }
    int pendingSyncCount() const override { return pending; }
    bool isZh() const override { return false; }
    std::optional<QString> errorMessage() const override { return error; }
    std::optional<QString> takeSyncMessage() override { return std::exchange(syncMessage, std::nullopt); }
    QList<TotpRecord> activeRecords() const override
    {
        QList<TotpRecord> active;
        for (const TotpRecord& r : records) {
            if (!r.isArchived())
                active.append(r);
        }
        return active;
    }
    QList<TotpRecord> allRecords() const override { return records; }
    QCoro::Task<void> saveRecord(TotpRecord record) override
    {
        records.append(record);
        emit changed();
        co_return;
    }
    QCoro::Task<void> deleteRecord(qint64 id) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failDelete) {
            error = QStringLiteral("Delete refused");
            throw std::runtime_error("refused");
        }
        deleted.append(id);
        records.removeIf([id](const TotpRecord& r) { return r.id() == id; });
        emit changed();
    }
    int archiveDelayMs = 0;
    void setArchived(qint64 id, bool archived)
    {
        for (TotpRecord& r : records) {
            if (r.id() == id)
                r = r.copyWith({.isArchived = archived});
        }
        emit changed();
    }
    // A store write that takes its time: the change lands at the end.
    QCoro::Task<void> archiveRecord(qint64 id) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(archiveDelayMs));
        setArchived(id, true);
    }
    QCoro::Task<void> unarchiveRecord(qint64 id) override
    {
        setArchived(id, false);
        co_return;
    }
    QCoro::Task<void> toggleFavoriteRecord(qint64) override { co_return; }
    // Renames that land move the records, as the session does once the server agreed.
    bool applyRenames = false;
    QCoro::Task<void> renameFolder(QString oldName, QString newName) override
    {
        while (holdRename)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failRename)
            throw std::runtime_error("Rename refused");
        if (!applyRenames)
            co_return;
        for (TotpRecord& r : records) {
            if (r.folder() == oldName)
                r = r.copyWith({.folder = newName});
        }
        emit changed();
    }
    int refreshes = 0;
    QCoro::Task<void> refreshRecords() override
    {
        ++refreshes;
        co_return;
    }
    QCoro::Task<void> logout() override { co_return; }
    QCoro::Task<bool> unlockVault(QWidget*, bool) override
    {
        ++unlockPrompts;
        co_return unlockAnswer;
    }
    // The cold-start rescue check answers `rescueOffer`; the prompt runs on `rescuePrompt`.
    bool rescueOffer = false;
    int rescueChecks = 0;
    QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown) override
    {
        ++rescueChecks;
        co_return rescueOffer && (!stillShown || stillShown());
    }
    FakeRescuePromptOperations rescuePrompt;
    RescuePromptOperations* rescuePromptOperations() override { return &rescuePrompt; }
    FakeEmptyVaultGuideOperations guide;
    EmptyVaultGuideOperations& guideOperations() override { return guide; }
    FakeQuickFillOperations quickFill;
    QuickFillOperations* quickFillOperations() override { return &quickFill; }
    QStringList copied;
    bool copyLands = true;
    QCoro::Task<bool> copySensitive(QString text) override
    {
        copied.append(text);
        co_return copyLands;
    }
};

using Window = HomeTestWindow;

// The window active and the screen's focus holder focused, as after a real start.
void activate(Window& w)
{
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    QTRY_VERIFY(QApplication::focusWidget()
                && (QApplication::focusWidget() == w.home || w.home->isAncestorOf(QApplication::focusWidget())));
}

QList<qint64> idsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    for (const TotpRecord& r : records)
        ids.append(r.id());
    return ids;
}

QList<TotpRecord> fiveRecords()
{
    return {TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")).folder(QStringLiteral("Work")),
            TestRecordBuilder(2, QStringLiteral("b")).issuer(QStringLiteral("Bravo")),
            TestRecordBuilder(3, QStringLiteral("c")).issuer(QStringLiteral("Charlie")),
            TestRecordBuilder(4, QStringLiteral("d")).issuer(QStringLiteral("Mailbox")).folder(QStringLiteral("Work")),
            TestRecordBuilder(5, QStringLiteral("e")).issuer(QStringLiteral("Echo"))};
}
// A list large enough to be ordered on a worker; every tenth issuer holds "mail".
QList<TotpRecord> manyRecords(qint64 firstId)
{
    QList<TotpRecord> records;
    for (qint64 id = firstId; id < firstId + HomeRecordOrdering::backgroundOrderingFrom + 100; ++id) {
        const QString issuer = (id % 10 == 0 ? QStringLiteral("Mail ") : QStringLiteral("Site ")) + QString::number(id);
        records.append(TestRecordBuilder(id, QStringLiteral("u")).issuer(issuer).build());
    }
    return records;
}

QList<qint64> mailIdsOf(const QList<TotpRecord>& records)
{
    QList<TotpRecord> mail = records;
    mail.removeIf([](const TotpRecord& r) { return !r.issuer() || !r.issuer()->startsWith(QStringLiteral("Mail")); });
    return idsOf(RecordSorter::sort(mail));
}
} // namespace

class TotpHomeScreenTest : public QObject
{
    Q_OBJECT

    // The home in a shown window as the app builds it (overlay host, navigator), with each
    // paint of the home handed to `painted` as it comes.
    static TotpHomeScreen* showHomeWatchingPaints(QWidget& root, FakeHomeOperations* ops,
                                                    std::function<void(TotpHomeScreen*)> painted)
    {
        AppLocalizations::installScope(&root);
        auto* host = new OverlayHost(&root);
        auto* navigator = new AppNavigator;
        host->setContent(navigator);
        auto* home = new TotpHomeScreen(ops, TestDeviceServices{}.services());
        navigator->setRoot(home);
        auto* spy = new EventSpy([home, painted = std::move(painted)](QObject* watched, QEvent* event) {
            if (watched == home && event->type() == QEvent::Paint)
                painted(home);
        });
        spy->setParent(home);
        home->installEventFilter(spy);
        root.resize(960, 680);
        host->resize(960, 680);
        root.show();
        return home;
    }

private slots:
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup()
    {
        AppToast::hide();
        AppLocaleState::setOverrideLocale(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    void bannersAndBodies()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        // Signed out: the offline banner only.
        QVERIFY(w.find(QStringLiteral("home_offline_banner"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("home_pending_sync_banner"))->isVisible());
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);

        ops->signedIn = true;
        ops->offline = true;
        emit ops->changed();
        QVERIFY(!w.find(QStringLiteral("home_offline_banner"))->isVisible());
        auto* pending = w.find<AppButton>(QStringLiteral("home_pending_sync_banner"));
        QVERIFY(pending->isVisible());
        QCOMPARE(pending->label(), QStringLiteral("Offline, will auto-sync on reconnect · Tap to retry"));
        ops->pending = 3;
        emit ops->changed();
        QCOMPARE(pending->label(), QStringLiteral("3 local changes pending sync · Tap to retry"));

        // Locked: the badge, the locked view although records exist, no folder bar.
        ops->locked = true;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QVERIFY(w.find(QStringLiteral("home_locked_badge"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("home_search_field"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("folder_filter_bar"))->isVisible());

        // Every record archived: the empty vault, even with a query.
        ops->locked = false;
        for (TotpRecord& r : ops->records)
            r = r.copyWith({.isArchived = true});
        w.find<QLineEdit>(QStringLiteral("home_search_field"))->setText(QStringLiteral("zzz"));
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::EmptyVault);
    }

    // Records arriving while a card of the empty vault's guide has the focus (its restore,
    // say): the guide goes, and the screen holds the keys again rather than the record list
    // behind it, a stop that shows no focus; the arrows pick a record at once.
    void recordsArrivingUnderTheFocusedGuideHandTheFocusToTheScreen()
    {
        auto* ops = new FakeHomeOperations;
        Window w(ops);
        activate(w);
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::EmptyVault);
        auto* card = w.find(QStringLiteral("empty_guide_restore_backup"));
        QVERIFY(card && card->isVisible());
        card->setFocus(Qt::TabFocusReason);
        QVERIFY(card->hasFocus());
        ops->records = fiveRecords();
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        QCOMPARE(w.root.focusWidget(), w.home);
        activate(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(w.home->selectedRecordId(), std::optional(w.home->visibleRecords().constFirst().id()));
    }

    // The add button turns off while the session is busy (a save): the keys stay with the screen
    // rather than jumping to the page's first stop, the search field.
    void aBusySessionUnderTheFocusedAddButtonLeavesTheKeysWithTheScreen()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        auto* add = w.find(QStringLiteral("fab_quick_actions"));
        QVERIFY(add && add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        QVERIFY(add->hasFocus());
        ops->busy = true;
        emit ops->changed();
        QVERIFY(!add->isEnabled());
        QCOMPARE(w.root.focusWidget(), w.home);
        ops->busy = false;
        emit ops->changed();
        QCOMPARE(w.root.focusWidget(), w.home);
    }

    void unlockPromptOncePerLockedPeriod()
    {
        auto* ops = new FakeHomeOperations;
        ops->signedIn = true;
        ops->locked = true;
        Window w(ops);
        // Not at set-up: at the first notification.
        EventLoopDrain::run();
        QCOMPARE(ops->unlockPrompts, 0);
        emit ops->changed();
        QTRY_COMPARE(ops->unlockPrompts, 1);
        emit ops->changed();
        emit ops->changed();
        EventLoopDrain::run();
        QCOMPARE(ops->unlockPrompts, 1);
        // Unlocked, then locked again: a new period.
        ops->locked = false;
        emit ops->changed();
        QVERIFY(!w.home->sessionFlow()->vaultLockPromptShown());
        ops->locked = true;
        emit ops->changed();
        QTRY_COMPARE(ops->unlockPrompts, 2);
        // Signed out never prompts, whatever the lock flag says.
        ops->signedIn = false;
        emit ops->changed();
        ops->signedIn = false;
        emit ops->changed();
        EventLoopDrain::run();
        QCOMPARE(ops->unlockPrompts, 2);
    }

    // Signed out over an account's sealed records: the locked view, not the empty-vault guide,
    // and its one way on is the sign-in; nothing opens an editor or the unlock dialog over
    // records nobody can read yet. Signed in again, the locked view unlocks as ever.
    void sealedRecordsOfASignedOutAccountShowTheLockedView()
    {
        auto* ops = new FakeHomeOperations;
        ops->sealed = true;
        Window w(ops);
        int signInPages = 0;
        int clearDialogs = 0;
        w.home->setPages({.signIn = [&signInPages] {
                              ++signInPages;
                              return new QWidget;
                          },
                          .settings = {},
                          .clearData = [&clearDialogs](QWidget*) -> QCoro::Task<bool> {
                              ++clearDialogs;
                              co_return false;
                          }});
        activate(w);
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QVERIFY(w.find(QStringLiteral("home_locked_view"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("home_empty_vault_view"))->isVisible());
        QVERIFY(w.find(QStringLiteral("home_locked_badge"))->isVisible());
        QVERIFY(w.find(QStringLiteral("home_offline_banner"))->isVisible());
        for (const char* name : {"btn_locked_unlock", "btn_locked_recovery_key", "btn_locked_logout"})
            QVERIFY2(!w.find(QString::fromLatin1(name))->isVisible(), name);
        auto* signIn = w.find<AppButton>(QStringLiteral("btn_locked_sign_in"));
        QVERIFY(signIn && signIn->isVisible());
        QCOMPARE(signIn->label(), QStringLiteral("Sign In"));
        // Its words say what it offers: no master password to enter, a sign-in or clearing.
        auto* subtitle = w.find<QLabel>(QStringLiteral("home_locked_subtitle"));
        QVERIFY(!subtitle->text().contains(QLatin1String("master password")));
        QVERIFY(subtitle->text().contains(QLatin1String("Sign in")));
        QVERIFY(subtitle->text().contains(QLatin1String("clear the local data")));

        // The view's button, the action button and the new-record keys all lead to the sign-in.
        QTest::mouseClick(signIn, Qt::LeftButton);
        QTRY_COMPARE(signInPages, 1);
        w.navigator->pop();
        QTest::mouseClick(w.find(QStringLiteral("fab_quick_actions")), Qt::LeftButton);
        QTRY_COMPARE(signInPages, 2);
        w.navigator->pop();
        activate(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(signInPages, 3);
        w.navigator->pop();
        QVERIFY(!w.host->hasLayers());
        QCOMPARE(ops->unlockPrompts, 0);

        // The other way out, for an account that is gone: clearing the local data.
        auto* clear = w.find<AppButton>(QStringLiteral("btn_locked_clear_data"));
        QVERIFY(clear && clear->isVisible());
        QCOMPARE(clear->label(), QStringLiteral("Clear Local Data"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_COMPARE(clearDialogs, 1);
        QCOMPARE(signInPages, 3);

        // Signed in to the account, its key not yet held: the usual locked view.
        ops->signedIn = true;
        ops->locked = true;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QVERIFY(w.find(QStringLiteral("btn_locked_unlock"))->isVisible());
        QVERIFY(!signIn->isVisible());
        QVERIFY(!clear->isVisible());
        QVERIFY(subtitle->text().contains(QLatin1String("master password")));
    }

    // Records sealed under an account's key beside readable ones are said in a line over the
    // list, never hidden; the locked view says it of the whole vault instead.
    void sealedRecordsBesideReadableOnesAreSaid()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        auto* line = w.find<InlineMessage>(QStringLiteral("home_sealed_records_line"));
        QVERIFY(!line->isVisible());

        ops->sealedCount = 3;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("3 more records are sealed under an account's end-to-end key; sign in to "
                                              "that account and unlock it to open them"));
        ops->sealedCount = 1;
        emit ops->changed();
        QVERIFY(line->text().startsWith(QLatin1String("1 more record is sealed")));

        // Signed in: another account's rows, or rows the vault's key no longer opens.
        ops->signedIn = true;
        emit ops->changed();
        QCOMPARE(line->text(), QStringLiteral("1 record could not be opened with the current key and was kept as received"));
        // Of those, the rows kept for other accounts are said as theirs: sealed under an
        // end-to-end key, or a plain account's, which nothing here unlocks.
        ops->sealedCount = 4;
        ops->keptCount = 3;
        ops->keptSealedCount = 2;
        emit ops->changed();
        QCOMPARE(line->text(), QStringLiteral("1 record could not be opened with the current key and was kept as received\n"
                                              "2 more records are sealed under an account's end-to-end key; sign in to "
                                              "that account and unlock it to open them\n"
                                              "1 more record is kept on this device for another account; sign in to that "
                                              "account to see it"));
        // The device's own records kept apart from the account ("Load New Account Only") are
        // said as the device's, not another account's.
        ops->sealedCount = 6;
        ops->keptCount = 5;
        ops->apartCount = 2;
        emit ops->changed();
        QVERIFY2(line->text().endsWith(QStringLiteral("\n1 more record is kept on this device for another account; sign in "
                                                      "to that account to see it\n2 more records of this device are kept "
                                                      "apart from this account; sign out to see them")),
                 qPrintable(line->text()));
        if (!qEnvironmentVariableIsEmpty("QD_SCREENSHOT_DIR")) {
            QTest::qWait(50);
            w.home->window()->grab().save(qEnvironmentVariable("QD_SCREENSHOT_DIR") + QStringLiteral("/home_sealed_lines.png"));
        }
        ops->locked = true;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QVERIFY(!line->isVisible());
    }

    // Signed out there is nothing to sync with: Ctrl+R and the pull past the list's top ask
    // nothing of the session (whose refusal the next sign-in page would show as an error).
    void signedOutRefreshAsksNothing()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        emit w.home->recordList()->pulledPastTop();
        EventLoopDrain::run();
        QCOMPARE(ops->refreshes, 0);
        QVERIFY(w.toast().isEmpty());

        ops->signedIn = true;
        emit ops->changed();
        activate(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        emit w.home->recordList()->pulledPastTop();
        EventLoopDrain::run();
        QCOMPARE(ops->refreshes, 2);
    }

    // The cold start asks once whether a rescue copy is to be offered; the prompt's answer
    // goes to the session, the restore's outcome to a toast.
    void rescuePromptAtColdStart_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("restoreAnswer");
        QTest::addColumn<int>("dismissals");
        QTest::addColumn<int>("restores");
        QTest::addColumn<QString>("toast");
        const QString none;
        QTest::newRow("nothing to offer") << false << none << false << 0 << 0 << none;
        QTest::newRow("not now") << true << QStringLiteral("rescue_not_now") << false << 1 << 0 << none;
        QTest::newRow("restored") << true << QStringLiteral("rescue_restore") << true << 0 << 1
                                  << QStringLiteral("🎉 Successfully restored offline vault!");
        QTest::newRow("nothing restored") << true << QStringLiteral("rescue_restore") << false << 0 << 1
                                          << QStringLiteral("No backup file selected or valid data found");
    }

    // The cold start's checks wait for the first frame: the window shows first.
    void coldStartChecksRunAfterTheFirstFrame()
    {
        auto* ops = new FakeHomeOperations;
        QWidget root;
        std::optional<int> checksAtFirstPaint;
        showHomeWatchingPaints(root, ops, [&](TotpHomeScreen*) {
            if (!checksAtFirstPaint)
                checksAtFirstPaint = ops->rescueChecks;
        });
        QTRY_COMPARE(ops->rescueChecks, 1);
        QCOMPARE(checksAtFirstPaint, std::optional<int>(0));
    }

    // A large vault is ordered away from the UI thread while the screen is built, yet its
    // first frame already shows every record (never an empty list first).
    void aLargeVaultIsInTheFirstFrame()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = manyRecords(1);
        QWidget root;
        std::optional<qsizetype> listedAtFirstPaint;
        TotpHomeScreen* home = showHomeWatchingPaints(root, ops, [&](TotpHomeScreen* painted) {
            if (!listedAtFirstPaint)
                listedAtFirstPaint = painted->recordList()->records().size();
        });
        QTRY_VERIFY(listedAtFirstPaint);
        QCOMPARE(*listedAtFirstPaint, ops->records.size());
        QCOMPARE(home->body(), TotpHomeScreen::Body::Records);
        QCOMPARE(idsOf(home->visibleRecords()), idsOf(RecordSorter::sort(ops->records)));
    }

    void rescuePromptAtColdStart()
    {
        QFETCH(bool, offered);
        QFETCH(QString, button);
        QFETCH(bool, restoreAnswer);
        QFETCH(int, dismissals);
        QFETCH(int, restores);
        QFETCH(QString, toast);
        auto* ops = new FakeHomeOperations;
        ops->rescueOffer = offered;
        ops->rescuePrompt.restored = restoreAnswer;
        Window w(ops);
        QTRY_COMPARE(ops->rescueChecks, 1);
        if (!offered) {
            EventLoopDrain::run();
            QVERIFY(!w.find(QStringLiteral("rescue_prompt_dialog")));
            return;
        }
        QTRY_VERIFY(w.find(QStringLiteral("rescue_prompt_dialog")));
        // Neither the scrim nor Escape closes it.
        QTest::keyClick(w.find(QStringLiteral("rescue_prompt_dialog")), Qt::Key_Escape);
        QVERIFY(w.find(QStringLiteral("rescue_prompt_dialog")));
        w.find<QPushButton>(button)->click();
        QTRY_VERIFY(!w.find(QStringLiteral("rescue_prompt_dialog")));
        QTRY_COMPARE(ops->rescuePrompt.restores, restores);
        QCOMPARE(ops->rescuePrompt.dismissed, dismissals);
        if (toast.isEmpty())
            QCOMPARE(w.toast(), toast);
        else
            QTRY_COMPARE(w.toast(), toast);
        // Later changes of the session do not ask again.
        emit ops->changed();
        EventLoopDrain::run();
        QCOMPARE(ops->rescueChecks, 1);
    }

    void searchAndFolderBar()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        QCOMPARE(search->placeholderText(), QStringLiteral("Search credentials, accounts…"));
        QTest::keyClicks(search, QStringLiteral(" MAIL"));
        QCOMPARE(idsOf(w.home->visibleRecords()), QList<qint64>{4});
        search->clear();
        w.find<QPushButton>(QStringLiteral("folder_chip_Work"))->click();
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Work")));
        QCOMPARE(idsOf(w.home->visibleRecords()), (QList<qint64>{1, 4}));
        // The selected chip again shows everything.
        w.find<QPushButton>(QStringLiteral("folder_chip_Work"))->click();
        QCOMPARE(w.home->selectedFolder(), std::nullopt);
        QCOMPARE(w.home->visibleRecords().size(), 5);

        // No active record in the filtered folder any more: back to All.
        w.home->setSelectedFolder(QStringLiteral("Work"));
        ops->records.removeIf([](const TotpRecord& r) { return r.hasFolder(); });
        emit ops->changed();
        QCOMPARE(w.home->selectedFolder(), std::nullopt);
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        QVERIFY(!w.find(QStringLiteral("folder_filter_bar"))->isVisible());
        QCOMPARE(search->placeholderText(), QStringLiteral("Search 3 credentials…"));

        // A query that matches nothing: the empty search view, "Clear Search" brings the list back.
        search->setText(QStringLiteral("nothing"));
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::EmptySearch);
        QCOMPARE(w.find<QLabel>(QStringLiteral("home_empty_search_query"))->text(),
                 QStringLiteral("No credentials matching \"nothing\""));
        w.find<QPushButton>(QStringLiteral("btn_clear_search"))->click();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        QVERIFY(search->text().isEmpty());
    }

    // A large new list (an import, a sync) is ordered away from the UI thread: the last list
    // shows until it is done, the query typed meanwhile applies to it, and a lock or a newer
    // list that comes first is never overwritten by the older ordering's result.
    void aLargeNewListKeepsTheSearchAndNeverOverridesALaterChange()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        search->setText(QStringLiteral("mail"));
        QCOMPARE(idsOf(w.home->visibleRecords()), QList<qint64>{4});

        ops->records = fiveRecords() + manyRecords(100);
        emit ops->changed();
        QCOMPARE(idsOf(w.home->visibleRecords()), QList<qint64>{4});
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        const QList<qint64> expected = mailIdsOf(ops->records);
        QTRY_COMPARE(idsOf(w.home->visibleRecords()), expected);
        QCOMPARE(search->text(), QStringLiteral("mail"));
        QCOMPARE(w.home->recordList()->records().size(), expected.size());

        // Locked while the next list is being ordered: locked it stays.
        ops->signedIn = true;
        ops->records = manyRecords(5000);
        emit ops->changed();
        ops->locked = true;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QTest::qWait(300);
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        QVERIFY(w.home->visibleRecords().isEmpty());

        // Unlocked onto a large list, then a second one arrives before the first is ordered:
        // the second shows, and no blank empty-vault guide in between.
        ops->locked = false;
        emit ops->changed();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Records);
        ops->records = manyRecords(9000);
        emit ops->changed();
        QTRY_COMPARE(idsOf(w.home->visibleRecords()), mailIdsOf(manyRecords(9000)));
        QTest::qWait(100);
        QCOMPARE(idsOf(w.home->visibleRecords()), mailIdsOf(manyRecords(9000)));
        search->clear();
        QCOMPARE(w.home->visibleRecords().size(), manyRecords(9000).size());
    }

    void aFailedRenameRestoresTheFilter()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->holdRename = true;
        ops->failRename = true;
        Window w(ops);
        w.home->setSelectedFolder(QStringLiteral("Work"));
        std::optional<bool> answer;
        storeResult(w.home->renameFolderAction(QStringLiteral("Work"), QStringLiteral("Job")), &answer);
        // Follows at once, and stays while the rename runs although no record is in "Job" yet.
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Job")));
        emit ops->changed();
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Job")));
        ops->holdRename = false;
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Work")));
        QCOMPARE(w.toast(), QStringLiteral("Rename refused"));
    }

    // Two renames on a slow network: the filter follows the renamed folder and stays on it
    // while either still runs, whatever redraws come in between.
    void twoRenamesInFlightKeepTheFilter()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->records.append(TestRecordBuilder(6, QStringLiteral("f")).issuer(QStringLiteral("Foxtrot")).folder(QStringLiteral("Home")));
        ops->holdRename = true;
        ops->applyRenames = true;
        Window w(ops);
        w.home->setSelectedFolder(QStringLiteral("Work"));
        std::optional<bool> first;
        std::optional<bool> second;
        storeResult(w.home->renameFolderAction(QStringLiteral("Work"), QStringLiteral("Job")), &first);
        storeResult(w.home->renameFolderAction(QStringLiteral("Home"), QStringLiteral("House")), &second);
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Job")));
        emit ops->changed();
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Job")));
        ops->holdRename = false;
        QTRY_VERIFY(first.has_value() && second.has_value());
        QVERIFY(*first && *second);
        QCOMPARE(w.home->selectedFolder(), std::optional<QString>(QStringLiteral("Job")));
        QCOMPARE(idsOf(w.home->visibleRecords()), (QList<qint64>{1, 4}));
    }

    // The review prompt opens only over the home itself: when the save of the third record
    // lands while another page covers the home, no prompt is left over that page to catch its
    // clicks, and the next save with the home in view asks with the count of that moment.
    void theReviewPromptNeverCoversAnotherPage()
    {
        // A service of its own: no flag read or cached by an earlier test.
        GrowthNudgeService growth(ClipboardGuardService::instance());
        TestDeviceServices devices;
        devices.growth = &growth;
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords().mid(0, 2);
        Window w(ops, {960, 680}, QStringLiteral("en"), devices.services());
        auto* page = new QWidget;
        w.navigator->push(page);
        QTRY_VERIFY(!w.home->isVisible());
        waitForTask(w.home->captureFlow()->persistRecord(TestRecordBuilder(30, QStringLiteral("cid"))));
        QCoreApplication::processEvents();
        QVERIFY(!w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
        QVERIFY(!w.host->hasLayers());

        w.navigator->pop();
        QTRY_VERIFY(w.home->isVisible());
        AppToast::hide();
        waitForTask(w.home->captureFlow()->persistRecord(TestRecordBuilder(31, QStringLiteral("dan"))));
        QTRY_VERIFY(w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
        QVERIFY(TextChecker::shownText(
                    w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog"))->findChild<ParagraphLabel*>())
                    .contains(QStringLiteral(" 4 ")));
        w.host->closeAll();
    }

    void aDeletedRecordIsToldWithTheDeleteIcon()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        const TotpRecord record = ops->records.first();
        Window w(ops);
        w.home->deleteRecord(record);
        auto* dialog = qobject_cast<DeleteRecordDialog*>(w.host->topLayer()->content());
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("btn_confirm_delete"))->click();
        QTRY_COMPARE(w.toast(), QStringLiteral("Deleted ") + record.displayTitle());
        QCOMPARE(AppToast::current()->icon(), std::optional<AppIcon>(AppIcon::Delete));
    }

    void deletingTheSelectedRecordClearsTheSelectionEvenWhenItFails()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        TestRecordBuilder twoKeys(9, QStringLiteral("k"));
        twoKeys.issuer(QStringLiteral("Keys"));
        twoKeys.passkey(QStringLiteral("c1"), QStringLiteral("example.com"));
        twoKeys.passkey(QStringLiteral("c2"), QStringLiteral("example.com"));
        ops->records.append(twoKeys.build());
        ops->failDelete = true;
        Window w(ops);
        w.home->setSelectedRecordId(9);
        QVERIFY(w.find(QStringLiteral("totp_detail_panel")));
        w.home->deleteRecord(ops->records.last());
        auto* dialog = qobject_cast<DeleteRecordDialog*>(w.host->topLayer()->content());
        QVERIFY(dialog);
        QCOMPARE(DeleteRecordDialog::passkeyCount(ops->records.last()), 2);
        QCOMPARE(DeleteRecordDialog::relyingParties(ops->records.last()), QStringLiteral("example.com"));
        dialog->findChild<QPushButton*>(QStringLiteral("btn_confirm_delete"))->click();
        QTRY_COMPARE(w.toast(), QStringLiteral("Delete refused"));
        QCOMPARE(w.home->selectedRecordId(), std::nullopt);
        QVERIFY(w.find(QStringLiteral("totp_detail_placeholder")));
        QCOMPARE(ops->records.size(), 6);
    }

    // Every state in both languages at a two-pane and a one-pane size: glyphs and clipping checked,
    // pictures saved when QD_SCREENSHOT_DIR is set.
    void statesPassTheTextChecker_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }

    void statesPassTheTextChecker()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const QString tag = language + QStringLiteral("_") + QString::number(size.width());
        auto* ops = new FakeHomeOperations;
        Window w(ops, size, language);
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("home_guide_") + tag);
        ops->records = fiveRecords();
        ops->records[2] = ops->records[2].copyWith({.isFavorite = true});
        emit ops->changed();
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("home_list_") + tag);
        {
            // The add button's plus is drawn large enough to read: its strokes span a good part
            // of the round button, in the colour the button paints its label with.
            auto* fab = w.find<AppButton>(QStringLiteral("fab_quick_actions"));
            const QImage picture = fab->grab().toImage();
            const QColor ink = fab->foreground();
            const QPointF centre = QRectF(picture.rect()).center();
            const double inside = picture.width() / 2.0 - 3;
            QRect plus;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    if (QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() > inside)
                        continue; // the window behind the round button
                    const QColor pixel = picture.pixelColor(x, y);
                    if (qAbs(pixel.red() - ink.red()) + qAbs(pixel.green() - ink.green())
                            + qAbs(pixel.blue() - ink.blue())
                        < 60)
                        plus |= QRect(x, y, 1, 1);
                }
            }
            QVERIFY2(plus.width() >= picture.width() / 4 && plus.height() >= picture.height() / 4,
                     qPrintable(QStringLiteral("plus %1x%2 on %3x%4")
                                    .arg(plus.width())
                                    .arg(plus.height())
                                    .arg(picture.width())
                                    .arg(picture.height())));
        }
        w.home->setSelectedRecordId(4);
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("home_detail_") + tag);
        w.home->showAllFoldersManageDialog();
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("folder_manager_") + tag);
        w.host->closeAll();
        w.home->deleteRecord(ops->records.at(3));
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("delete_dialog_") + tag);
        w.host->closeAll();
        // Records sealed under an account's key beside the readable ones: the line that says so.
        ops->sealedCount = 3;
        emit ops->changed();
        QCoreApplication::processEvents();
        QVERIFY(w.find(QStringLiteral("home_sealed_records_line"))->isVisible());
        shootAndCheck(&w.root, QStringLiteral("home_sealed_line_") + tag);
        // Signed in beside other accounts' rows, sealed ones and a plain account's: each said.
        ops->signedIn = true;
        ops->sealedCount = 4;
        ops->keptCount = 3;
        ops->keptSealedCount = 2;
        emit ops->changed();
        QCoreApplication::processEvents();
        shootAndCheck(&w.root, QStringLiteral("home_kept_lines_") + tag);
        ops->signedIn = false;
        ops->keptCount = 0;
        ops->keptSealedCount = 0;
        ops->sealedCount = 0;
        // Signed out over sealed records: the locked view with the way to sign in.
        ops->sealed = true;
        emit ops->changed();
        QCoreApplication::processEvents();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        shootAndCheck(&w.root, QStringLiteral("home_sealed_") + tag);
        // Signed in with the vault locked: the locked view in place of the list.
        ops->signedIn = true;
        ops->locked = true;
        emit ops->changed();
        QCoreApplication::processEvents();
        QCOMPARE(w.home->body(), TotpHomeScreen::Body::Locked);
        shootAndCheck(&w.root, QStringLiteral("home_locked_") + tag);
        EventLoopDrain::run();
    }

    void copiesTheSelectedSecretAndToastsOnlyWhenItLands()
    {
        auto* ops = new FakeHomeOperations;
        const TotpRecord record =
            TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")).secret(QStringLiteral("JBSWY3DPEHPK3PXP"));
        ops->records = {record};
        Window w(ops);
        waitForTask(w.home->copyFocusedTotpCode());
        QVERIFY(ops->copied.isEmpty());
        w.home->setSelectedRecordId(1);
        // No password: nothing copied.
        waitForTask(w.home->copyFocusedPassword());
        QVERIFY(ops->copied.isEmpty());

        // The code of the ticker's moment; a copy that did not land shows nothing.
        w.home->clockTicker()->stop();
        const QString code = generateTotpCode(record, w.home->clockTicker()->value());
        ops->copyLands = false;
        waitForTask(w.home->copyFocusedTotpCode());
        QCOMPARE(ops->copied, QStringList{code});
        QVERIFY(!AppToast::current());
        ops->copyLands = true;
        waitForTask(w.home->copyFocusedTotpCode());
        QCOMPARE(w.toast(), QStringLiteral("Alpha code copied"));
    }

    // The arrows move through the visible list and wrap; a selection outside it restarts at
    // an end; an empty list leaves the selection alone.
    void arrowKeys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down from none") << "none" << int(Qt::Key_Down) << "first";
        QTest::newRow("up from none") << "none" << int(Qt::Key_Up) << "last";
        QTest::newRow("down from last wraps") << "last" << int(Qt::Key_Down) << "first";
        QTest::newRow("up from first wraps") << "first" << int(Qt::Key_Up) << "last";
        QTest::newRow("down from first") << "first" << int(Qt::Key_Down) << "second";
        QTest::newRow("down from hidden") << "hidden" << int(Qt::Key_Down) << "first";
        QTest::newRow("up from hidden") << "hidden" << int(Qt::Key_Up) << "last";
        QTest::newRow("down on an empty list") << "empty" << int(Qt::Key_Down) << "unchanged";
        QTest::newRow("up on an empty list") << "empty" << int(Qt::Key_Up) << "unchanged";
    }
    void arrowKeys()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        const QList<qint64> ids = idsOf(w.home->visibleRecords());
        QCOMPARE(ids.size(), 5);
        if (start == QLatin1String("first"))
            w.home->setSelectedRecordId(ids.first());
        else if (start == QLatin1String("last"))
            w.home->setSelectedRecordId(ids.last());
        else if (start == QLatin1String("hidden"))
            w.home->setSelectedRecordId(42);
        else if (start == QLatin1String("empty")) {
            w.home->setSelectedRecordId(ids.at(2));
            w.find<QLineEdit>(QStringLiteral("home_search_field"))->setText(QStringLiteral("zzz"));
            QVERIFY(w.home->visibleRecords().isEmpty());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        const std::optional<qint64> want = expected == QLatin1String("first")    ? ids.first()
                                           : expected == QLatin1String("last")   ? ids.last()
                                           : expected == QLatin1String("second") ? ids.at(1)
                                                                                 : ids.at(2);
        QCOMPARE(w.home->selectedRecordId(), want);
    }

    // Each modified key matches its exact modifiers, with Meta as Ctrl's twin; Ctrl+N and
    // Ctrl+R rest while the session is busy, the others do not.
    void shortcutTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("effect");
        const int ctrl = int(Qt::ControlModifier);
        const int meta = int(Qt::MetaModifier);
        const int shift = int(Qt::ShiftModifier);
        const int alt = int(Qt::AltModifier);
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << false << "code";
        QTest::newRow("Meta+C") << int(Qt::Key_C) << meta << false << "code";
        QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << (ctrl | shift) << false << "password";
        QTest::newRow("Meta+Shift+C") << int(Qt::Key_C) << (meta | shift) << false << "password";
        QTest::newRow("Ctrl+Alt+C") << int(Qt::Key_C) << (ctrl | alt) << false << "nothing";
        QTest::newRow("Ctrl+Meta+C") << int(Qt::Key_C) << (ctrl | meta) << false << "nothing";
        QTest::newRow("Shift+C") << int(Qt::Key_C) << shift << false << "nothing";
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << false << "layer";
        QTest::newRow("Ctrl+N busy") << int(Qt::Key_N) << ctrl << true << "nothing";
        QTest::newRow("Ctrl+Shift+N") << int(Qt::Key_N) << (ctrl | shift) << false << "nothing";
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << false << "refresh";
        QTest::newRow("Meta+R") << int(Qt::Key_R) << meta << false << "refresh";
        QTest::newRow("Ctrl+R busy") << int(Qt::Key_R) << ctrl << true << "nothing";
        QTest::newRow("Ctrl+comma busy") << int(Qt::Key_Comma) << ctrl << true << "settings";
        QTest::newRow("Meta+comma") << int(Qt::Key_Comma) << meta << false << "settings";
        QTest::newRow("Ctrl+F busy") << int(Qt::Key_F) << ctrl << true << "search";
        QTest::newRow("Alt+F") << int(Qt::Key_F) << alt << false << "nothing";
        QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << false << "nothing";
        QTest::newRow("Shift+Down") << int(Qt::Key_Down) << shift << false << "nothing";
        QTest::newRow("Ctrl+Shift+L busy") << int(Qt::Key_L) << (ctrl | shift) << true << "layer";
        QTest::newRow("Meta+Shift+L") << int(Qt::Key_L) << (meta | shift) << false << "layer";
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << ctrl << false << "nothing";
    }
    void shortcutTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, busy);
        QFETCH(QString, effect);
        auto* ops = new FakeHomeOperations;
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("a"))
                                      .issuer(QStringLiteral("Alpha"))
                                      .secret(QStringLiteral("JBSWY3DPEHPK3PXP"))
                                      .password(QStringLiteral("pw-1"));
        ops->records = {record, TestRecordBuilder(2, QStringLiteral("b")).issuer(QStringLiteral("Bravo"))};
        ops->busy = busy;
        ops->signedIn = true;
        Window w(ops);
        int settingsPages = 0;
        w.home->setPages({.signIn = {}, .settings = [&settingsPages] {
                              ++settingsPages;
                              return new QWidget;
                          }});
        activate(w);
        w.home->setSelectedRecordId(1);
        w.home->clockTicker()->stop();
        const QString code = generateTotpCode(record, w.home->clockTicker()->value());
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        EventLoopDrain::run();
        const QStringList copied = effect == QLatin1String("code")       ? QStringList{code}
                                   : effect == QLatin1String("password") ? QStringList{QStringLiteral("pw-1")}
                                                                         : QStringList();
        QCOMPARE(ops->copied, copied);
        QCOMPARE(w.host->hasLayers(), effect == QLatin1String("layer"));
        QCOMPARE(ops->refreshes, effect == QLatin1String("refresh") ? 1 : 0);
        QCOMPARE(settingsPages, effect == QLatin1String("settings") ? 1 : 0);
        QCOMPARE(search->hasFocus(), effect == QLatin1String("search"));
        QCOMPARE(w.home->selectedRecordId(), std::optional<qint64>(1));
        w.host->closeAll();
        QTRY_VERIFY(!DesktopQuickFillDialog::isShowing());
    }

    // After the first frame a hotkey notice from the host opens the palette (one that may
    // type); once the screen is gone the notice reaches nothing.
    void theHotkeyOpensThePaletteWhileTheScreenLives()
    {
        auto host = std::make_shared<RecordingDeviceHost>();
        MethodChannel::setTransport(host);
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->quickFill.records = ops->records;
        ops->quickFill.autoTypeOptIn = true;
        {
            Window w(ops);
            HomeStartupServices::attach(w.home, nullptr, TestDeviceServices{}.services());
            QTRY_VERIFY(DesktopAutofillService::instance().hasHotkeyListener());
            // The start-up sync hands the host the stored preference: on by default.
            QTRY_VERIFY(host->methods().contains(QStringLiteral("setGlobalQuickFillHotkeyEnabled")));
            QVERIFY(ChannelCodec::boolArgument(host->calls.last().arguments, QStringLiteral("enabled"), false));
            host->post(QStringLiteral("onGlobalQuickFillHotkey"));
            QTRY_VERIFY(DesktopQuickFillDialog::isShowing());
            auto* palette = w.find<DesktopQuickFillDialog>(QStringLiteral("desktop_quick_fill_dialog"));
            QVERIFY(palette);
            QTRY_VERIFY(palette->autoTypeAvailable());
            // A second press is absorbed by the open palette.
            host->post(QStringLiteral("onGlobalQuickFillHotkey"));
            EventLoopDrain::run();
            QCOMPARE(w.host->layers().size(), 1);
            w.host->closeAll();
            QTRY_VERIFY(!DesktopQuickFillDialog::isShowing());
        }
        QVERIFY(!DesktopAutofillService::instance().hasHotkeyListener());
        MethodChannel::setTransport(nullptr);
    }

    void escapeLeavesTheSearchThenClearsTheSelection()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        w.home->setSelectedRecordId(4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("mail"));
        QCOMPARE(idsOf(w.home->visibleRecords()), QList<qint64>{4});
        // Ctrl+F again selects what was typed.
        QTest::keyClick(search, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(search->selectedText(), QStringLiteral("mail"));

        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(search->text().isEmpty());
        QVERIFY(!search->hasFocus());
        QCOMPARE(w.home->selectedRecordId(), std::optional<qint64>(4));
        QCOMPARE(w.home->visibleRecords().size(), 5);
        // The keys still reach the screen: the second Escape clears the selection.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w.home->selectedRecordId(), std::nullopt);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w.home->selectedRecordId(), std::nullopt);
        // A query typed without the focus counts as well.
        search->setText(QStringLiteral("b"));
        w.home->setFocus();
        QTest::keyClick(w.home, Qt::Key_Escape);
        QVERIFY(w.home->searchQuery().isEmpty());
    }

    // The keys keep working whatever had the focus: a click on the empty detail pane, then
    // Down swaps the placeholder for the panel; the next Down and Ctrl+C still act.
    void keysWorkAfterAClickOnTheEmptyPane()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        for (TotpRecord& record : ops->records)
            record = TestRecordBuilder(record.id(), record.name())
                         .issuer(record.issuer().value_or(QString()))
                         .secret(QStringLiteral("JBSWY3DPEHPK3PXP"));
        Window w(ops);
        activate(w);
        const QList<qint64> ids = idsOf(w.home->visibleRecords());
        QWindow* window = w.root.windowHandle();
        QTest::keyClick(window, Qt::Key_Escape);
        QWidget* pane = w.find(QStringLiteral("home_detail_pane"));
        QVERIFY(pane && pane->isVisible());
        QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(pane->width() / 2, pane->height() / 2));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(w.home->selectedRecordId(), std::optional<qint64>(ids.at(0)));
        QCoreApplication::processEvents();
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(w.home->selectedRecordId(), std::optional<qint64>(ids.at(1)));
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(ops->copied.size(), 1);
    }

    // Tab follows what the eye reads: the app bar, the banner, the folder chips left to right,
    // then the cards from the first down (each card's own controls in its place), the detail
    // pane beside them, the floating button last; containers (the list, the chip strip, the
    // detail's scroll area, the home itself) are no stops, and every stop shows its mark. The
    // code strip is a stop: Enter and Space reveal the code and mask it again.
    void tabFollowsTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::newRow("960, en") << QSize(960, 680) << QStringLiteral("en");
        QTest::newRow("440, en") << QSize(440, 760) << QStringLiteral("en");
        QTest::newRow("440, zh") << QSize(440, 760) << QStringLiteral("zh");
    }
    void tabFollowsTheScreen()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        for (TotpRecord& record : ops->records)
            record = TestRecordBuilder(record.id(), record.name())
                         .issuer(record.issuer().value_or(QString()))
                         .folder(record.folder().value_or(QString()))
                         .secret(QStringLiteral("JBSWY3DPEHPK3PXP"));
        Window w(ops, size, language);
        activate(w);
        const QList<qint64> ids = idsOf(w.home->visibleRecords());
        w.home->setSelectedRecordId(ids.at(0));
        EventLoopDrain::run();
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        search->setFocus(Qt::TabFocusReason);

        FocusWalk walk(w.home);
        const QStringList faults = walk.run();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QList<QWidget*> stops = walk.stops();
        QStringList names;
        for (QWidget* stop : stops)
            names << FocusWalk::describe(stop);
        const QString walked = names.join(QStringLiteral(" | "));
        QCOMPARE(stops.value(0), static_cast<QWidget*>(search));

        // Where each stop lies: the part of the screen (above the records, a card, the detail
        // pane, the floating button) and, for a card, the place of its record in the list.
        QWidget* list = w.home->recordList();
        QWidget* detail = w.find(QStringLiteral("home_detail_pane"));
        QWidget* fab = w.find(QStringLiteral("fab_quick_actions"));
        QList<QPair<int, int>> places;
        for (QWidget* stop : stops) {
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(stop) && stop != w.home, qPrintable(walked));
            if (stop == fab) {
                places.append({3, 0});
            } else if (detail->isAncestorOf(stop)) {
                places.append({2, 0});
            } else if (list->isAncestorOf(stop)) {
                TotpRecordCard* card = nullptr;
                for (QWidget* up = stop; up && !card; up = up->parentWidget())
                    card = qobject_cast<TotpRecordCard*>(up);
                QVERIFY2(card, qPrintable(walked));
                places.append({1, int(ids.indexOf(card->record().id()))});
            } else {
                places.append({0, 0});
            }
        }
        for (qsizetype i = 1; i < places.size(); ++i)
            QVERIFY2(places.at(i - 1) <= places.at(i), qPrintable(QString::number(i) + QStringLiteral(": ") + walked));
        QCOMPARE(places.last().first, 3);
        // Above the records: settings after the search, the chips in their row order, the
        // folder manager after them.
        QStringList above;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (places.at(i).first == 0)
                above << stops.at(i)->objectName();
        }
        const QStringList expected{QStringLiteral("home_search_field"),
                                   QStringLiteral("btn_home_settings"),
                                   QStringLiteral("btn_banner_login_sync"),
                                   QStringLiteral("folder_chip_all"),
                                   QStringLiteral("folder_chip_Work"),
                                   QStringLiteral("folder_chip_unclassified"),
                                   QStringLiteral("more_folders_floating_button")};
        QCOMPARE(above, expected);
        // Every card before the list's end is reached, in order.
        int cards = 0;
        for (const auto& place : places)
            cards = place.first == 1 ? std::max(cards, place.second + 1) : cards;
        QVERIFY2(cards >= 2, qPrintable(walked));

        // The selected record's code strip (the detail's in two panes, the open card's in one)
        // is a stop: Enter reveals the code, Space masks it again.
        TotpCodeStrip* strip = nullptr;
        for (QWidget* stop : stops) {
            if (auto* found = qobject_cast<TotpCodeStrip*>(stop); found && (w.home->isTwoPane() == detail->isAncestorOf(found)))
                strip = found;
        }
        QVERIFY2(strip, qPrintable(walked));
        strip->setFocus(Qt::TabFocusReason);
        const QString masked = strip->shownCode();
        QTest::keyClick(strip, Qt::Key_Return);
        QTRY_VERIFY(strip->shownCode() != masked);
        QCOMPARE(strip->codeKey(), strip->currentCode());
        QTest::keyClick(strip, Qt::Key_Space);
        QTRY_COMPARE(strip->shownCode(), masked);
    }

    // A chip chosen by the keys keeps them, choosing and unchoosing: the next Tab goes on to
    // the chip beside it, not back to the top of the page.
    void chipChosenByKeysKeepsTheFocus_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void chipChosenByKeysKeepsTheFocus()
    {
        QFETCH(int, key);
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        QPointer<QPushButton> chip = w.find<QPushButton>(QStringLiteral("folder_chip_Work"));
        chip->setFocus(Qt::TabFocusReason);
        // Through the window, as a person types: the chip may go while it handles the key.
        for (const std::optional<QString>& chosen :
             {std::optional<QString>(QStringLiteral("Work")), std::optional<QString>()}) {
            QTest::keyClick(w.root.windowHandle(), Qt::Key(key));
            QCOMPARE(w.home->selectedFolder(), chosen);
            EventLoopDrain::run();
            QVERIFY(chip);
            QCOMPARE(QApplication::focusWidget(), chip.data());
            QCOMPARE(chip->isChecked(), chosen.has_value());
        }
        QTest::keyClick(w.root.windowHandle(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("folder_chip_unclassified"));
    }

    // The search field: the shortcut's key-cap while it waits unfocused and empty, the close
    // button while it holds text; the close button empties it and keeps the focus in it.
    void searchFieldCloseButtonAndKeyCap()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        Window w(ops);
        activate(w);
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        auto* keyCap = w.find<QLabel>(QStringLiteral("search_field_key_cap"));
        auto* close = w.find<QToolButton>(QStringLiteral("btn_close_search"));
        QVERIFY(search && keyCap && close);
        QVERIFY(keyCap->isVisible());
        QCOMPARE(keyCap->text(), QStringLiteral("Ctrl+F"));
        QVERIFY(!close->isVisible());
        QTest::keyClick(w.root.windowHandle(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(search->hasFocus());
        QVERIFY(!keyCap->isVisible());
        QTest::keyClicks(search, QStringLiteral("mail"));
        QCOMPARE(w.home->visibleRecords().size(), 1);
        QVERIFY(close->isVisible());
        QCOMPARE(close->toolTip(), QStringLiteral("Close search"));
        close->click();
        QVERIFY(search->text().isEmpty());
        QVERIFY(w.home->searchQuery().isEmpty());
        QCOMPARE(w.home->visibleRecords().size(), 5);
        QVERIFY(search->hasFocus());
        QVERIFY(!close->isVisible());
        // Unfocused again, the key-cap comes back.
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_VERIFY(keyCap->isVisible());
    }

    // The quick actions open the real editor, the standalone generator and the clipboard import.
    void quickActions()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = {TestRecordBuilder(1, QStringLiteral("a")).folder(QStringLiteral("Work"))};
        Window w(ops);
        const auto choose = [&](const char* action) {
            QTest::mouseClick(w.find(QStringLiteral("fab_quick_actions")), Qt::LeftButton);
            QWidget* card = nullptr;
            QTRY_VERIFY((card = w.find(QString::fromLatin1(action))) && card->isVisible());
            QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
            QTRY_VERIFY(!w.find(QStringLiteral("home_quick_action_sheet")));
        };

        choose("action_random_password");
        QTRY_VERIFY(w.find(QStringLiteral("password_generator_sheet")));
        QCOMPARE(w.find<AppButton>(QStringLiteral("btn_password_main"))->label(), QStringLiteral("Copy and Done"));
        QTest::mouseClick(w.find(QStringLiteral("password_generator_close")), Qt::LeftButton);
        QTRY_VERIFY(!w.find(QStringLiteral("password_generator_sheet")));

        QGuiApplication::clipboard()->clear();
        choose("action_import_clipboard");
        QTRY_COMPARE(w.toast(), QStringLiteral("Clipboard is empty"));

        choose("action_add_credential");
        QTRY_VERIFY(w.find(QStringLiteral("totp_edit_screen")));
        w.find<QLineEdit>(QStringLiteral("input_account_name"))->setText(QStringLiteral("new"));
        w.find<QLineEdit>(QStringLiteral("input_secret_key"))->setText(QStringLiteral("jbsw y3dp"));
        w.find<QLineEdit>(QStringLiteral("input_folder"))->setText(QStringLiteral("Work"));
        QTest::mouseClick(w.find(QStringLiteral("btn_save_credential")), Qt::LeftButton);
        QTRY_COMPARE(ops->records.size(), 2);
        QCOMPARE(ops->records.last().name(), QStringLiteral("new"));
        QCOMPARE(ops->records.last().secret(), std::optional(QStringLiteral("jbswy3dp")));
        QCOMPARE(ops->records.last().folder(), std::optional(QStringLiteral("Work")));
        QTRY_VERIFY(!w.find(QStringLiteral("totp_edit_screen")));
    }

    void masterWidths()
    {
        QCOMPARE(TotpHomeScreen::computeMasterWidth({1000, 700}), 350);
        QCOMPARE(TotpHomeScreen::computeMasterWidth({1400, 900}), 420);
        QCOMPARE(TotpHomeScreen::computeMasterWidth({900, 700}), 340);
        QCOMPARE(TotpHomeScreen::computeMasterWidth({800, 480}), 304);
    }

    void undoAfterASlowArchiveLeavesTheRecordActive()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->archiveDelayMs = 150;
        Window w(ops);
        w.home->setSelectedRecordId(2);
        const auto done = std::make_shared<bool>(false);
        markDone(w.home->archiveRecord(ops->records.at(1)), done);
        QCOMPARE(w.toast(), QStringLiteral("Archived Bravo"));
        QCOMPARE(w.home->selectedRecordId(), std::nullopt);
        AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"))->click();
        QTRY_VERIFY(*done);
        EventLoopDrain::run();
        QVERIFY(!ops->records.at(1).isArchived());
        QCOMPARE(w.home->visibleRecords().size(), 5);
    }

    // Archive from a card's menu by the keys: the card now in its place (the list's last card
    // when it was the last) has the keys with its ring, Tab reaches the toast's Undo, and
    // Return on it hands the keys to the card brought back; in one pane and in two, and with
    // the archive slow to store.
    void archiveAndUndoByKeysLeaveTheKeysOnACard_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("one pane, second card") << QSize(440, 760) << 1 << 0;
        QTest::newRow("one pane, last card") << QSize(440, 760) << 4 << 0;
        QTest::newRow("two panes, second card") << QSize(960, 680) << 1 << 0;
        QTest::newRow("two panes, last card, slow") << QSize(960, 680) << 4 << 100;
    }
    void archiveAndUndoByKeysLeaveTheKeysOnACard()
    {
        QFETCH(QSize, size);
        QFETCH(int, place);
        QFETCH(int, delayMs);
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->archiveDelayMs = delayMs;
        Window w(ops, size);
        activate(w);
        const QList<qint64> ids = idsOf(w.home->visibleRecords());
        const qint64 archived = ids.at(place);
        const qint64 next = place + 1 < ids.size() ? ids.at(place + 1) : ids.at(place - 1);
        const auto cardOf = [&w](qint64 id) {
            return qobject_cast<TotpRecordCard*>(w.home->recordList()->itemFor(id));
        };
        const auto keysOnCard = [&cardOf](qint64 id) {
            TotpRecordCard* card = cardOf(id);
            QWidget* focus = QApplication::focusWidget();
            return card && focus && focus->objectName() == QStringLiteral("totp_card_header")
                && card->isAncestorOf(focus);
        };
        w.home->recordList()->ensureRecordVisible(archived);
        QTRY_VERIFY(cardOf(archived));
        auto* more = cardOf(archived)->findChild<QWidget*>(QStringLiteral("totp_card_more_button"));
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Return);
        QWidget* archive = nullptr;
        QTRY_VERIFY((archive = w.find(QStringLiteral("btn_action_menu_archive"))) && archive->isVisible());
        archive->setFocus(Qt::TabFocusReason);
        QTest::keyClick(archive, Qt::Key_Return);

        QTRY_VERIFY(!idsOf(w.home->visibleRecords()).contains(archived));
        QTRY_VERIFY2(keysOnCard(next), qPrintable(FocusWalk::describe(QApplication::focusWidget())));
        QStringList faults = FocusWalk::stopFaults(QApplication::focusWidget());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* undo = QApplication::focusWidget();
        QCOMPARE(FocusWalk::describe(undo), QStringLiteral("app_toast_action"));
        QTest::keyClick(undo, Qt::Key_Return);

        QTRY_VERIFY(idsOf(w.home->visibleRecords()).contains(archived));
        QTRY_VERIFY2(keysOnCard(archived), qPrintable(FocusWalk::describe(QApplication::focusWidget())));
        faults = FocusWalk::stopFaults(QApplication::focusWidget());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The keys the user took elsewhere while the archive was stored stay there.
    void anArchiveLandingLateLeavesTheKeysWhereTheUserTookThem()
    {
        auto* ops = new FakeHomeOperations;
        ops->records = fiveRecords();
        ops->archiveDelayMs = 100;
        Window w(ops, QSize(440, 760));
        activate(w);
        const qint64 archived = idsOf(w.home->visibleRecords()).at(1);
        const auto done = std::make_shared<bool>(false);
        markDone(w.home->archiveRecord(*std::find_if(ops->records.cbegin(), ops->records.cend(),
                                                     [archived](const TotpRecord& r) { return r.id() == archived; })),
                 done);
        auto* search = w.find<QLineEdit>(QStringLiteral("home_search_field"));
        search->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(*done);
        QVERIFY(!idsOf(w.home->visibleRecords()).contains(archived));
        EventLoopDrain::run();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search));
    }

    // Over the real session, with the server slow to store the archive: Undo brings it back.
    void archiveThenUndoOverTheSession()
    {
        SessionTestFixture fixture;
        fixture.signIn();
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("alice")).issuer(QStringLiteral("GitHub"))
                                            .secret(QStringLiteral("JBSWY3DPEHPK3PXP"))));
        QCOMPARE(session->activeRecords().size(), 1);
        const TotpRecord record = session->activeRecords().first();
        FakeFault slow;
        slow.delayMs = 600;
        fixture.server().addFault("PUT", QStringLiteral("/api/totp/") + QString::number(record.id()), slow);

        Window w(new ControllerHomeOperations(*session, TestDeviceServices{}.services()));
        const auto done = std::make_shared<bool>(false);
        markDone(w.home->archiveRecord(record), done);
        QCOMPARE(w.toast(), QStringLiteral("Archived GitHub"));
        // Undo while the archive is still on its way.
        AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(*done, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(session->activeRecords().size(), 1, 5000);
        // Real loopback I/O: past the server's delayed answer, which must not archive it again.
        QTest::qWait(700);
        QCOMPARE(session->activeRecords().size(), 1);
        QCOMPARE(session->archivedRecords().size(), 0);
    }
};

QTEST_MAIN(TotpHomeScreenTest)
#include "totp_home_screen_test.moc"
