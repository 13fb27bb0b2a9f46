#include "features/home/empty_vault_guide_operations.h"
#include "features/home/empty_vault_guide_view.h"
#include "features/records/record_view_test_support.h"
#include "support/screen_test_fixture.h"
#include "widgets/action_card.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QTest>

namespace {
// Answers each call with the value the test set; a restore waits until the test releases it.
class FakeGuideOperations : public EmptyVaultGuideOperations
{
public:
    int imported = 0;
    bool restored = false;
    bool holdRestore = false;
    bool released = false;
    int calls = 0;

    QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget*) override
    {
        ++calls;
        co_return imported;
    }
    QCoro::Task<int> importFromThirdPartyApps(QWidget*) override
    {
        ++calls;
        co_return imported;
    }
    QCoro::Task<bool> restoreFromSystemBackupFile() override
    {
        ++calls;
        while (holdRestore && !released) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(5);
            co_await wait;
        }
        co_return restored;
    }
};
} // namespace

class EmptyVaultGuideViewTest : public QObject
{
    Q_OBJECT

private slots:
    void importsCallBackOnlyWhenRecordsCame_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("callbacks");
        QTest::newRow("google, 3") << "empty_guide_google_import" << 3 << 1;
        QTest::newRow("google, cancelled") << "empty_guide_google_import" << 0 << 0;
        QTest::newRow("other apps, 3") << "empty_guide_third_party_import" << 3 << 1;
        QTest::newRow("other apps, none") << "empty_guide_third_party_import" << 0 << 0;
    }
    void importsCallBackOnlyWhenRecordsCame()
    {
        QFETCH(QString, card);
        QFETCH(int, imported);
        ScreenTestFixture screen(QSize(440, 760));
        FakeGuideOperations ops;
        ops.imported = imported;
        int callbacks = 0;
        screen.host()->setContent(new EmptyVaultGuideView(&ops, [&callbacks] { ++callbacks; }));
        screen.findByName<ActionCard>(card)->click();
        QTRY_COMPARE(ops.calls, 1);
        QCoreApplication::processEvents();
        QTEST(callbacks, "callbacks");
    }

    void restoreEndsWithAToast()
    {
        for (bool restored : {true, false}) {
            ScreenTestFixture screen(QSize(960, 680));
            FakeGuideOperations ops;
            ops.restored = restored;
            screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
            screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
            QTRY_COMPARE(RecordViewHarness::toastText(), restored ? QStringLiteral("Offline vault restored successfully!")
                                                                  : QStringLiteral("No valid backup imported or cancelled"));
        }
    }

    void leavingBeforeTheRestoreEndsShowsNoToast()
    {
        ScreenTestFixture screen(QSize(960, 680));
        FakeGuideOperations ops;
        ops.holdRestore = true;
        QPointer<EmptyVaultGuideView> guide = new EmptyVaultGuideView(&ops, {});
        screen.host()->setContent(guide);
        screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
        QTRY_COMPARE(ops.calls, 1);
        screen.host()->setContent(new QWidget);
        delete guide;
        ops.released = true;
        QTest::qWait(60);
        QVERIFY(!AppToast::current());
    }

    void textsFitInBothLanguages()
    {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")})
            for (const QSize& size : {QSize(960, 680), QSize(440, 760)}) {
                ScreenTestFixture screen(size, language);
                FakeGuideOperations ops;
                screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
                QCoreApplication::processEvents();
                screen.screenshot(QStringLiteral("empty_guide_%1_%2").arg(language).arg(size.width()));
                const QStringList faults = screen.textFaults();
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            }
    }
};

QTEST_MAIN(EmptyVaultGuideViewTest)
#include "empty_vault_guide_view_test.moc"
