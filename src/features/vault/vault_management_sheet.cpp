/*
 * Lays out the vault's action rows and carries a tap on the vault tile through to the dialog it
 * leads to. handleTileTap chooses by the encryption state: without encryption it opens the set-up,
 * otherwise it opens the sheet through show. A clicked row pops the sheet with its Row value, show
 * hands that value back, and runRow turns it into an action. The sheet itself changes nothing in
 * the vault. The operations pointer is not owned here and is used again after the sheet has
 * closed, so it must outlive that wait.
 */
#include "features/vault/vault_management_sheet.h"

#include "core/localization/app_localizations.h"
#include "features/vault/vault_disable_dialog.h"
#include "features/vault/vault_encryption_operations.h"
#include "features/vault/vault_recovery_dialog.h"
#include "features/vault/vault_security_explanation_dialog.h"
#include "features/vault/vault_setup_dialog.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/icon_square.h"
#include "widgets/list_tile.h"
#include "widgets/overlay_layer.h"
#include "widgets/plain_label.h"
#include "widgets/text_color_binding.h"
#include "widgets/tile_group.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

// `languageContext` is read only during construction and not stored, so it need not outlive the
// sheet.
VaultManagementSheet::VaultManagementSheet(bool locked, const QWidget* languageContext, QWidget* parent)
    : SheetSurface(true, QStringLiteral("vault_management_handle"), 8, QMargins(12, 10, 12, 14), parent)
{
    setObjectName(QStringLiteral("vault_management_sheet"));
    const AppLocalizations texts = AppLocalizations::of(languageContext);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 8);
    header->setSpacing(12);
    header->addWidget(new IconSquare(AppIcon::ShieldOutline, AppColorRole::Success, 40, 22));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new PlainLabel(texts.vaultManagement());
    title->setObjectName(QStringLiteral("vault_management_title"));
    title->setFont(AppFonts::ui(17, QFont::Bold));
    title->setWordWrap(true);
    auto* subtitle = new PlainLabel(texts.vaultManagementSub());
    subtitle->setObjectName(QStringLiteral("vault_management_subtitle"));
    subtitle->setFont(AppFonts::ui(12.5));
    subtitle->setWordWrap(true);
    TextColorBinding::bind(subtitle, AppColorRole::MutedText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column()->addLayout(header);

    auto* group = new TileGroup;
    // Capturing by reference works because addRow is called only inside this constructor.
    auto addRow = [&](Row row, const char* name, AppIcon icon, AppColorRole color, const QString& rowTitle,
                      const QString& rowSubtitle) {
        auto* tile = new ListTile(icon, color);
        tile->setObjectName(QString::fromLatin1(name));
        tile->setTexts(rowTitle, rowSubtitle);
        group->addTile(tile);
        // `row` is captured by value, since a click comes after the constructor's locals are gone.
        connect(tile, &QAbstractButton::clicked, this, [this, row] { OverlayLayer::pop(this, row); });
        return tile;
    };
    // With `locked` true the sheet has three rows (reset, disable, explain); with false, lock
    // comes first as a fourth.
    if (!locked)
        addRow(Row::lock, "vault_management_lock", AppIcon::Lock, AppColorRole::Warning, texts.vaultLockNow(),
               texts.vaultLockNowSub());
    addRow(Row::reset, "vault_management_reset", AppIcon::Key, AppColorRole::TileBlue,
           texts.vaultResetPasswordWithRecovery(), texts.vaultResetPasswordWithRecoverySub());
    ListTile* disable = addRow(Row::disable, "vault_management_disable", AppIcon::LockOpen, AppColorRole::Error,
                               texts.vaultDisableE2ee(), texts.vaultDisableE2eeSub());
    // The colour given to addRow goes to the tile's constructor along with the icon; the title
    // needs its own role to stand out too.
    disable->setTitleRole(AppColorRole::Error);
    addRow(Row::explain, "vault_management_explain", AppIcon::InfoOutline, AppColorRole::Success,
           texts.vaultSecurityDetails(), texts.vaultSecurityDetailsSub());
    column()->addWidget(group);
}

QCoro::Task<std::optional<VaultManagementSheet::Row>> VaultManagementSheet::show(QWidget* context, bool locked)
{
    // The builder keeps a guarded pointer, so it never holds a dangling one if `context` is
    // destroyed before it runs.
    QPointer<QWidget> owner(context);
    auto task = AdaptiveModalSheet::show<Row>(
        context, [owner, locked]() -> QWidget* { return new VaultManagementSheet(locked, owner.data()); }, maxWidth);
    co_return co_await std::move(task);
}

QCoro::Task<void> VaultManagementSheet::handleTileTap(QWidget* context, VaultEncryptionOperations* operations,
                                                      ClipboardGuardService& clipboard)
{
    if (!operations)
        co_return;
    // The sheet can stay open for any length of time, and the page may be destroyed meanwhile.
    QPointer<QWidget> owner(context);
    if (!operations->isVaultEncrypted()) {
        // The page redraws from the session's notice when encryption was switched on.
        auto setup = VaultSetupDialog::show(context, operations, clipboard);
        co_await std::move(setup);
        co_return;
    }
    auto sheet = show(context, operations->isVaultLocked());
    const std::optional<Row> row = co_await std::move(sheet);
    // This tests whether a row was chosen, not its value: Row::lock is the first enumerator, 0,
    // and still counts as a choice.
    if (!row || !owner)
        co_return;
    auto run = runRow(owner, operations, *row);
    co_await std::move(run);
}

// Locking happens at once; the other rows complete when their dialog closes. The dialogs' results
// are dropped, so a caller cannot tell from this task whether a reset or a switch-off took place.
QCoro::Task<void> VaultManagementSheet::runRow(QWidget* context, VaultEncryptionOperations* operations, Row row)
{
    switch (row) {
    case Row::lock:
        operations->lockVault();
        break;
    case Row::reset: {
        auto reset = VaultRecoveryDialog::show(context, operations->unlockOperations());
        co_await std::move(reset);
        break;
    }
    case Row::disable: {
        auto disable = VaultDisableDialog::show(context, operations);
        co_await std::move(disable);
        break;
    }
    case Row::explain: {
        auto explain = VaultSecurityExplanationDialog::show(context);
        co_await std::move(explain);
        break;
    }
    }
}
