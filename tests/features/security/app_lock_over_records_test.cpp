// The app lock over live record cards: while locked nothing of them is reachable, readable
// by accessibility or ticking; after the unlock they are back as they were.
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "features/records/record_view_test_support.h"
#include "features/records/totp_record_card.h"
#include "features/security/auth_guard.h"
#include "support/accessible_texts.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_local_auth.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"

#include <QAccessible>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QTest>


// One round trip over the same three cards: unlock, lock with a refused prompt, then unlock again.
// The widgets are built once, so the last checks concern the original cards and not rebuilt ones.
class AppLockOverRecordsTest : public QObject
{
    Q_OBJECT

private slots:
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

    void recordsBeneathTheLockAreOutOfReach()
    {
        // Stored before the guard is built, because the guard decides from it whether to start
        // locked and prompt.
        AppStorage::instance().setBoolSync(QStringLiteral("is_biometric_enabled"), true);
        auto auth = FakeLocalAuth::install();
        // A held prompt stays open until release(), so the test picks the moment and the result of
        // each verification.
        auth->holdPrompts = true;
        FakeAppLifecycle lifecycle;
        ScreenTestFixture screen(QSize(440, 900));
        RecordViewHarness h;

        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        const QList<TotpRecord> records = {
            TestRecordBuilder(1, QStringLiteral("alice@example.com")).issuer(QStringLiteral("GitHub")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")).password(QStringLiteral("hunter2")),
            TestRecordBuilder(2, QStringLiteral("bob@example.com")).issuer(QStringLiteral("Gitea")).secret(QStringLiteral("GEZDGNBVGY3TQOJQ")),
            TestRecordBuilder(3, QStringLiteral("carol")).issuer(QStringLiteral("Mastodon")).secret(QStringLiteral("MFRGGZDFMZTWQ2LK")),
        };
        // All three cards share one ticker and one clipboard, so a single check of each covers
        // every card. Only the first card is expanded.
        for (int i = 0; i < records.size(); ++i)
            layout->addWidget(new TotpRecordCard(records[i], &h.ticker, h.clipboard(), {}, {.isExpanded = i == 0}, {}));
        layout->addStretch(1);
        auto* guard = new AuthGuard(page, SecurityService::instance(), AppLockState::instance(), &lifecycle);
        screen.host()->setContent(guard);
        QTRY_VERIFY(auth->promptOpen);
        auth->release(true);
        QTRY_VERIFY(!guard->isLocked());

        // Kept for the comparison under the lock. Requiring "GitHub" here proves that the cards do
        // expose texts, otherwise an empty overlap later would prove nothing.
        const QSet<QString> unlockedTexts = accessibleTexts(screen.host()->window());
        QVERIFY2(unlockedTexts.contains(QStringLiteral("GitHub")), qPrintable(QStringList(unlockedTexts.values()).join(u'|')));
        auto* copy = screen.findByName<QWidget>(QStringLiteral("copy_code_button"));
        QVERIFY(copy && copy->isVisible());
        // Window coordinates, taken while the button is visible, so the click under the lock lands
        // on the same spot.
        const QPoint copyAt = copy->mapTo(screen.host()->window(), copy->rect().center());
        QVERIFY(h.ticker.isTimerActive());
        // The same click copies the code while unlocked.
        QTest::mouseClick(screen.host()->window()->windowHandle(), Qt::LeftButton, {}, copyAt);
        QTRY_VERIFY(h.clip->text.has_value() && h.clip->text->size() == 6);
        // Emptied so that a value found later can only come from input sent while locked.
        h.clip->text.reset();

        guard->lock();
        QTRY_VERIFY(auth->promptOpen);
        // The refusal leaves the lock up with no prompt open, a settled state for the checks
        // below.
        auth->release(false);
        QTRY_VERIFY(guard->errorText().has_value());

        // Not ticking, not clickable, not readable.
        QVERIFY(!h.ticker.isTimerActive());
        QTest::mouseClick(screen.host()->window()->windowHandle(), Qt::LeftButton, {}, copyAt);
        QTest::keyClick(screen.host()->window(), Qt::Key_C, Qt::ControlModifier);
        // Lets anything the click or key set off run before the clipboard is checked.
        QCoreApplication::processEvents();
        QVERIFY(!h.clip->text.has_value() || h.clip->text->isEmpty());
        const QSet<QString> lockedTexts = accessibleTexts(screen.host()->window());
        // Any text present in both states counts as a leak, whichever widget it comes from.
        const QSet<QString> leaked = lockedTexts & unlockedTexts;
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringList(leaked.values()).join(u'|')));
        QVERIFY(lockedTexts.contains(QStringLiteral("Unlock with Biometrics")));

        QTest::mouseClick(screen.findByName<QPushButton>(QStringLiteral("btn_app_unlock")), Qt::LeftButton);
        QTRY_VERIFY(auth->promptOpen);
        auth->release(true);
        QTRY_VERIFY(!guard->isLocked());
        QVERIFY(h.ticker.isTimerActive());
        // The pointer found before locking is still valid: the card was hidden, not replaced.
        QVERIFY(copy->isVisible());
    }
};

QTEST_MAIN(AppLockOverRecordsTest)
#include "app_lock_over_records_test.moc"
