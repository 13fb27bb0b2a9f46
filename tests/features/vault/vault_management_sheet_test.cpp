/*
 * Runs handleTileTap() on a page inside a test screen, with a fake vault standing for the real
 * encryption, and follows the flow by the widgets that appear under the host. Each test sets the
 * fake's state before the tap, clicks a widget found by object name, and then waits for the
 * returned task to be ready, which shows that the flow has ended and left nothing open. The last
 * test skips the sheet and opens the explanation dialog directly, to read its labels.
 */
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/vault/vault_disable_dialog.h"
#include "features/vault/vault_management_sheet.h"
#include "features/vault/vault_recovery_dialog.h"
#include "features/vault/vault_security_explanation_dialog.h"
#include "features/vault/vault_setup_dialog.h"
#include "support/fake_vault_encryption_operations.h"
#include "support/screen_test_fixture.h"
#include "widgets/list_tile.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// The tile's way in: the set-up dialog for a plain vault, the sheet for an encrypted one with
// the rows of its lock state, each row closing the sheet before its action; and the
// explanation's figures.
class VaultManagementSheetTest : public QObject
{
    Q_OBJECT

    static QStringList rowNames(const ScreenTestFixture& screen)
    {
        // A missing sheet gives an empty list and not a failure, so QTRY_COMPARE can call this
        // again and again until the sheet has appeared.
        QStringList names;
        auto* sheet = screen.host()->findChild<VaultManagementSheet*>();
        if (!sheet)
            return names;
        for (ListTile* tile : sheet->findChildren<ListTile*>())
            names << tile->objectName();
        return names;
    }

private slots:
    void plainVaultOpensTheSetUp()
    {
        // The fake keeps its default state here; the encrypted tests below have to set the flag
        // themselves. It is declared before the screen, so it is destroyed after the screen and
        // the dialogs that use it.
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        auto flow = VaultManagementSheet::handleTileTap(page, &ops, ClipboardGuardService::instance());
        QTRY_VERIFY(screen.host()->findChild<VaultSetupDialog*>());
        QVERIFY(!screen.host()->findChild<VaultManagementSheet*>());
        screen.findByName<QPushButton>("vault_setup_cancel")->click();
        // Cancelling the set-up must end the tile's flow as well, not just close the dialog.
        QTRY_VERIFY(flow.isReady());
    }

    // The order of the names counts, since the lists are compared whole. A locked vault has no
    // lock row, so the first row is the reset when locked and the lock when unlocked; the test
    // clicks that first row.
    void rowsFollowTheLockState_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("unlocked") << false
                                  << QStringList{"vault_management_lock", "vault_management_reset",
                                                 "vault_management_disable", "vault_management_explain"};
        QTest::newRow("locked") << true
                                << QStringList{"vault_management_reset", "vault_management_disable",
                                               "vault_management_explain"};
    }
    void rowsFollowTheLockState()
    {
        QFETCH(bool, locked);
        QFETCH(QStringList, rows);
        FakeVaultEncryptionOperations ops;
        ops.encrypted = true;
        ops.locked = locked;
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        auto flow = VaultManagementSheet::handleTileTap(page, &ops, ClipboardGuardService::instance());
        QTRY_COMPARE(rowNames(screen), rows);
        screen.checkLooks(QStringLiteral("vault_management_sheet_") + (locked ? "locked" : "unlocked"), 5);
        // The first row's action runs once the sheet is gone.
        screen.findByName<ListTile>(rows.first())->click();
        // With the vault locked the first row is the reset, which opens the recovery dialog in its
        // password mode. The flow waits on that dialog, so the test finishes its layer by hand;
        // otherwise the wait for the flow below would time out. The lock row of an unlocked vault
        // opens no dialog and needs no such step.
        if (locked) {
            QTRY_VERIFY(screen.host()->findChild<VaultRecoveryDialog*>());
            QVERIFY(!screen.host()->findChild<VaultRecoveryDialog*>()->isRecoveryMode());
            QVERIFY(!screen.host()->findChild<VaultManagementSheet*>());
            screen.host()->topLayer()->finish();
        }
        QTRY_VERIFY(flow.isReady());
        QVERIFY(!screen.host()->findChild<VaultManagementSheet*>());
        // Only the unlocked case clicked the lock row, so one lock is counted there and none in
        // the locked case.
        QCOMPARE(ops.locks, locked ? 0 : 1);
    }

    void disableRowOpensTheDisableDialog()
    {
        FakeVaultEncryptionOperations ops;
        ops.encrypted = true;
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        auto* page = new QWidget;
        screen.host()->setContent(page);
        auto flow = VaultManagementSheet::handleTileTap(page, &ops, ClipboardGuardService::instance());
        QTRY_VERIFY(screen.findByName<ListTile>("vault_management_disable"));
        screen.checkLooks(QStringLiteral("vault_management_sheet_zh_440"), 6);
        screen.findByName<ListTile>("vault_management_disable")->click();
        QTRY_VERIFY(screen.host()->findChild<VaultDisableDialog*>());
        QVERIFY(!screen.host()->findChild<VaultManagementSheet*>());
        // The dialog is cancelled so that the flow can end before the fake and the screen go out
        // of scope.
        screen.findByName<QPushButton>("vault_disable_cancel")->click();
        QTRY_VERIFY(flow.isReady());
    }

    // The figures are the key hierarchy's own.
    void explanationStatesTheRealFigures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("figures");
        const QStringList en{"60,000 times", "256-bit", "24-character"};
        // In Chinese the same word counts both bits and characters, so the third figure carries
        // the name of the recovery key to tie 24 to it.
        const QStringList zh{"60,000 次", "256 位", "24 位应急恢复密钥"};
        QTest::newRow("en wide") << "en" << QSize(960, 680) << en;
        QTest::newRow("en narrow") << "en" << QSize(440, 760) << en;
        QTest::newRow("zh wide") << "zh" << QSize(960, 680) << zh;
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760) << zh;
    }
    void explanationStatesTheRealFigures()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(QStringList, figures);
        ScreenTestFixture screen(size, language);
        auto* page = new QWidget;
        screen.host()->setContent(page);
        auto flow = VaultSecurityExplanationDialog::show(page);
        QTRY_VERIFY(screen.host()->findChild<VaultSecurityExplanationDialog*>());
        // The texts are joined with a line break, so a figure can't be matched by the end of one
        // label running into the start of the next. A figure split over two labels would therefore
        // fail.
        QString all;
        for (QLabel* label : screen.host()->findChild<VaultSecurityExplanationDialog*>()->findChildren<QLabel*>())
            all += label->text() + QLatin1Char('\n');
        for (const QString& figure : figures)
            QVERIFY2(all.contains(figure), qPrintable(figure));
        // The desktop key copy is not claimed to sit in a hardware key store.
        QVERIFY(!all.contains(QStringLiteral("Keychain")) && !all.contains(QStringLiteral("Keystore")));
        // Language and width both go into the name, as in vault_security_en_960, so the four rows
        // don't share a picture.
        screen.checkLooks(QStringLiteral("vault_security_") + language + QLatin1Char('_') + QString::number(size.width()), 7);
        screen.findByName<QPushButton>("vault_security_got_it")->click();
        QTRY_VERIFY(flow.isReady());
    }
};

QTEST_MAIN(VaultManagementSheetTest)
#include "vault_management_sheet_test.moc"
