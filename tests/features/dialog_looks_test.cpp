/*
 * Builds the consent panel, the vault dialog in its unlock and recovery forms and the privacy
 * policy, once for each pairing of language and theme. Each goes into its own ScreenTestFixture
 * with the theme's palette on the host, and check() then saves a picture and looks for text
 * faults. The dialogs are also brought into a second state, the consent warning or the form's
 * error message, since those texts need room too.
 */
#include "core/services/storage/app_storage.h"
#include "features/consent/privacy_agreement_dialog.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/vault/vault_recovery_dialog.h"
#include "features/vault/vault_unlock_operations.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "widgets/app_colors.h"
#include "widgets/centered_scroll_body.h"

#include <QPushButton>
#include <QTest>

namespace {
// Lets the vault dialog be shown with no vault behind it: both unlock calls answer false and the
// reset does nothing.
class IdleOperations : public VaultUnlockOperations
{
public:
    QCoro::Task<bool> unlockVaultWithPassword(QString) override { co_return false; }
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override { co_return false; }
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString, QString) override { co_return; }
};
} // namespace

// The three dialogs in both languages and both themes at the desktop window size: every text
// is drawn with real glyphs and fits. With QD_SCREENSHOT_DIR set, each is saved for a look.
class DialogLooksTest : public QObject
{
    Q_OBJECT

    IdleOperations ops;

    // The picture is taken before the verdict, so a failing state is saved too. QVERIFY2 returns
    // only from this helper; the calling test goes on to its next state.
    void check(ScreenTestFixture& screen, const QString& name)
    {
        QCoreApplication::processEvents();
        screen.screenshot(name);
        const QStringList faults = screen.textFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
    }

private slots:
    void initTestCase() { TestAppStorage::useFreshMemory(); }

    void dialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en light") << QStringLiteral("en") << false;
        QTest::newRow("en dark") << QStringLiteral("en") << true;
        QTest::newRow("zh light") << QStringLiteral("zh") << false;
        QTest::newRow("zh dark") << QStringLiteral("zh") << true;
    }
    void dialogs()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        // Keeps the picture names apart, for example "zh_dark" gives "consent_zh_dark".
        const QString suffix = language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
        const QPalette palette = dark ? AppColors::darkPalette() : AppColors::lightPalette();
        {
            // Each block has its own fixture, so no layer of one dialog is left over in the next
            // one's picture.
            ScreenTestFixture screen(QSize(960, 680), language);
            screen.host()->setPalette(palette);
            screen.host()->setAutoFillBackground(true);
            // The agree callback is empty because only the disagree button is pressed here.
            auto* panel = new PrivacyAgreementDialog({});
            screen.host()->setContent(
                new CenteredScrollBody(PrivacyAgreementDialog::maxWidth, QMargins(16, 24, 16, 24), panel));
            check(screen, QStringLiteral("consent_") + suffix);
            screen.findByName<QPushButton>(QStringLiteral("btn_disagree_privacy"))->click();
            check(screen, QStringLiteral("consent_warning_") + suffix);
        }
        // False shows the unlock form and true the recovery form, matching the two picture names
        // below.
        for (bool recovery : {false, true}) {
            ScreenTestFixture screen(QSize(960, 680), language);
            screen.host()->setPalette(palette);
            screen.host()->setAutoFillBackground(true);
            // The operations object is a member of the test, so it outlives the dialog that is
            // given its address.
            auto shown = VaultRecoveryDialog::show(screen.host(), &ops, recovery);
            // With its error message: the empty form refuses to submit.
            screen.findByName<QPushButton>(QStringLiteral("vault_primary_button"))->click();
            check(screen, (recovery ? QStringLiteral("vault_recovery_") : QStringLiteral("vault_unlock_")) + suffix);
        }
        {
            ScreenTestFixture screen(QSize(960, 680), language);
            screen.host()->setPalette(palette);
            screen.host()->setAutoFillBackground(true);
            auto shown = PrivacyContentDialog::show(screen.host());
            check(screen, QStringLiteral("privacy_policy_") + suffix);
        }
    }
};

QTEST_MAIN(DialogLooksTest)
#include "dialog_looks_test.moc"
