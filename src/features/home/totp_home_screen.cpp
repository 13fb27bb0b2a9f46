#include "features/home/totp_home_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/capture/camera_permission_helper.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/capture/fido_qr_handler.h"
#include "core/services/telemetry/sentry_privacy_filter.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/services/auto_update/update_service.h"
#include "core/models/otp_auth_data.h"
#include "core/utils/error_text.h"
#include "core/utils/folder_utils.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/platform_utils.h"
#include "core/utils/responsive_layout.h"
#include "core/utils/codes/totp_code.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_edit_screen.h"
#include "features/folders/folder_management_dialog.h"
#include "features/growth/growth_nudge_service.h"
#include "features/growth/highlight_review_dialog.h"
#include "features/home/grouped_record_list.h"
#include "features/home/home_operations.h"
#include "features/home/locked_logout_confirm_dialog.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/records/delete_record_dialog.h"
#include "features/migration/migration_operations.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/scanner/passkey_qr_guide_dialog.h"
#include "features/scanner/qr_scanner_screen.h"
#include "features/home/empty_vault_guide_view.h"
#include "features/home/home_quick_action_sheet.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_detail_placeholder.h"
#include "features/records/totp_record_card.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/button_keys.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"
#include "widgets/search_field.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <algorithm>

namespace {
constexpr int fabSize = 56;

// A centred title of a body state.
QLabel* centredTitle(const QString& name, int pixelSize, QFont::Weight weight)
{
    auto* title = new QLabel;
    title->setObjectName(name);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    title->setFont(font);
    return title;
}

// A free coroutine: its arguments live in its own frame, not in a closure that may be gone.
QCoro::Task<void> unarchiveIgnoringFailure(QPointer<HomeOperations> operations, qint64 id)
{
    if (!operations)
        co_return;
    try {
        auto task = operations->unarchiveRecord(id);
        co_await std::move(task);
    } catch (...) {
        // A failed undo is ignored.
    }
}

QCoro::Task<void> refreshIgnoringFailure(QPointer<HomeOperations> operations)
{
    if (!operations)
        co_return;
    try {
        auto task = operations->refreshRecords();
        co_await std::move(task);
    } catch (...) {
        // The sync reports through the session's message.
    }
}
} // namespace

TotpHomeScreen::TotpHomeScreen(HomeOperations* operations, QWidget* parent)
    : QWidget(parent), _operations(operations), _searchBox(new SearchField), _searchField(_searchBox->edit()),
      _lockedBadge(new SurfaceBox(AppColorRole::AccentSoft)), _lockedText(new QLabel),
      _settingsButton(new AppButton(AppButton::Variant::Text)), _offlineBanner(new QWidget), _offlineTitle(new QLabel),
      _offlineText(new QLabel), _loginButton(new AppButton(AppButton::Variant::Primary)),
      _pendingBanner(new AppButton(AppButton::Variant::Outlined)), _folderBar(new QWidget),
      _chipScroll(new QScrollArea), _chipBox(new QWidget), _chips(new QHBoxLayout(_chipBox)),
      _manageButton(new AppButton(AppButton::Variant::Text)), _bodyStack(new QStackedWidget),
      _emptySearchText(new QLabel), _detailPane(new QWidget), _fab(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("totp_home_screen"));
    if (_operations && !_operations->parent())
        _operations->setParent(this);
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    // App bar: the search field or the locked badge, then settings.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 8, 4);
    _searchBox->setObjectName(QStringLiteral("home_search_box"));
    _searchField->setObjectName(QStringLiteral("home_search_field"));
    _searchBox->setKeyCap(PlatformUtils::isDesktop()
                              ? (PlatformUtils::isMacOS() ? QStringLiteral("\u2318F") : QStringLiteral("Ctrl+F"))
                              : QString());
    // A drawn lock rather than an emoji: a desktop without a colour emoji font has no glyph.
    _lockedBadge->setObjectName(QStringLiteral("home_locked_badge"));
    _lockedBadge->setCornerRadius(12);
    auto* badgeRow = new QHBoxLayout(_lockedBadge);
    badgeRow->setContentsMargins(10, 4, 12, 4);
    badgeRow->setSpacing(6);
    badgeRow->addWidget(new AppIconView(AppIcon::Lock, 14, AppColorRole::Accent));
    _lockedText->setObjectName(QStringLiteral("home_locked_badge_text"));
    _lockedText->setFont(AppFonts::ui(13, QFont::DemiBold));
    TextColorBinding::bind(_lockedText, AppColorRole::Accent);
    badgeRow->addWidget(_lockedText);
    _settingsButton->setObjectName(QStringLiteral("btn_home_settings"));
    bar->addWidget(_searchBox, 1);
    bar->addWidget(_lockedBadge);
    bar->addStretch(0);
    bar->addWidget(_settingsButton);
    root->addLayout(bar);

    // Banners.
    _offlineBanner->setObjectName(QStringLiteral("home_offline_banner"));
    auto* offline = new QHBoxLayout(_offlineBanner);
    offline->setContentsMargins(16, 0, 16, 0);
    auto* offlineTexts = new QVBoxLayout;
    QFont bold = _offlineTitle->font();
    bold.setBold(true);
    _offlineTitle->setFont(bold);
    _offlineText->setWordWrap(true);
    offlineTexts->addWidget(_offlineTitle);
    offlineTexts->addWidget(_offlineText);
    offline->addLayout(offlineTexts, 1);
    _loginButton->setObjectName(QStringLiteral("btn_banner_login_sync"));
    offline->addWidget(_loginButton);
    root->addWidget(_offlineBanner);
    _pendingBanner->setObjectName(QStringLiteral("home_pending_sync_banner"));
    auto* pendingRow = new QHBoxLayout;
    pendingRow->setContentsMargins(16, 0, 16, 0);
    pendingRow->addWidget(_pendingBanner);
    pendingRow->addStretch(1);
    root->addLayout(pendingRow);

    // Folder bar.
    _folderBar->setObjectName(QStringLiteral("folder_filter_bar"));
    _folderBar->setFixedHeight(38);
    auto* folderRow = new QHBoxLayout(_folderBar);
    folderRow->setContentsMargins(16, 0, 16, 0);
    _chipScroll->setWidget(_chipBox);
    _chipScroll->setWidgetResizable(true);
    _chipScroll->setFrameShape(QFrame::NoFrame);
    _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(8);
    _manageButton->setObjectName(QStringLiteral("more_folders_floating_button"));
    folderRow->addWidget(_chipScroll, 1);
    folderRow->addWidget(_manageButton);
    root->addWidget(_folderBar);

    // Body states.
    _lockedView = buildLockedView();
    _emptyVaultView = buildEmptyVaultView();
    _emptySearchView = buildEmptySearchView();
    _recordsView = new QWidget;
    _recordsView->setObjectName(QStringLiteral("home_records_layout"));
    auto* panes = new QHBoxLayout(_recordsView);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(16);
    _list = new GroupedRecordList([this](const TotpRecord& record) { return buildCard(record); });
    _list->setLetterOf([this](const TotpRecord& record) { return _filter.letterOf(record); });
    _list->setItemUpdater([](QWidget* item, const TotpRecord& record) {
        if (auto* card = qobject_cast<TotpRecordCard*>(item))
            card->setRecord(record);
    });
    panes->addWidget(_list, 1);
    _detailPane->setObjectName(QStringLiteral("home_detail_pane"));
    new QVBoxLayout(_detailPane);
    panes->addWidget(_detailPane, 1);
    for (QWidget* view : {_lockedView, _emptyVaultView, _recordsView, _emptySearchView})
        _bodyStack->addWidget(view);
    root->addWidget(_bodyStack, 1);

    _fab->setObjectName(QStringLiteral("fab_quick_actions"));
    _fab->setParent(this);
    _fab->setCornerRadius(fabSize / 2.0);
    _fab->setFixedSize(fabSize, fabSize);
    _fab->raise();

    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        applySearch();
    });
    connect(_settingsButton, &QPushButton::clicked, this, &TotpHomeScreen::openSettings);
    connect(_loginButton, &QPushButton::clicked, this, [this] {
        if (AppNavigator* navigator = AppNavigator::of(this); navigator && _pages.signIn)
            navigator->push(_pages.signIn());
    });
    connect(_pendingBanner, &QPushButton::clicked, this, &TotpHomeScreen::retryPendingSync);
    connect(_manageButton, &QPushButton::clicked, this, &TotpHomeScreen::showAllFoldersManageDialog);
    connect(_fab, &QPushButton::clicked, this, [this] {
        if (_operations && _operations->isVaultLocked())
            unlockVault(false);
        else
            showQuickActions();
    });
    connect(_list, &GroupedRecordList::pulledPastTop, this, &TotpHomeScreen::refreshRecords);

    // Set-up: no selection, listen to the session, start the clock, then the first frame's work.
    _selectedRecordId.reset();
    if (_operations)
        connect(_operations, &HomeOperations::changed, this, &TotpHomeScreen::onControllerChanged);
    clockTicker()->start();
    setUpShortcuts();
    // Return on a focused button of the page (a card's menu, the detail's buttons) presses it.
    ButtonKeys::install(this);
    // The shortcuts listen only while the focus is inside the screen. A focused control that
    // goes away (the detail placeholder replaced by the panel) drops the focus to nowhere or
    // out of the screen; the screen takes it back once the change has settled.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || (now != this && !isAncestorOf(now)))
            QTimer::singleShot(0, this, &TotpHomeScreen::keepFocusInside);
    });
    RetranslateHook::install(this);
    QTimer::singleShot(0, this, &TotpHomeScreen::afterFirstFrame);
}

TotpHomeScreen::~TotpHomeScreen()
{
    // First: a hotkey press must not reach a screen on its way out.
    DesktopAutofillService::instance().detachHotkeyListener(this);
    if (_operations)
        disconnect(_operations, nullptr, this, nullptr);
    if (_clockTicker)
        _clockTicker->dispose();
}

TotpClockTicker* TotpHomeScreen::clockTicker()
{
    if (!_clockTicker)
        _clockTicker = new TotpClockTicker(this);
    return _clockTicker;
}

void TotpHomeScreen::afterFirstFrame()
{
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    if (!_operations)
        return;
    QPointer<TotpHomeScreen> self(this);
    offerRescueBackup();
    checkSyncMessage();
    // The updater and the review-prompt store guard themselves against a second start.
    UpdateService::instance().init(_operations->apiClient());
    [](QPointer<TotpHomeScreen> screen) -> QCoro::Task<void> {
        try {
            auto load = GrowthNudgeService::instance().ensureLoaded();
            co_await std::move(load);
        } catch (...) {
            // A failed read asks again at the next occasion.
        }
        if (screen)
            screen->redraw();
    }(self);
    if (PlatformUtils::isDesktop()) {
        DesktopAutofillService::instance().attachHotkeyListener(
            [self]() -> QCoro::Task<void> {
                if (!self)
                    co_return;
                auto open = self->openQuickFill(true);
                co_await std::move(open);
            },
            this);
        DesktopAutofillService::instance().syncNativeHotkeyPreference();
    }
}

QCoro::Task<void> TotpHomeScreen::_maybeShowHighlightReview()
{
    if (!_operations || _reviewPromptOpen)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    const int count = int(_operations->activeRecords().size());
    bool due = false;
    try {
        auto ask = GrowthNudgeService::instance().shouldShowHighlightReview(count);
        due = co_await std::move(ask);
    } catch (...) {
        co_return;
    }
    if (!self || !due || !_operations)
        co_return;
    _reviewPromptOpen = true;
    auto prompt = HighlightReviewDialog::show(this, _operations->feedbackOperations(), count);
    co_await std::move(prompt);
    if (self)
        _reviewPromptOpen = false;
}

void TotpHomeScreen::onControllerChanged()
{
    checkSyncMessage();
    checkVaultLockPrompt();
    redraw();
}

void TotpHomeScreen::checkSyncMessage()
{
    if (!_operations)
        return;
    const std::optional<QString> message = _operations->takeSyncMessage();
    if (!message)
        return;
    QPointer<TotpHomeScreen> self(this);
    QTimer::singleShot(0, this, [self, text = *message] {
        if (self)
            AppToast::showInfo(self, text);
    });
}

void TotpHomeScreen::checkVaultLockPrompt()
{
    const bool locked = _operations && _operations->isVaultLocked();
    if (locked && !_vaultLockPromptShown) {
        _vaultLockPromptShown = true;
        QPointer<TotpHomeScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_operations && self->_operations->isVaultLocked())
                self->unlockVault(false);
        });
    } else if (!locked) {
        _vaultLockPromptShown = false;
    }
}

QCoro::Task<void> TotpHomeScreen::unlockVault(bool recoveryMode)
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto task = _operations->unlockVault(this, recoveryMode);
    const bool unlocked = co_await std::move(task);
    if (self && unlocked)
        redraw();
}

QCoro::Task<bool> TotpHomeScreen::passVaultLock()
{
    if (!_operations)
        co_return false;
    if (!_operations->isVaultLocked())
        co_return true;
    auto unlock = unlockVault(false);
    co_await std::move(unlock);
    co_return false;
}

QCoro::Task<void> TotpHomeScreen::_showMigrationSheet()
{
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    MigrationOperations* migration = _operations->migrationOperations();
    if (!migration)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto sheet = ThirdPartyMigrationSheet::show(this, migration);
    const int imported = co_await std::move(sheet);
    if (!self || imported <= 0)
        co_return;
    redraw();
    auto review = _maybeShowHighlightReview();
    co_await std::move(review);
}

QCoro::Task<void> TotpHomeScreen::offerRescueBackup()
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto check = _operations->checkRescueBackup([self] { return !self.isNull(); });
    const bool offer = co_await std::move(check);
    if (!self || !offer)
        co_return;
    RescuePromptOperations* operations = _operations->rescuePromptOperations();
    if (!operations)
        co_return;
    auto prompt = RescueBackupPromptDialog::show(this, operations);
    co_await std::move(prompt);
}

bool TotpHomeScreen::isTwoPane() const
{
    return ResponsiveLayout::isTwoPane(window() ? QSizeF(window()->size()) : QSizeF(size()));
}

int TotpHomeScreen::computeMasterWidth(const QSizeF& window)
{
    const double w = window.width();
    if (ResponsiveLayout::isCompactHeight(window))
        return int(std::clamp(0.38 * w, 280.0, 360.0));
    return int(std::clamp(0.35 * w, 340.0, 420.0));
}

void TotpHomeScreen::setSelectedRecordId(std::optional<qint64> id)
{
    if (_selectedRecordId == id)
        return;
    _selectedRecordId = id;
    redraw();
}

void TotpHomeScreen::setSelectedFolder(std::optional<QString> folder)
{
    if (_selectedFolder == folder)
        return;
    _selectedFolder = std::move(folder);
    redraw();
}

std::optional<TotpRecord> TotpHomeScreen::activeRecordById(qint64 id) const
{
    for (const TotpRecord& record : _filter.ordered()) {
        if (record.id() == id)
            return record;
    }
    return std::nullopt;
}

QString TotpHomeScreen::failureText(const QString& fallback) const
{
    const std::optional<QString> error = _operations ? _operations->errorMessage() : std::nullopt;
    return error && !error->isEmpty() ? *error : fallback;
}

// ---- Drawing ----

void TotpHomeScreen::redraw()
{
    const bool locked = _operations && _operations->isVaultLocked();
    _filter.setRecords(_operations && !locked ? _operations->activeRecords() : QList<TotpRecord>());
    // A folder no active record has any more would leave the user on an empty result with
    // no chip to leave it by: back to All, except while a rename moves the filter there.
    if (_selectedFolder && *_selectedFolder != HomeRecordFilter::unclassifiedFolder
        && !_filter.folderCounts().contains(*_selectedFolder) && !_renameTargets.contains(*_selectedFolder))
        _selectedFolder.reset();
    if (_selectedFolder && *_selectedFolder == HomeRecordFilter::unclassifiedFolder && _filter.unclassifiedCount() == 0)
        _selectedFolder.reset();
    _visible = _filter.visible(_selectedFolder, _searchQuery);

    _body = bodyFor(locked);

    updateAppBar();
    updateBanners();
    rebuildFolderBar();
    updateBody();
    placeFloatingButton();
    emit redrawn();
}

void TotpHomeScreen::applySearch()
{
    // A keystroke changes the visible list and nothing else: the records keep their order,
    // and the app bar, the banners and the folder bar do not depend on the query.
    const bool locked = _operations && _operations->isVaultLocked();
    if (locked || _body == Body::Locked || _filter.setRecords(_operations ? _operations->activeRecords() : QList<TotpRecord>())) {
        redraw();
        return;
    }
    _visible = _filter.visible(_selectedFolder, _searchQuery);
    _body = bodyFor(locked);
    updateBody();
    emit redrawn();
}

TotpHomeScreen::Body TotpHomeScreen::bodyFor(bool locked) const
{
    if (locked)
        return Body::Locked;
    if (_filter.ordered().isEmpty())
        return Body::EmptyVault;
    if (!_visible.isEmpty() || (_searchQuery.isEmpty() && !_selectedFolder))
        return Body::Records;
    return Body::EmptySearch;
}

void TotpHomeScreen::updateAppBar()
{
    const bool locked = _body == Body::Locked;
    _searchBox->setVisible(!locked);
    _lockedBadge->setVisible(locked);
    const int n = int(_filter.ordered().size());
    _searchField->setPlaceholderText(_filter.hasFolders() || n == 0
                                         ? AppLocalizations::of(this).homeSearchHint()
                                         : AppLocalizations::of(this).homeSearchCountHint(n));
    if (isTwoPane() && window())
        _searchBox->setMaximumWidth(computeMasterWidth(QSizeF(window()->size())));
    else
        _searchBox->setMaximumWidth(QWIDGETSIZE_MAX);
    _fab->setEnabled(!(_operations && _operations->isBusy()));
    const AppLocalizations texts = AppLocalizations::of(this);
    _fab->setToolTip(locked ? texts.unlockVault() : texts.quickActions());
    _fab->setAccessibleName(locked ? texts.unlockVault() : texts.quickActions());
    _fab->setAppIcon(locked ? std::optional<AppIcon>(AppIcon::LockOpen) : std::nullopt);
    _fab->setLabel(locked ? QString() : QStringLiteral("+"));
}

void TotpHomeScreen::updateBanners()
{
    const bool signedIn = _operations && _operations->isSignedIn();
    _offlineBanner->setVisible(!signedIn);
    const int pending = _operations ? _operations->pendingSyncCount() : 0;
    const bool showPending = signedIn && (pending > 0 || (_operations && _operations->isOffline()));
    _pendingBanner->setVisible(showPending);
    if (showPending) {
        // By the session's language, not the page's.
        const AppLocalizations texts = AppLocalizations::inSessionLanguage(_operations->isZh());
        _pendingBanner->setLabel(pending > 0 ? texts.pendingChangesRetry(pending) : texts.offlineAutoSyncRetry());
        _pendingBanner->setEnabled(!_operations->isSyncing());
    }
}

void TotpHomeScreen::rebuildFolderBar()
{
    const bool show = _body != Body::Locked && _filter.hasFolders();
    _folderBar->setVisible(show);
    while (QLayoutItem* item = _chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!show)
        return;
    const AppLocalizations texts = AppLocalizations::of(this);
    const auto addChip = [this](const QString& key, const QString& label, int count, bool selected,
                                std::function<void()> tap) {
        auto* chip = new AppButton(selected ? AppButton::Variant::Primary : AppButton::Variant::Outlined);
        chip->setObjectName(key);
        chip->setLabel(label + QStringLiteral("  ") + QString::number(count));
        chip->setPadding(12, 4);
        chip->setCornerRadius(15);
        chip->setCheckable(true);
        chip->setChecked(selected);
        connect(chip, &QPushButton::clicked, this, std::move(tap));
        _chips->addWidget(chip);
    };
    addChip(QStringLiteral("folder_chip_all"), texts.all(), int(_filter.ordered().size()), !_selectedFolder,
            [this] { tapAllChip(); });
    for (const QString& folder : FolderUtils::sortFolders(_filter.folderCounts().keys())) {
        addChip(QStringLiteral("folder_chip_") + folder, folder, _filter.folderCounts().value(folder),
                _selectedFolder == folder, [this, folder] { tapFolderChip(folder); });
    }
    if (_filter.unclassifiedCount() > 0) {
        addChip(QStringLiteral("folder_chip_unclassified"), texts.unclassified(), _filter.unclassifiedCount(),
                _selectedFolder == HomeRecordFilter::unclassifiedFolder, [this] { tapUnclassifiedChip(); });
    }
    _chips->addStretch(1);
    _manageButton->setLabel(texts.manageFolders());
    _manageButton->setToolTip(texts.allFolders() + QStringLiteral(" (") + QString::number(_filter.folderCounts().size())
                              + QStringLiteral(")"));
}

void TotpHomeScreen::tapAllChip()
{
    if (_selectedFolder)
        setSelectedFolder(std::nullopt);
}

void TotpHomeScreen::tapFolderChip(const QString& folder)
{
    setSelectedFolder(_selectedFolder == folder ? std::nullopt : std::optional<QString>(folder));
}

void TotpHomeScreen::tapUnclassifiedChip()
{
    setSelectedFolder(_selectedFolder == HomeRecordFilter::unclassifiedFolder
                          ? std::nullopt
                          : std::optional<QString>(HomeRecordFilter::unclassifiedFolder));
}

void TotpHomeScreen::updateBody()
{
    switch (_body) {
    case Body::Locked:
        _bodyStack->setCurrentWidget(_lockedView);
        return;
    case Body::EmptyVault:
        _bodyStack->setCurrentWidget(_emptyVaultView);
        return;
    case Body::EmptySearch:
        _emptySearchText->setText(AppLocalizations::of(this).noMatchingCredentialsQuery(_searchQuery));
        _bodyStack->setCurrentWidget(_emptySearchView);
        return;
    case Body::Records:
        break;
    }
    _bodyStack->setCurrentWidget(_recordsView);
    const bool twoPane = isTwoPane();
    const QSizeF windowSize = window() ? QSizeF(window()->size()) : QSizeF(size());
    const int margin = int(ResponsiveLayout::getHorizontalPadding(windowSize));
    if (twoPane) {
        _recordsView->layout()->setContentsMargins(margin, 8, margin, 8);
        _list->setFixedWidth(computeMasterWidth(windowSize));
        _list->setContentPadding(QMargins(0, 0, 0, 96));
        _list->setHeaderPadding(QMargins(6, 6, 0, 6));
        _list->setIndexBarGutter(26);
    } else {
        _recordsView->layout()->setContentsMargins(0, 0, 0, 0);
        _list->setMinimumWidth(0);
        _list->setMaximumWidth(QWIDGETSIZE_MAX);
        const int side = std::max(margin, (width() - 700) / 2);
        _list->setContentPadding(QMargins(side, 2, side, 96));
        _list->setHeaderPadding(QMargins(22, 10, 16, 2));
        _list->setIndexBarGutter(0);
    }
    _detailPane->setVisible(twoPane);
    // A card is built for one or two panes; a change of layout builds the cards again.
    if (twoPane != _cardsForTwoPanes) {
        _cardsForTwoPanes = twoPane;
        _list->dropItems();
    }
    _list->setRecords(_visible);
    // Cards follow the selection: expanded in one pane, marked as selected in two (where the
    // detail pane shows the record).
    for (const TotpRecord& record : std::as_const(_visible)) {
        if (auto* card = qobject_cast<TotpRecordCard*>(_list->itemFor(record.id())))
            card->setExpanded(record.id() == _selectedRecordId);
    }
    updateDetailPane();
}

void TotpHomeScreen::updateDetailPane()
{
    if (!isTwoPane())
        return;
    std::optional<TotpRecord> selected;
    if (_selectedRecordId) {
        for (const TotpRecord& record : std::as_const(_visible)) {
            if (record.id() == *_selectedRecordId)
                selected = record;
        }
    }
    const std::optional<qint64> wanted = selected ? std::optional<qint64>(selected->id()) : std::nullopt;
    if (_detail && _detailRecordId == wanted) {
        if (auto* panel = qobject_cast<TotpDetailPanel*>(_detail.data()); panel && selected)
            panel->setRecord(*selected);
        return;
    }
    delete _detail;
    _detailRecordId = wanted;
    if (selected)
        _detail = new TotpDetailPanel(*selected, clockTicker(), callbacksFor(selected->id()));
    else
        _detail = new TotpDetailPlaceholder;
    auto* layout = static_cast<QVBoxLayout*>(_detailPane->layout());
    layout->addWidget(_detail);
}

QWidget* TotpHomeScreen::buildCard(const TotpRecord& record)
{
    const qint64 id = record.id();
    return new TotpRecordCard(record, clockTicker(), callbacksFor(id),
                              {.isExpanded = id == _selectedRecordId, .masterDetail = _cardsForTwoPanes},
                              [this, id] { toggleSelection(id); });
}

RecordCallbacks TotpHomeScreen::callbacksFor(qint64 id)
{
    // Each action finds the record as it is at the moment of the tap.
    const auto with = [this, id](QCoro::Task<void> (TotpHomeScreen::*operation)(TotpRecord)) {
        return [this, id, operation] {
            if (std::optional<TotpRecord> record = activeRecordById(id))
                (this->*operation)(*record);
        };
    };
    return {.onEdit = with(&TotpHomeScreen::editRecord),
            .onDelete = with(&TotpHomeScreen::deleteRecord),
            .onArchive = with(&TotpHomeScreen::archiveRecord),
            .onToggleFavorite = with(&TotpHomeScreen::toggleFavoriteRecord)};
}

void TotpHomeScreen::toggleSelection(qint64 id)
{
    setSelectedRecordId(_selectedRecordId == id ? std::nullopt : std::optional<qint64>(id));
}

void TotpHomeScreen::placeFloatingButton()
{
    _fab->move(width() - fabSize - 24, height() - fabSize - 24);
    _fab->raise();
}

void TotpHomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redraw();
}

void TotpHomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen is the focus holder, so its shortcuts work at once.
    if (QWidget* focused = QApplication::focusWidget(); !focused || !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    redraw();
}

void TotpHomeScreen::keepFocusInside()
{
    if (!isVisible() || !window()->isActiveWindow())
        return;
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused) || focused->window() != window()))
        return;
    // A dialog, sheet or the lock above the screen holds the keys.
    if (focused && OverlayLayer::of(focused))
        return;
    for (OverlayHost* host : {OverlayHost::of(this), OverlayHost::rootOf(this)}) {
        if (host && host->hasLayers())
            return;
    }
    setFocus(Qt::OtherFocusReason);
}

QWidget* TotpHomeScreen::buildLockedView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_locked_view"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 32, 24, 32);
    column->addStretch(1);
    QLabel* title = centredTitle(QStringLiteral("home_locked_title"), 22, QFont::ExtraBold);
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("home_locked_e2ee"));
    badge->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel;
    subtitle->setObjectName(QStringLiteral("home_locked_subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    auto* unlock = new AppButton(AppButton::Variant::Primary);
    unlock->setObjectName(QStringLiteral("btn_locked_unlock"));
    unlock->setAppIcon(AppIcon::LockOpen);
    auto* recovery = new AppButton(AppButton::Variant::Link);
    recovery->setObjectName(QStringLiteral("btn_locked_recovery_key"));
    recovery->setAppIcon(AppIcon::Key);
    auto* logout = new AppButton(AppButton::Variant::Text);
    logout->setObjectName(QStringLiteral("btn_locked_logout"));
    for (QWidget* w : std::initializer_list<QWidget*>{badge, title, subtitle, unlock, recovery, logout})
        column->addWidget(w);
    column->addStretch(1);
    view->setMaximumWidth(460);
    connect(unlock, &QPushButton::clicked, this, [this] { unlockVault(false); });
    connect(recovery, &QPushButton::clicked, this, [this] { unlockVault(true); });
    connect(logout, &QPushButton::clicked, this, &TotpHomeScreen::confirmLogoutFromLockedView);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->addStretch(1);
    centre->addWidget(view, 4);
    centre->addStretch(1);
    holder->setObjectName(QStringLiteral("home_locked_holder"));
    return holder;
}

QWidget* TotpHomeScreen::buildEmptyVaultView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_empty_vault_view"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    // Imported records arrive through the session's change signal; the screen may be gone by
    // the time an import ends.
    QPointer<TotpHomeScreen> self(this);
    column->addWidget(new EmptyVaultGuideView(&_operations->guideOperations(), [self] {
        if (self)
            self->redraw();
    }));
    return view;
}

QWidget* TotpHomeScreen::buildEmptySearchView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_empty_search_view"));
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    QLabel* title = centredTitle(QStringLiteral("home_empty_search_title"), 17, QFont::Bold);
    _emptySearchText->setObjectName(QStringLiteral("home_empty_search_query"));
    _emptySearchText->setAlignment(Qt::AlignCenter);
    _emptySearchText->setWordWrap(true);
    _emptySearchText->setTextFormat(Qt::PlainText);
    auto* clear = new AppButton(AppButton::Variant::Outlined);
    clear->setObjectName(QStringLiteral("btn_clear_search"));
    column->addWidget(title);
    column->addWidget(_emptySearchText);
    column->addWidget(clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(clear, &QPushButton::clicked, this, [this] {
        _searchField->clear();
        _searchQuery.clear();
        redraw();
        _searchField->setFocus();
    });
    return view;
}

void TotpHomeScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _settingsButton->setLabel(texts.settings());
    _searchBox->setCloseToolTip(texts.closeSearch());
    _settingsButton->setToolTip(texts.settings());
    _lockedText->setText(texts.homeLockedBadge());
    _offlineTitle->setText(texts.offlineVault());
    _offlineText->setText(texts.offlineBannerDesc());
    _loginButton->setLabel(texts.loginOrSync());
    if (auto* title = _lockedView->findChild<QLabel*>(QStringLiteral("home_locked_title")))
        title->setText(texts.vaultLockedTitle());
    if (auto* badge = _lockedView->findChild<QLabel*>(QStringLiteral("home_locked_e2ee")))
        badge->setText(texts.zeroKnowledgeProtected());
    if (auto* subtitle = _lockedView->findChild<QLabel*>(QStringLiteral("home_locked_subtitle")))
        subtitle->setText(texts.vaultLockedSubtitle());
    if (auto* unlock = _lockedView->findChild<AppButton*>(QStringLiteral("btn_locked_unlock")))
        unlock->setLabel(texts.unlockVault());
    if (auto* recovery = _lockedView->findChild<AppButton*>(QStringLiteral("btn_locked_recovery_key")))
        recovery->setLabel(texts.useRecoveryKey());
    if (auto* logout = _lockedView->findChild<AppButton*>(QStringLiteral("btn_locked_logout")))
        logout->setLabel(texts.logoutAccount());
    if (auto* title = _emptySearchView->findChild<QLabel*>(QStringLiteral("home_empty_search_title")))
        title->setText(texts.noMatchingCredentials());
    if (auto* clear = _emptySearchView->findChild<AppButton*>(QStringLiteral("btn_clear_search")))
        clear->setLabel(texts.clearSearch());
    delete _detail;
    _detailRecordId.reset();
    redraw();
}

// ---- Keyboard ----

void TotpHomeScreen::addShortcut(const QKeySequence& ctrlKeys, const QKeySequence& metaKeys,
                                 std::function<void()> action)
{
    // A sequence matches only its exact modifiers, so Ctrl+Shift+C never fires Ctrl+C and
    // Ctrl+Alt+C fires nothing. The context keeps the table silent under other pages.
    for (const QKeySequence& keys : {ctrlKeys, metaKeys}) {
        if (keys.isEmpty())
            continue;
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, action);
    }
}

void TotpHomeScreen::setUpShortcuts()
{
    const auto twin = [this](Qt::KeyboardModifiers extra, Qt::Key key, std::function<void()> action) {
        addShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key)),
                    QKeySequence(QKeyCombination(Qt::MetaModifier | extra, key)), std::move(action));
    };
    twin(Qt::NoModifier, Qt::Key_F, [this] { openSearch(); });
    twin(Qt::NoModifier, Qt::Key_N, [this] {
        if (_operations && !_operations->isBusy())
            showQuickActions();
    });
    twin(Qt::NoModifier, Qt::Key_Comma, [this] { openSettings(); });
    twin(Qt::NoModifier, Qt::Key_R, [this] { refreshRecords(); });
    twin(Qt::NoModifier, Qt::Key_C, [this] { copyFocusedTotpCode(); });
    twin(Qt::ShiftModifier, Qt::Key_C, [this] { copyFocusedPassword(); });
    twin(Qt::NoModifier, Qt::Key_I, [this] { _showMigrationSheet(); });
    twin(Qt::ShiftModifier, Qt::Key_L, [this] { openQuickFill(false); });
    // The arrows read the list on screen at the moment of the press.
    addShortcut(QKeySequence(Qt::Key_Down), {}, [this] { selectNextRecord(_visible); });
    addShortcut(QKeySequence(Qt::Key_Up), {}, [this] { selectPreviousRecord(_visible); });
    addShortcut(QKeySequence(Qt::Key_Escape), {}, [this] { handleEscape(); });
}

void TotpHomeScreen::selectNextRecord(const QList<TotpRecord>& list)
{
    if (list.isEmpty())
        return;
    qsizetype next = 0;
    if (_selectedRecordId) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [this](const TotpRecord& r) { return r.id() == *_selectedRecordId; });
        if (at != list.end() && at + 1 != list.end())
            next = (at - list.begin()) + 1;
    }
    setSelectedRecordId(list.at(next).id());
    _list->ensureRecordVisible(list.at(next).id());
}

void TotpHomeScreen::selectPreviousRecord(const QList<TotpRecord>& list)
{
    if (list.isEmpty())
        return;
    qsizetype previous = list.size() - 1;
    if (_selectedRecordId) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [this](const TotpRecord& r) { return r.id() == *_selectedRecordId; });
        if (at != list.end() && at != list.begin())
            previous = (at - list.begin()) - 1;
    }
    setSelectedRecordId(list.at(previous).id());
    _list->ensureRecordVisible(list.at(previous).id());
}

void TotpHomeScreen::handleEscape()
{
    if (_searchField->hasFocus() || !_searchQuery.isEmpty())
        closeSearch();
    else if (_selectedRecordId)
        setSelectedRecordId(std::nullopt);
}

QCoro::Task<void> TotpHomeScreen::openQuickFill(bool fromHotkey)
{
    QuickFillOperations* operations = _operations ? _operations->quickFillOperations() : nullptr;
    if (!operations)
        co_return;
    auto show = DesktopQuickFillDialog::show(this, operations,
                                             fromHotkey ? DesktopQuickFillDialog::Origin::hotkey
                                                        : DesktopQuickFillDialog::Origin::inApp);
    co_await std::move(show);
}

// ---- Search and folders ----

void TotpHomeScreen::openSearch()
{
    _searchField->setFocus();
    QTimer::singleShot(0, this, [self = QPointer<TotpHomeScreen>(this)] {
        if (!self)
            return;
        self->_searchField->setFocus();
        if (!self->_searchField->text().isEmpty())
            self->_searchField->selectAll();
    });
}

void TotpHomeScreen::closeSearch()
{
    _searchField->clear();
    _searchField->clearFocus();
    // Back to the screen's focus holder: with the focus nowhere, no shortcut would act.
    setFocus(Qt::OtherFocusReason);
    _searchQuery.clear();
    redraw();
}

QStringList TotpHomeScreen::existingFolders() const
{
    return HomeRecordFilter::folderNames(_operations ? _operations->allRecords() : QList<TotpRecord>());
}

QCoro::Task<void> TotpHomeScreen::showAllFoldersManageDialog()
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    const QHash<QString, int> counts = HomeRecordFilter::countFolders(_operations->allRecords());
    auto task = FolderManagementDialog::show(
        this, counts,
        [self](QString oldName, QString newName) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto rename = self->renameFolderAction(std::move(oldName), std::move(newName));
            co_return co_await std::move(rename);
        },
        _selectedFolder);
    const std::optional<QString> chosen = co_await std::move(task);
    if (!self)
        co_return;
    if (chosen)
        _selectedFolder = *chosen;
    redraw();
}

QCoro::Task<bool> TotpHomeScreen::renameFolderAction(QString oldName, QString newName)
{
    QPointer<TotpHomeScreen> self(this);
    const std::optional<QString> remembered = _selectedFolder;
    _renameTargets.append(newName);
    if (_selectedFolder == oldName) {
        _selectedFolder = newName;
        redraw();
    }
    bool ok = true;
    QString error;
    try {
        if (!_operations)
            throw std::runtime_error("session closed");
        auto task = _operations->renameFolder(oldName, newName);
        co_await std::move(task);
    } catch (...) {
        ok = false;
        error = ErrorText::of(std::current_exception());
    }
    if (!self)
        co_return ok;
    _renameTargets.removeOne(newName);
    if (ok) {
        AppToast::showSuccess(this, AppLocalizations::of(this).folderRenamedSuccess());
    } else {
        if (_selectedFolder == newName)
            _selectedFolder = remembered;
        AppToast::showError(this, error);
    }
    redraw();
    co_return ok;
}

// ---- Record operations ----

void TotpHomeScreen::addTopBanner(QWidget* banner)
{
    // Right under the app bar, above the offline and sync banners.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, banner);
}

QCoro::Task<void> TotpHomeScreen::createRecord()
{
    auto task = editAndPersist(std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::editRecord(TotpRecord record)
{
    auto task = editAndPersist(std::move(record));
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::editAndPersist(std::optional<TotpRecord> initial)
{
    QPointer<TotpHomeScreen> self(this);
    if (_operations && _operations->isVaultLocked()) {
        auto unlock = _operations->unlockVault(this, false);
        const bool unlocked = co_await std::move(unlock);
        if (!self || !unlocked)
            co_return;
    }
    auto edit = TotpEditScreen::show(this, existingFolders(), std::move(initial));
    const std::optional<TotpRecord> record = co_await std::move(edit);
    if (!self || !record)
        co_return;
    auto persist = persistRecord(*record);
    co_await std::move(persist);
}

QCoro::Task<void> TotpHomeScreen::persistRecord(TotpRecord record)
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    bool failed = false;
    try {
        auto task = _operations->saveRecord(record);
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    if (failed) {
        AppToast::showError(this, failureText(texts.failure()));
        co_return;
    }
    AppToast::show(this, texts.savedNotice(record.displayTitle()), {.icon = AppIcon::CheckCircle});
    // Not awaited: the save is done; the prompt lives on its own.
    _maybeShowHighlightReview();
}

QCoro::Task<void> TotpHomeScreen::deleteRecord(TotpRecord record)
{
    QPointer<TotpHomeScreen> self(this);
    auto ask = DeleteRecordDialog::show(this, record, DeleteRecordDialog::Kind::Home);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed || !_operations)
        co_return;
    if (_selectedRecordId == record.id()) {
        _selectedRecordId.reset();
        redraw();
    }
    bool failed = false;
    try {
        auto task = _operations->deleteRecord(record.id());
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    if (failed)
        AppToast::showError(this, failureText(texts.deleteFailed()));
    else
        AppToast::show(this, texts.deletedNotice(record.displayTitle()));
}

QCoro::Task<void> TotpHomeScreen::archiveRecord(TotpRecord record)
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    QPointer<HomeOperations> operations(_operations);
    if (_selectedRecordId == record.id()) {
        _selectedRecordId.reset();
        redraw();
    }
    // Undo waits for the archive to be stored, so a slow archive can never land after the
    // undo and leave the record archived.
    struct Pending
    {
        bool archiving = true;
        bool undoRequested = false;
    };
    auto pending = std::make_shared<Pending>();
    const qint64 id = record.id();
    const AppLocalizations texts = AppLocalizations::of(this);
    AppToast::showSuccess(this, texts.archivedNotice(record.displayTitle()),
                          {.actionLabel = texts.undo(), .onAction = [pending, operations, id] {
                               if (pending->archiving)
                                   pending->undoRequested = true;
                               else
                                   unarchiveIgnoringFailure(operations, id);
                           }});
    bool failed = false;
    try {
        auto task = _operations->archiveRecord(id);
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    pending->archiving = false;
    if (pending->undoRequested)
        unarchiveIgnoringFailure(operations, id);
    if (failed && self)
        AppToast::showError(this, failureText(texts.failure()));
}

QCoro::Task<void> TotpHomeScreen::toggleFavoriteRecord(TotpRecord record)
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    const AppLocalizations texts = AppLocalizations::of(this);
    AppToast::showSuccess(this, record.isFavorite() ? texts.unpinnedSuccess() : texts.pinnedSuccess());
    bool failed = false;
    try {
        auto task = _operations->toggleFavoriteRecord(record.id());
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (failed && self)
        AppToast::showError(this, failureText(texts.failure()));
}

QCoro::Task<void> TotpHomeScreen::copyFocusedTotpCode()
{
    const std::optional<TotpRecord> record = _selectedRecordId ? activeRecordById(*_selectedRecordId) : std::nullopt;
    if (!record || !record->hasTotp())
        co_return;
    // The code of the ticker's moment, the one on screen.
    const QString code = generateTotpCode(*record, clockTicker()->value());
    auto task = copySecret(code, AppLocalizations::of(this).codeCopied(record->displayTitle()), AppIcon::CheckCircle);
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::copyFocusedPassword()
{
    const std::optional<TotpRecord> record = _selectedRecordId ? activeRecordById(*_selectedRecordId) : std::nullopt;
    if (!record || !record->password() || record->password()->isEmpty())
        co_return;
    const QString title = record->displayTitle();
    auto task = copySecret(*record->password(), AppLocalizations::of(this).copiedRecordPassword(title), AppIcon::Key);
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::copySecret(QString secret, QString notice, AppIcon icon)
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto copy = _operations->copySensitive(std::move(secret));
    const bool landed = co_await std::move(copy);
    // No toast for a copy that did not reach the clipboard.
    if (self && landed)
        AppToast::show(this, notice, {.icon = icon});
}

void TotpHomeScreen::refreshRecords()
{
    if (!_operations || _operations->isBusy())
        return;
    refreshIgnoringFailure(_operations);
    checkSyncMessage();
}

QCoro::Task<void> TotpHomeScreen::retryPendingSync()
{
    if (!_operations || _operations->isSyncing())
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto task = refreshIgnoringFailure(_operations);
    co_await std::move(task);
    if (self)
        checkSyncMessage();
}

void TotpHomeScreen::openSettings()
{
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && _pages.settings)
        navigator->push(_pages.settings());
}

QCoro::Task<void> TotpHomeScreen::showQuickActions()
{
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto task = HomeQuickActionSheet::show(this);
    const std::optional<HomeQuickAction> action = co_await std::move(task);
    if (!self || !action)
        co_return;
    switch (*action) {
    case HomeQuickAction::addCredential: {
        auto create = createRecord();
        co_await std::move(create);
        break;
    }
    case HomeQuickAction::randomPassword: {
        // Standalone: the sheet copies the password itself and says whether the copy landed.
        auto generate = PasswordGeneratorSheet::show(this);
        co_await std::move(generate);
        break;
    }
    case HomeQuickAction::scanQr: {
        auto scan = _openScanner();
        co_await std::move(scan);
        break;
    }
    case HomeQuickAction::importClipboard: {
        auto paste = _importFromClipboard();
        co_await std::move(paste);
        break;
    }
    }
}

QCoro::Task<void> TotpHomeScreen::confirmLogoutFromLockedView()
{
    QPointer<TotpHomeScreen> self(this);
    auto ask = LockedLogoutConfirmDialog::show(this);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed || !_operations)
        co_return;
    try {
        auto task = _operations->logout();
        co_await std::move(task);
    } catch (...) {
    }
}

// ---- Capture ----

namespace {
// 16 to 64 Base32 letters: shorter is no usable key, longer is something else.
bool isBareSecret(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z2-7]{16,64}\\z"));
    return pattern.match(text).hasMatch();
}

// A secret alone, as the clipboard may hold it: the editor's defaults for everything else.
TotpRecord bareSecretDraft(const QString& secret)
{
    return TotpRecord(TotpRecordFields{.id = 0, .name = QString(), .issuer = QString(), .secret = secret});
}
} // namespace

QCoro::Task<void> TotpHomeScreen::_openScanner()
{
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto check = CameraPermissionHelper::hasCameraPermission();
    const bool permitted = co_await std::move(check);
    if (!self)
        co_return;
    if (!permitted) {
        auto ask = QrScannerScreen::askCameraPermission(this);
        const bool granted = co_await std::move(ask);
        if (!self || !granted)
            co_return;
    }

    std::optional<QString> text;
    bool launchFailed = false;
    try {
        auto scan = QrScannerScreen::scan(this);
        text = co_await std::move(scan);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("调起扫码服务失败: ") + ErrorText::of(std::current_exception());
        launchFailed = true;
    }
    if (!self)
        co_return;
    if (launchFailed) {
        const AppLocalizations texts = AppLocalizations::of(this);
        AppToast::showError(this, texts.scannerLaunchFailed(),
                            {.durationMs = 4000, .actionLabel = texts.manualInput(), .onAction = [self] {
                                 if (self)
                                     self->createRecord();
                             }});
        co_return;
    }
    if (!text || text->trimmed().isEmpty())
        co_return;
    if (FidoQrHandler::isFidoPasskeyUri(*text)) {
        auto passkey = _handleFidoPasskeyQr(*text);
        co_await std::move(passkey);
        co_return;
    }
    auto take = takeScannedText(*text);
    co_await std::move(take);
}

QCoro::Task<void> TotpHomeScreen::takeScannedText(QString text)
{
    QPointer<TotpHomeScreen> self(this);
    QPointer<HomeOperations> operations(_operations);
    try {
        if (GoogleMigrationParser::isGoogleMigrationUrl(text)) {
            ImportParseResult parsed = GoogleMigrationParser::parse(text);
            if (parsed.records.isEmpty())
                throw FormatException(AppLocalizations::of(this).noTotpInGoogleQr());
            auto import = importGoogleMigration(std::move(parsed));
            co_await std::move(import);
        } else {
            const TotpRecord draft = parseOtpAuthUrl(text).toDraftRecord();
            auto edit = editAndPersist(draft);
            co_await std::move(edit);
        }
    } catch (const FormatException& error) {
        if (self)
            AppToast::showWarning(
                this, error.message().isEmpty() ? AppLocalizations::of(this).noValid2faQr() : error.message());
    } catch (...) {
        const QString message = ErrorText::of(std::current_exception());
        if (operations)
            operations->reportCaptureFailure(QStringLiteral("QR scan or parse failure: ")
                                             + SentryPrivacyFilter::redact(message));
        if (self)
            AppToast::showError(this, message);
    }
}

QCoro::Task<void> TotpHomeScreen::importGoogleMigration(ImportParseResult parsed)
{
    MigrationOperations* migration = _operations ? _operations->migrationOperations() : nullptr;
    if (!migration)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    auto import = ThirdPartyMigrationSheet::importGoogleMigration(this, migration, std::move(parsed));
    const int imported = co_await std::move(import);
    if (!self || imported <= 0)
        co_return;
    redraw();
    auto review = _maybeShowHighlightReview();
    co_await std::move(review);
}

QCoro::Task<void> TotpHomeScreen::_handleFidoPasskeyQr(QString text)
{
    QPointer<TotpHomeScreen> self(this);
    auto launch = FidoQrHandler::launchPasskeyQr(std::move(text));
    const FidoQrLaunchResult result = co_await std::move(launch);
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    switch (result.status) {
    case FidoQrLaunchStatus::launched:
        break;
    case FidoQrLaunchStatus::noSystemHandler:
        AppToast::showWarning(this, texts.passkeyQrNoHandler());
        break;
    case FidoQrLaunchStatus::iosSystemRestricted: {
        auto guide = PasskeyQrGuideDialog::show(this);
        co_await std::move(guide);
        break;
    }
    case FidoQrLaunchStatus::unsupportedPlatform:
        AppToast::showInfo(this, texts.passkeyQrUseMobileHint());
        break;
    case FidoQrLaunchStatus::invalidUri:
    case FidoQrLaunchStatus::failed:
        AppToast::showWarning(this, texts.passkeyQrLaunchFailed());
        break;
    }
}

QCoro::Task<void> TotpHomeScreen::_importFromClipboard()
{
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        AppToast::show(this, AppLocalizations::of(this).clipboardEmptyNotice(), {.icon = AppIcon::InfoOutline});
        co_return;
    }
    QPointer<TotpHomeScreen> self(this);

    if (text.contains(QLatin1String("otpauth://"))) {
        std::optional<TotpRecord> draft;
        try {
            draft = parseOtpAuthUrl(text).toDraftRecord();
        } catch (...) {
            // Not a usable link: the next readings may still take the text.
        }
        if (draft) {
            auto edit = editAndPersist(*draft);
            co_await std::move(edit);
            co_return;
        }
    }
    auto batch = takeClipboardBatch(text);
    const bool imported = co_await std::move(batch);
    if (!self || imported)
        co_return;

    QString secret = text;
    secret.removeIf([](QChar c) { return c.isSpace(); });
    secret = secret.toUpper();
    if (isBareSecret(secret)) {
        auto edit = editAndPersist(bareSecretDraft(secret));
        co_await std::move(edit);
        co_return;
    }
    AppToast::show(this, AppLocalizations::of(this).noSecretInClipboard(),
                   {.icon = AppIcon::WarningTriangle, .iconColor = AppColors::warning()});
}

QCoro::Task<bool> TotpHomeScreen::takeClipboardBatch(QString text)
{
    MigrationOperations* migration = _operations ? _operations->migrationOperations() : nullptr;
    if (!migration)
        co_return false;
    // A Google Authenticator export link goes the way a scanned one does; other apps'
    // exports through the format detector.
    const bool google = GoogleMigrationParser::isGoogleMigrationUrl(text);
    ImportParseResult parsed;
    QString sourceName;
    try {
        if (google) {
            parsed = GoogleMigrationParser::parse(text);
        } else {
            DetectedImportResult detected = ImportFormatDetector::detectAndParse(text);
            parsed.records = std::move(detected.records);
            parsed.notes = std::move(detected.notes);
            sourceName = detected.sourceName;
        }
    } catch (...) {
        co_return false;
    }
    // An encrypted backup of this app also reads as no record.
    if (parsed.records.isEmpty())
        co_return false;
    QPointer<TotpHomeScreen> self(this);
    try {
        if (google) {
            auto import = importGoogleMigration(std::move(parsed));
            co_await std::move(import);
        } else {
            auto process = ThirdPartyMigrationSheet::processDetectedImport(this, migration, std::move(parsed.records),
                                                                           sourceName, std::move(parsed.notes));
            co_await std::move(process);
        }
    } catch (...) {
        // The user chose to import: a failure here is no "nothing found".
        if (self)
            AppToast::showError(this, ErrorText::of(std::current_exception()));
    }
    co_return true;
}
