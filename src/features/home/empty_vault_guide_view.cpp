/*
 * Builds the page for a vault without records, a badge with title and subtitle above three action
 * cards, and runs what the cards start. Each card's click begins a coroutine that works through
 * the operations interface. The two imports end in the callback if records came in; the restore
 * tries the picked file as a rescue copy first and as a backup after that. The view can be
 * destroyed during an await, so the code after one checks a guard or keeps to local values.
 */
#include "features/home/empty_vault_guide_view.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "features/backup/backup_import_flow.h"
#include "features/home/empty_vault_guide_operations.h"
#include "widgets/action_card.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// The style shared by the three cards. It is returned by value, so a caller can change its copy,
// as the first and the third card do, without touching the others.
ActionCard::Look guideLook()
{
    ActionCard::Look look;
    look.fill = AppColorRole::RecordCard;
    look.border = AppColorRole::GuideCardBorder;
    look.radius = 12;
    look.tileRadius = 10;
    look.tileOpacity = 0.14;
    look.descriptionPixelSize = 12.5;
    return look;
}
} // namespace

// `operations` is kept as a bare pointer and used on each click, so it must outlive the view.
EmptyVaultGuideView::EmptyVaultGuideView(EmptyVaultGuideOperations* operations, std::function<void()> onImported,
                                         QWidget* parent)
    : CenteredListView(700, QMargins(24, 14, 24, 14), parent), _operations(operations),
      _onImported(std::move(onImported)), _title(new QLabel), _subtitle(new QLabel)
{
    setObjectName(QStringLiteral("empty_vault_guide"));
    auto* head = new QWidget;
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 24, 0, 18);
    column->setSpacing(12);
    auto* badge = new QLabel;
    badge->setPixmap(AppIcons::badge(AppIcon::ShieldOutline, AppColors::accent(), 68, 36));
    badge->setFixedSize(68, 68);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    _title->setObjectName(QStringLiteral("empty_vault_title"));
    _title->setFont(AppFonts::ui(22, QFont::ExtraBold));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    // Plain text keeps a translation with angle brackets from being taken for rich text.
    _title->setTextFormat(Qt::PlainText);
    _subtitle->setObjectName(QStringLiteral("empty_vault_subtitle"));
    _subtitle->setFont(AppFonts::ui(14));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    _subtitle->setTextFormat(Qt::PlainText);
    // Colours the subtitle through a palette role, so it follows the palette instead of a fixed
    // colour.
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    addItem(head);

    ActionCard::Look highlighted = guideLook();
    highlighted.accentBorder = true;
    auto* google = new ActionCard(AppIcon::QrCode, AppColorRole::Accent, highlighted);
    // The three card names are also the keys by which retranslate() finds the cards; a name
    // changed here has to change there too.
    google->setObjectName(QStringLiteral("empty_guide_google_import"));
    auto* others = new ActionCard(AppIcon::Inbox, AppColorRole::ActionViolet, guideLook());
    others->setObjectName(QStringLiteral("empty_guide_third_party_import"));
    ActionCard::Look backupLook = guideLook();
    // The scheme's third colour: the info blue, its tile the blue's tint at 60 %.
    backupLook.tileFill = AppColorRole::InfoSoft;
    backupLook.tileFillOpacity = 0.6;
    auto* backup = new ActionCard(AppIcon::BackupRestore, AppColorRole::Info, backupLook);
    backup->setObjectName(QStringLiteral("empty_guide_restore_backup"));
    for (ActionCard* card : {google, others, backup}) {
        // The holder's bottom margin of 9 makes the gap below a card; the last card has it as
        // well. The layout makes the holder the card's parent.
        auto* holder = new QWidget;
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 9);
        box->addWidget(card);
        addItem(holder);
    }
    // Nobody awaits the tasks these slots start. Each coroutine runs on by itself after the click
    // returns and has to show its own outcome.
    connect(google, &QAbstractButton::clicked, this, [this] { importFromGoogleAuthenticator(); });
    connect(others, &QAbstractButton::clicked, this, [this] { importFromThirdParty(); });
    connect(backup, &QAbstractButton::clicked, this, [this] { restoreOfflineBackup(); });
    RetranslateHook::install(this);
}

// The cards are not kept as members but looked up by object name, so this may run only once the
// constructor has created and added them.
void EmptyVaultGuideView::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.noRecords());
    _subtitle->setText(texts.noRecordsSub());
    findChild<ActionCard*>(QStringLiteral("empty_guide_google_import"))
        ->setTexts(texts.googleImportCardTitle(), texts.googleImportCardDesc());
    findChild<ActionCard*>(QStringLiteral("empty_guide_third_party_import"))
        ->setTexts(texts.importFromThirdParty(), texts.importFromThirdPartySub());
    findChild<ActionCard*>(QStringLiteral("empty_guide_restore_backup"))
        ->setTexts(texts.restoreFromOfflineBackup(), texts.restoreFromOfflineBackupSub());
}

QCoro::Task<void> EmptyVaultGuideView::importFromGoogleAuthenticator()
{
    // The home screen drops the guide once records exist, so the callback is kept here and
    // runs whether or not the guide is still shown.
    const std::function<void()> onImported = _onImported;
    auto import = _operations->importFromGoogleAuthenticatorQr(this);
    const int imported = co_await std::move(import);
    // A cancelled import answers 0 and skips the callback. From the await on, only locals are
    // used, since the view may already be gone.
    if (imported > 0 && onImported)
        onImported();
}

// Runs the same steps as importFromGoogleAuthenticator(), with the flow for other apps.
QCoro::Task<void> EmptyVaultGuideView::importFromThirdParty()
{
    // The home screen drops the guide once records exist, so the callback is kept here and
    // runs whether or not the guide is still shown.
    const std::function<void()> onImported = _onImported;
    auto import = _operations->importFromThirdPartyApps(this);
    const int imported = co_await std::move(import);
    if (imported > 0 && onImported)
        onImported();
}

// Off the desktop a single platform call does it all. On the desktop the file is picked, tried as
// a rescue copy, checked for a known backup form and then given to the import flow. The order
// matters: a file that restoreFromRescueFile() recognises never reaches the later steps.
QCoro::Task<void> EmptyVaultGuideView::restoreOfflineBackup()
{
    QPointer<EmptyVaultGuideView> self(this);
    if (!PlatformUtils::isDesktop()) {
        // Mobile hosts pick the rescue file through the platform.
        auto restore = _operations->restoreFromSystemBackupFile();
        const bool restored = co_await std::move(restore);
        // The guard has to be tested before the texts are fetched or a toast is shown, as both use
        // the view.
        if (!self)
            co_return;
        const AppLocalizations texts = AppLocalizations::of(this);
        if (restored)
            AppToast::showSuccess(this, texts.selfHealSuccess());
        else
            AppToast::showWarning(this, texts.backupImportCancelledOrInvalid());
        co_return;
    }

    // The desktop host has no picker of its own: the app's file dialog, then the file decides
    // between the rescue copy and this app's encrypted backup.
    std::optional<InspectedBackup> picked;
    try {
        auto pick = _operations->pickBackupFile(this);
        picked = co_await std::move(pick);
    } catch (...) {
        // If the view went away during the pick, there is nowhere to show the error and it is
        // dropped.
        if (self)
            AppToast::showError(
                self, AppLocalizations::of(self).importFailedWithReason(ErrorText::of(std::current_exception())));
        co_return;
    }
    if (!self)
        co_return;
    // None covers both a file dialog that was cancelled and a reading that was left, so one text
    // serves for both.
    if (!picked) {
        AppToast::showWarning(this, AppLocalizations::of(this).backupImportCancelledOrInvalid());
        co_return;
    }
    // The content is copied into the call, so `picked` stays whole for the checks and the import
    // below.
    auto rescue = _operations->restoreFromRescueFile(picked->content);
    const std::optional<bool> restored = co_await std::move(rescue);
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // The answer has three states. True means records were restored; false means the file is a
    // rescue copy but gave no records; none means it is something else, and the code goes on to
    // the backup forms.
    if (restored) {
        if (*restored)
            AppToast::showSuccess(this, texts.selfHealSuccess());
        else
            AppToast::showError(this, texts.offlineBackupRestoredNothing());
        co_return;
    }
    // Either sign is enough to go on. A device-bound file passes even without an encrypted form,
    // and an encrypted form passes without being device-bound; a file with neither, such as a
    // plain note, ends here with the warning.
    if (!picked->isDeviceBound && !BackupRestoreService::hasEncryptedForm(picked->content)) {
        AppToast::showWarning(this, texts.offlineBackupFileNotRecognized());
        co_return;
    }
    // The home screen drops the guide once records exist, so the callback is kept here.
    const std::function<void()> onImported = _onImported;
    // `picked` is moved from here on and must not be read again. The flow gets the same operations
    // object, since the guide's interface extends the backup import's.
    auto import = BackupImportFlow::run(this, std::move(*picked), _operations);
    const int imported = co_await std::move(import);
    // As in the two imports, 0 records leave the callback uncalled, and the view is not touched
    // after the await.
    if (imported > 0 && onImported)
        onImported();
}
