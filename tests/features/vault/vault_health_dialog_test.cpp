/*
 * Tests the vault health dialog: how a report becomes a badge colour, headline and rows, and what
 * the self-heal button does. Most tests use a fake that returns a prepared report and can hold its
 * calls, so that the loading and healing states can be observed. The desktop test puts the real
 * VaultHealthService behind the same interface, with hooks that say no rescue copy is kept.
 * Because the dialog checks the vault asynchronously, the tests wait until its report is present
 * before reading any widget. A held call must be released and finished before its fake goes away.
 */
#include "features/vault/vault_health_dialog.h"
#include "features/vault/vault_health_operations.h"
#include "support/event_loop_drain.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/app_toast.h"
#include "widgets/surface_box.h"
#include "widgets/toast_widget.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
// Answers the report the test set; a held call waits until the test releases it.
class FakeHealthOperations : public VaultHealthOperations
{
public:
    // Read when a check returns, not when it starts, so a test may replace it while a call is held
    // or between two checks.
    VaultHealthReport report;
    VaultSelfHealOutcome healAnswer = VaultSelfHealOutcome::failed;
    bool hold = false;
    // Counted on entry, while answered is counted on the way out. The difference tells a test
    // whether a call is still waiting.
    int examines = 0;
    // Calls that have returned: a held one still waits on its timer.
    int answered = 0;
    int heals = 0;
    // The language flag of each check, in call order; its length also shows how many checks were
    // made.
    QList<bool> languages;

    QCoro::Task<VaultHealthReport> examine(bool, bool zh, QList<TotpRecord>) override
    {
        ++examines;
        languages << zh;
        // Polls the flag every 5 ms. Each turn reads this object again, so the fake has to outlive
        // the coroutine.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++answered;
        // A copy: GCC 12 moves a member named in co_return.
        const VaultHealthReport answer = report;
        co_return answer;
    }
    QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord>) override
    {
        ++heals;
        // The same flag holds repairs and checks alike: while it is set, a check that follows a
        // repair would wait too.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++answered;
        co_return healAnswer;
    }
};

// The check and the repair of the app on a desktop: no rescue copy is kept there.
class DesktopHealthOperations : public VaultHealthOperations
{
public:
    // Counts attempts to write a rescue copy. The desktop test expects none, since the service
    // should stop at the keepsRescueCopy hook.
    int writes = 0;

    QCoro::Task<VaultHealthReport> examine(bool vaultEncrypted, bool zh, QList<TotpRecord> records) override
    {
        auto task = _service.examine(vaultEncrypted, zh, std::move(records));
        co_return co_await std::move(task);
    }
    QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord> records) override
    {
        auto task = _service.selfHeal(std::move(records));
        co_return co_await std::move(task);
    }

private:
    VaultHealthHooks hooks()
    {
        VaultHealthHooks hooks;
        hooks.keepsRescueCopy = [] { return false; };
        hooks.writeRescueCopy = [this](QList<TotpRecord>) -> QCoro::Task<bool> {
            // The count rises before the refusal is returned, so an attempt shows up even though
            // no copy is ever written.
            ++writes;
            co_return false;
        };
        return hooks;
    }
    // Built from hooks() while this object is being constructed. The write hook captures this, so
    // the service's hooks stay valid only as long as this object does.
    VaultHealthService _service{hooks()};
};

// The score is set freely, not worked out from the other values, so a test can change one without
// the other. The items become rows numbered from 0: duplicates, compliance, rescue copy,
// encryption. The encryption item fails in every report, and the rescue and duplicate items follow
// their arguments: reportWith(85, true, 1) fails rows 0 and 3.
VaultHealthReport reportWith(int score, bool rescueInSync = true, int duplicates = 0)
{
    VaultHealthReport report;
    report.recordCount = 3;
    report.score = score;
    report.rescueBackupInSync = rescueInSync;
    report.duplicateGroups = duplicates;
    report.items = {{QStringLiteral("Duplicate Credentials"), QStringLiteral("No duplicate secrets found"), duplicates == 0},
                    {QStringLiteral("Base32 & RFC Compliance"), QStringLiteral("All tokens comply with RFC 6238 standards"), true},
                    {QStringLiteral("Offline Rescue Backup"), QStringLiteral("Rescue backup pending synchronization"), rescueInSync},
                    {QStringLiteral("End-to-End Encryption"), QStringLiteral("Vault locked or key restricted"), false}};
    return report;
}
} // namespace

// The health dialog: the badge's colour at its boundaries, the headline's test, Self-Heal's two
// outcomes and a close during a check.
class VaultHealthDialogTest : public QObject
{
    Q_OBJECT

    static VaultHealthDialog* dialogIn(const ScreenTestFixture& screen)
    {
        return screen.host()->findChild<VaultHealthDialog*>();
    }

private slots:
    void cleanup() { AppToast::hide(); }

    void scoreColours_data()
    {
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("role");
        // The rows sit on both sides of each boundary: 85 is still Success and 84 is Warning, 60
        // is still Warning and 59 is Error.
        QTest::newRow("100") << 100 << int(AppColorRole::Success);
        QTest::newRow("85") << 85 << int(AppColorRole::Success);
        QTest::newRow("84") << 84 << int(AppColorRole::Warning);
        QTest::newRow("60") << 60 << int(AppColorRole::Warning);
        QTest::newRow("59") << 59 << int(AppColorRole::Error);
        QTest::newRow("0") << 0 << int(AppColorRole::Error);
    }
    void scoreColours()
    {
        QFETCH(int, score);
        QFETCH(int, role);
        // The mapping is checked by itself first, then through the widgets, so a failure shows
        // whether the rule or its display is wrong.
        QCOMPARE(int(VaultHealthDialog::scoreRole(score)), role);
        FakeHealthOperations ops;
        ops.report = reportWith(score);
        ScreenTestFixture screen;
        auto flow = VaultHealthDialog::show(screen.host(), &ops, true, {});
        // The dialog may not exist yet on the first polls, so the lookup is tested before its
        // report is asked for.
        QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->report());
        auto* badge = screen.findByName<SurfaceBox>("vault_health_score_badge");
        QCOMPARE(badge->property("scoreRole").toInt(), role);
        QCOMPARE(screen.findByName<QLabel>("vault_health_score")->text(), QString::number(score));
        // The number is painted in the same role as the badge, with the colour taken from the
        // badge's own theme.
        QCOMPARE(screen.findByName<QLabel>("vault_health_score")->palette().color(QPalette::WindowText),
                 AppColors::of(badge, AppColorRole(role)));
    }

    // Only the counts and the rescue copy call for attention; the encryption row does not.
    void headline_data()
    {
        QTest::addColumn<bool>("rescueInSync");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<QString>("headline");
        QTest::newRow("only encryption failed") << true << 0 << "Vault in Optimal Condition";
        QTest::newRow("rescue out of step") << false << 0 << "Optimization Recommended";
        QTest::newRow("a duplicate") << true << 1 << "Optimization Recommended";
    }
    void headline()
    {
        QFETCH(bool, rescueInSync);
        QFETCH(int, duplicates);
        QFETCH(QString, headline);
        FakeHealthOperations ops;
        // All rows share the score 85, so a changed headline can only come from the rescue flag or
        // the duplicate count.
        ops.report = reportWith(85, rescueInSync, duplicates);
        ScreenTestFixture screen;
        auto flow = VaultHealthDialog::show(screen.host(), &ops, true, {});
        QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->report());
        QCOMPARE(screen.findByName<QLabel>("vault_health_headline")->text(), headline);
        QCOMPARE(screen.findByName<QLabel>("vault_health_count")->text(), QStringLiteral("3 tokens strictly protected"));
        // Four items give rows 0 to 3, so row 3 must exist and row 4 must not.
        QVERIFY(screen.findByName<QWidget>("vault_health_row_3"));
        QVERIFY(!screen.findByName<QWidget>("vault_health_row_4"));
    }

    // One repair at a time; whatever it comes to is said, and only a written copy is checked again.
    void selfHeal_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("toast");
        // The number of checks made in all: one when the dialog opens, and a second only after a
        // healed outcome.
        QTest::addColumn<int>("examines");
        QTest::newRow("healed") << int(VaultSelfHealOutcome::healed) << "Self-healing complete: Rescue backup synced"
                                << 2;
        QTest::newRow("no records") << int(VaultSelfHealOutcome::nothingToHeal)
                                    << "Nothing to heal: the vault holds no records yet" << 1;
        QTest::newRow("no copy kept") << int(VaultSelfHealOutcome::notKept)
                                      << "Nothing to heal: this device keeps no offline rescue copy" << 1;
        QTest::newRow("failed") << int(VaultSelfHealOutcome::failed)
                                << "Self-heal failed: the rescue copy could not be written" << 1;
    }
    void selfHeal()
    {
        QFETCH(int, outcome);
        QFETCH(QString, toast);
        QFETCH(int, examines);
        FakeHealthOperations ops;
        ops.report = reportWith(75, false);
        ScreenTestFixture screen;
        auto flow = VaultHealthDialog::show(screen.host(), &ops, false, {});
        // The opening check has to finish before hold is set below, or it would be held as well.
        QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->report());
        auto* heal = screen.findByName<QPushButton>("btn_vault_self_heal");
        ops.hold = true;
        ops.healAnswer = VaultSelfHealOutcome(outcome);
        // The better report is put in place before the repair starts. A second check is then
        // visible in the score: it turns from 75 to 100, and without one it stays at 75.
        ops.report = reportWith(100);
        heal->click();
        QVERIFY(dialogIn(screen)->isHealing());
        QVERIFY(!heal->isEnabled());
        QCOMPARE(heal->text(), QStringLiteral("Healing..."));
        // A click while the repair is running must not start another; the count of heals below
        // stays at 1.
        heal->click();
        ops.hold = false;
        // Healing ends for failed outcomes too, and the button is usable again afterwards.
        QTRY_VERIFY(!dialogIn(screen)->isHealing());
        QTRY_VERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), toast);
        QCOMPARE(ops.heals, 1);
        QTRY_COMPARE(ops.examines, examines);
        QTRY_COMPARE(dialogIn(screen)->report()->score, examines == 2 ? 100 : 75);
        QVERIFY(heal->isEnabled());
    }

    // Signed out on a desktop: encryption is not enabled and no rescue copy is kept. Both rows
    // say so, in the words of the settings tiles, neither as a pass nor as a warning; nothing
    // calls for attention, and Self-Heal says why there is nothing to do.
    void desktopSignedOutSaysWhatIsSo_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh") << "zh";
    }
    void desktopSignedOutSaysWhatIsSo()
    {
        QFETCH(QString, language);
        const bool zh = language == QLatin1String("zh");
        DesktopHealthOperations ops;
        ScreenTestFixture screen(QSize(960, 680), language);
        // Two different secrets, so the service finds no duplicates and nothing here lowers the
        // score.
        const QList<TotpRecord> records = {
            TestRecordBuilder(1, QStringLiteral("a")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")),
            TestRecordBuilder(2, QStringLiteral("b")).secret(QStringLiteral("GEZDGNBVGY3TQOJQ"))};
        auto flow = VaultHealthDialog::show(screen.host(), &ops, false, records);
        QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->report());
        // Collects the texts of a row's labels, title before detail, so one compare covers both
        // and would also catch an extra label.
        const auto rowTexts = [&screen](int row) {
            QStringList texts;
            for (const QLabel* label :
                 screen.findByName<QWidget>(QStringLiteral("vault_health_row_%1").arg(row))->findChildren<QLabel*>())
                texts << label->text();
            return texts;
        };
        QCOMPARE(rowTexts(2),
                 zh ? QStringList({QStringLiteral("离线防卸载急救镜像"), QStringLiteral("本设备不保存离线急救镜像")})
                    : QStringList({"Offline Rescue Backup", "This device keeps no offline rescue copy"}));
        QCOMPARE(rowTexts(3),
                 zh ? QStringList({QStringLiteral("端到端加密保护"), QStringLiteral("未开启")})
                    : QStringList({"End-to-End Encryption", "Not Enabled"}));
        // StatusOff marks a feature that is not in use, as distinct from the Success and Warning
        // roles.
        for (const int row : {2, 3}) {
            auto* icon = screen.findByName<QWidget>(QStringLiteral("vault_health_row_%1").arg(row))
                             ->findChild<QWidget*>(QStringLiteral("vault_health_row_icon"));
            QCOMPARE(icon->property("role").toInt(), int(AppColorRole::StatusOff));
        }
        QCOMPARE(screen.findByName<QLabel>("vault_health_headline")->text(),
                 zh ? QStringLiteral("保险库状态极佳") : QStringLiteral("Vault in Optimal Condition"));
        // Neither missing encryption nor the missing rescue copy costs points in this setting.
        QCOMPARE(dialogIn(screen)->report()->score, 100);
        screen.checkLooks(QStringLiteral("vault_health_desktop_signed_out_") + language, 10);

        screen.findByName<QPushButton>("btn_vault_self_heal")->click();
        QTRY_VERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(),
                 zh ? QStringLiteral("无需自愈：本设备不保存离线急救镜像")
                    : QStringLiteral("Nothing to heal: this device keeps no offline rescue copy"));
        // The toast gives the reason, and the counter shows that the service did not even try to
        // write.
        QCOMPARE(ops.writes, 0);
        screen.checkLooks(QStringLiteral("vault_health_self_heal_not_kept_") + language, 10);
    }

    void closeDuringCheckDropsTheResult()
    {
        FakeHealthOperations ops;
        // Set before the dialog opens, so that its very first check is the one that hangs.
        ops.hold = true;
        ScreenTestFixture screen;
        auto flow = VaultHealthDialog::show(screen.host(), &ops, false, {});
        QTRY_COMPARE(ops.examines, 1);
        QVERIFY(dialogIn(screen)->isLoading());
        // Self-Heal is hidden during a check, when there is no report to act on yet.
        QVERIFY(!screen.findByName<QPushButton>("btn_vault_self_heal")->isVisible());
        screen.host()->topLayer()->finish();
        // The flow ends while the check is still held, so closing does not wait for the
        // operations.
        QTRY_VERIFY(flow.isReady());
        ops.hold = false;
        // The held check ends here: left waiting, its timer would fire in the next test and
        // read a fake that is gone.
        QTRY_COMPARE(ops.answered, 1);
        // Lets work queued by the late answer run before the lookup, which must find no dialog
        // left.
        EventLoopDrain::run();
        QVERIFY(!dialogIn(screen));
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("score");
        // Three scores, two languages and two sizes make twelve rows, with one score from each
        // colour band. A row is named by language, width and score, such as "en 960 100".
        for (const int score : {100, 75, 40}) {
            for (const char* language : {"en", "zh"}) {
                for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(QLatin1String(language)).arg(size.width()).arg(score)))
                        << QString::fromLatin1(language) << size << score;
                }
            }
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(int, score);
        FakeHealthOperations ops;
        // The rescue copy is in step only at 100, so the looks at 75 and 40 also show that row
        // failing.
        ops.report = reportWith(score, score == 100);
        ScreenTestFixture screen(size, language);
        auto flow = VaultHealthDialog::show(screen.host(), &ops, true, {});
        QTRY_VERIFY(dialogIn(screen) && dialogIn(screen)->report());
        // Comparing the whole list checks two things: the dialog passed on the right language, and
        // it ran exactly one check.
        QCOMPARE(ops.languages, QList<bool>{language == QLatin1String("zh")});
        screen.checkLooks(QStringLiteral("vault_health_%1_%2_%3").arg(score).arg(language).arg(size.width()), 10);
    }
};

QTEST_MAIN(VaultHealthDialogTest)
#include "vault_health_dialog_test.moc"
