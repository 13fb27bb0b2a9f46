/*
 * Assembles the settings page and runs the actions behind its tiles. The constructor creates the
 * flows and then the cards; retranslate() writes the fixed texts and ends in refresh(), which
 * derives everything that depends on the state from the operations and the app lock flow. Taps go
 * to a flow, to a dialog or to a page builder passed in by the owner. Handlers that wait may
 * resume after the page was closed or deleted, so they check a guarded pointer before they touch
 * the page again.
 */
#include "features/settings/settings_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/auto_update/update_policy.h"
#include "core/utils/platform_utils.h"
#include "features/account/logout_confirm_dialog.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/growth_nudge_service.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "features/security/app_lock_settings_flow.h"
#include "features/settings/about_app_dialog.h"
#include "features/settings/appearance_settings_flow.h"
#include "features/settings/backup_transfer_flow.h"
#include "features/settings/macos_background_tile.h"
#include "features/settings/passkey_provider_tile.h"
#include "features/settings/settings_account_card.h"
#include "features/settings/settings_footer.h"
#include "features/settings/settings_operations.h"
#include "features/settings/software_update_tile.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/centered_list_view.h"
#include "widgets/count_badge.h"
#include "widgets/list_tile.h"
#include "widgets/page_bar.h"
#include "widgets/retranslate_hook.h"
#include "widgets/section_header.h"
#include "widgets/status_pill.h"
#include "widgets/tile_group.h"
#include "widgets/toggle_switch.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

// The flows are made in the initialiser list because the card builders connect tiles to them and
// refresh() reads _appLock. They are children of the page and go with it.
SettingsScreen::SettingsScreen(SettingsOperations* operations, const DeviceServices& devices, Pages pages,
                               QWidget* parent)
    : QWidget(parent), _operations(operations), _devices(devices), _pages(std::move(pages)),
      _appLock(new AppLockSettingsFlow(operations, devices.security, devices.clipboard, this)),
      _backupTransfer(new BackupTransferFlow(operations, this)),
      _appearance(new AppearanceSettingsFlow(operations, this)), _bar(new PageBar(QStringLiteral("settings_title"))),
      _list(new CenteredListView(maxContentWidth, QMargins(16, 8, 16, 28))), _accountCard(new SettingsAccountCard)
{
    setObjectName(QStringLiteral("settings_screen"));
    // Ownership is taken only of a parentless object. handleConfirmLogout() later tests this same
    // parent link to decide whether the object has to be detached from the page.
    if (operations && !operations->parent())
        operations->setParent(this);

    QVBoxLayout* layout = _bar->placeAtTopOf(this);
    _list->setObjectName(QStringLiteral("settings_list"));
    layout->addWidget(_list, 1);

    _list->addItem(_accountCard);
    connect(_accountCard, &SettingsAccountCard::signInRequested, this, [this] { pushPage(_pages.signIn); });

    // Adds a titled block to the list and returns its empty card. The header is appended to
    // _headers, so the calls below must come in the same order as the titles in retranslate().
    const auto section = [this](const char* name) {
        auto* header = new SectionHeader;
        header->setObjectName(QString::fromLatin1(name) + QStringLiteral("_title"));
        _headers.append(header);
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 20, 0, 0);
        column->setSpacing(0);
        column->addWidget(header);
        auto* card = new TileGroup;
        card->setObjectName(QString::fromLatin1(name));
        column->addWidget(card);
        _list->addItem(block);
        return card;
    };
    buildSecurityCard(section("settings_security_card"));
    buildAppearanceCard(section("settings_appearance_card"));
    buildDataCard(section("settings_data_card"));
    buildServicesCard(section("settings_services_card"));
    {
        // This card has no title, so it is built without the helper. A fifth entry in _headers
        // would run past the four titles retranslate() has.
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 20, 0, 0);
        auto* card = new TileGroup;
        card->setObjectName(QStringLiteral("settings_account_actions_card"));
        column->addWidget(card);
        _list->addItem(block);
        buildAccountCard(card);
    }
    _list->addItem(new SettingsFooter);

    // A kept page out of the stack reads the session again when it is opened (reopen()); till
    // then the session's notices cost it nothing.
    if (_operations) {
        connect(_operations, &SettingsOperations::changed, this, [this] {
            if (isOpen())
                refresh();
        });
    }
    // Unlike the session's signal, this one is not filtered by isOpen(), so the results of a
    // biometric load reach the page also while it is out of the stack.
    connect(_appLock, &AppLockSettingsFlow::changed, this, &SettingsScreen::refresh);
    RetranslateHook::install(this);
    // Started after the connection above, so a change signalled during the load already reaches
    // refresh(). The returned task is dropped; a QCoro task starts at once and runs on without its
    // handle.
    _appLock->loadBiometricSettings();
    // Built inside a window, it took that window's language and colours: it can be opened
    // again without having been shown (readied while the home was idle).
    if (AppNavigator::of(this)) {
        _shownLanguage = AppLocalizations::of(this).localeName();
        _shownDark = AppColors::isDark(palette());
    }
}

// A page without a navigator counts as open, so the handlers and the session's signal keep working
// when it stands alone in a window.
bool SettingsScreen::isOpen() const
{
    const AppNavigator* navigator = AppNavigator::of(this);
    return !navigator || navigator->isOpen(this);
}

// Readies a kept page for another showing. It returns false, with nothing changed, when the
// operations are gone, when the page is still in the stack, or when its language or brightness
// differs from what was recorded.
bool SettingsScreen::reopen()
{
    // isOpen() is also true without a navigator, so the navigator is tested separately; otherwise
    // a page that has been taken out of its window could never be reopened.
    if (!_operations || (AppNavigator::of(this) && isOpen()))
        return false;
    if (AppLocalizations::of(this).localeName() != _shownLanguage || AppColors::isDark(palette()) != _shownDark)
        return false;
    // Starts at the top again, as a newly built page would.
    _list->verticalScrollBar()->setValue(0);
    refresh();
    // Read again without showing "detecting" in between: the page shows the values it had
    // until the new ones arrive.
    _appLock->loadBiometricSettings();
    _passkeyTile->refreshStatus();
    return true;
}

// The card must be a TileGroup, as the cast is not checked. Tiles are added in the order of the
// calls, and they get their texts later from retranslate() or refresh().
ListTile* SettingsScreen::addTile(QWidget* card, const char* name, AppIcon icon, AppColorRole color)
{
    auto* tile = new ListTile(icon, color);
    tile->setObjectName(QString::fromLatin1(name));
    static_cast<TileGroup*>(card)->addTile(tile);
    return tile;
}

// ---- Frame ----

void SettingsScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _bar->setTitle(texts.settings());
    _bar->setBackText(texts.back());
    // The order matches the section() calls in the constructor, since titles are assigned to
    // headers by index.
    const QStringList sections = {texts.securityAndProtection(), texts.appearanceAndPreferences(),
                                  texts.dataAndBackup(), texts.serviceAndAbout()};
    for (int i = 0; i < _headers.size(); ++i)
        _headers.at(i)->setText(sections.at(i));
    _healthTile->setTexts(texts.vaultHealthTileTitle(), texts.vaultHealthTileSub());
    _aiTile->setTexts(texts.aiBrokerTileTitle(), texts.aiBrokerTileSub());
    _lockNowTile->setTexts(texts.lockVaultNow(), texts.lockVaultNowSub());
    _clipboardTile->setTexts(texts.clipboardAutoClearTitle(), texts.clipboardAutoClearSub());
    _exportTile->setTexts(texts.exportBackup(), texts.exportBackupSub());
    _importTile->setTexts(texts.importBackup(), texts.importBackupSub());
    _migrationTile->setTexts(texts.thirdPartyMigration(), texts.thirdPartyMigrationSub());
    _clearTile->setTexts(texts.clearLocalDataTitle(), texts.clearLocalDataSub());
    _agreementTile->setTexts(texts.userAgreement(), texts.userAgreementSub());
    _privacyTile->setTexts(texts.privacyPolicy(), texts.privacyPolicySub());
    _feedbackTile->setTexts(texts.feedbackAndSuggestions(), texts.feedbackAndSuggestionsSub());
    _shareTile->setTexts(texts.shareAppTitle(), texts.shareAppSub());
    _aboutTile->setTexts(texts.aboutApp(), texts.aboutAppSub());
    _loginTile->setTexts(texts.loginOrRegister(), texts.loginOrRegisterSub());
    _changePasswordTile->setTexts(texts.changePasswordTitle(), texts.changePasswordSubtitle());
    _logoutTile->setTexts(texts.logout(), texts.logoutSub());
    _deleteAccountTile->setTexts(texts.deleteAccount(), texts.deleteAccountSubtitle());
    // The tiles whose texts depend on the state are written there, so they change language in the
    // same pass.
    refresh();
    // The method's name in the new language (the page's "dependencies changed").
    _appLock->refreshBiometricLabel();
}

// Recomputes the whole changeable part of the page and may be called at any time after
// construction. Without operations it shows a signed-out, offline session with zero counts and
// system defaults.
void SettingsScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    SettingsOperations* ops = _operations;
    const std::optional<AuthUser> user = ops ? ops->user() : std::nullopt;
    const bool offline = ops ? ops->isOffline() : true;
    const bool syncing = ops && ops->isSyncing();
    const bool vaultLocked = ops && ops->isVaultLocked();
    // The flag comes from the user, so a signed-out session is never treated as encrypted.
    const bool encrypted = user && user->isVaultEncrypted;
    const SettingsOperations::RecordCounts counts = ops ? ops->recordCounts() : SettingsOperations::RecordCounts{};

    _accountCard->setState({user, offline, syncing, counts.active, counts.archived});

    // Security.
    _vaultTile->setTitle(texts.vaultE2eeTitle());
    // The order of the tests matters. No user comes first, then the locked vault, then the
    // encrypted one: an encrypted and locked vault gets the warning look, and the success look is
    // left for one that is unlocked.
    if (!user) {
        _vaultTile->setIcon(AppIcon::Lock, AppColorRole::TileBlue);
        _vaultTile->setSubtitle(texts.vaultE2eeLoginPrompt());
        _vaultBadge->setState(texts.vaultE2eeDisabledBadge(), AppColorRole::StatusOff);
    } else if (encrypted && vaultLocked) {
        _vaultTile->setIcon(AppIcon::Lock, AppColorRole::Warning);
        _vaultTile->setSubtitle(texts.vaultE2eeSubtitleLocked());
        _vaultBadge->setState(texts.vaultE2eeLockedBadge(), AppColorRole::Warning);
    } else if (encrypted) {
        _vaultTile->setIcon(AppIcon::ShieldOutline, AppColorRole::Success);
        _vaultTile->setSubtitle(texts.vaultE2eeSubtitleEnabled());
        _vaultBadge->setState(texts.vaultE2eeEnabledBadge(), AppColorRole::Success);
    } else {
        _vaultTile->setIcon(AppIcon::Lock, AppColorRole::TileBlue);
        _vaultTile->setSubtitle(texts.vaultE2eeSubtitleDisabled());
        _vaultBadge->setState(texts.vaultE2eeDisabledBadge(), AppColorRole::StatusOff);
    }
    const QString biometricLabel = _appLock->biometricLabel();
    // The icon follows the words of the label itself, so both languages are searched. A label with
    // neither word gets the fingerprint.
    const bool face =
        biometricLabel.contains(QStringLiteral("面容")) || biometricLabel.contains(QStringLiteral("Face"));
    _biometricTile->setIcon(face ? AppIcon::Face : AppIcon::Fingerprint, AppColorRole::Accent);
    _biometricTile->setTitle(texts.bioLockTitleWithLabel(biometricLabel));
    const bool detecting = _appLock->isDetectingBiometric();
    const bool biometricEnabled = _appLock->isBiometricEnabled();
    _biometricTile->setSubtitle(detecting              ? texts.detectingHardware()
                                    : biometricEnabled ? texts.bioLockSubtitleEnabled()
                                                       : texts.bioLockSubtitleDisabled());
    // The switch is set from the flow's state on each pass, so after a toggle that did not go
    // through it shows the old value again.
    _biometricSwitch->setChecked(biometricEnabled);
    _biometricSwitch->setEnabled(!detecting);
    // While the hardware is being detected neither the switch nor the tile reacts, as the current
    // setting is not yet known.
    _biometricTile->setTappable(!detecting);
    _autoLockTile->setVisible(biometricEnabled);
    _autoLockTile->setTexts(texts.autoLockTimeoutTitle(),
                            texts.autoLockTimeoutStatus(_appLock->autoLockTimeoutSeconds()));
    // Shown when there is something to lock: the app lock is on, or the vault is encrypted and
    // open. With the app lock off and the vault already locked, the tile is hidden.
    _lockNowTile->setVisible(biometricEnabled || (encrypted && !vaultLocked));
    _clipboardSwitch->setChecked(_appLock->isClipboardAutoClearEnabled());

    // Appearance.
    const SessionThemeMode theme = ops ? ops->themeMode() : SessionThemeMode::system;
    _themeTile->setTexts(texts.themeMode(), theme == SessionThemeMode::light ? texts.themeLight()
                                            : theme == SessionThemeMode::dark ? texts.themeDark()
                                                                              : texts.themeSystem());
    // A missing locale becomes an empty string, which matches neither language code and so reads
    // as following the system.
    const QString language = ops ? ops->locale().value_or(QString()) : QString();
    _languageTile->setTexts(texts.displayLanguage(), language == QLatin1String("zh")   ? texts.languageNameChinese()
                                                     : language == QLatin1String("en") ? texts.languageNameEnglish()
                                                                                       : texts.languageSystem());
    _orientationTile->setTexts(
        texts.screenOrientation(),
        AppearanceSettingsFlow::orientationLabel(ops ? ops->orientationMode() : AppOrientationMode::system, texts));

    // Data.
    _archivedTile->setTexts(texts.archivedRecords(), counts.archived > 0 ? texts.archivedCount(counts.archived)
                                                                         : texts.noArchivedRecords());
    // The badge is hidden at zero; the subtitle then says there are no archived records.
    _archivedBadge->setVisible(counts.archived > 0);
    _archivedBadge->setText(QString::number(counts.archived));
    _syncTile->setTexts(texts.syncCloudData(), syncing ? texts.syncingSub() : texts.syncCloudDataSub());
    // During a sync the spinner takes the chevron's place and the tile is disabled.
    // handleRefreshRecords() tests for a running sync as well, so a second one is not started from
    // here.
    _syncTile->setEnabled(!syncing);
    _syncSpinner->setVisible(syncing);
    _syncTile->setChevronVisible(!syncing);

    // Account.
    _loginTile->setVisible(!user);
    _changePasswordTile->setVisible(user.has_value());
    _logoutTile->setVisible(user.has_value());
    _deleteAccountTile->setVisible(user.has_value());
}

// Records the language and brightness at each showing. reopen() compares them with the current
// ones and refuses a page that no longer matches.
void SettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _shownLanguage = AppLocalizations::of(this).localeName();
    _shownDark = AppColors::isDark(palette());
}

// An empty builder means the page is not available, and the user is told so. The builder runs only
// after a navigator is found, so no page is created that nobody would own, and it may return null
// to push nothing.
void SettingsScreen::pushPage(const std::function<QWidget*()>& page)
{
    if (!page) {
        showNotAvailable();
        return;
    }
    AppNavigator* navigator = AppNavigator::of(this);
    if (!navigator)
        return;
    if (QWidget* built = page())
        navigator->push(built);
}

void SettingsScreen::popToRoot()
{
    if (AppNavigator* navigator = AppNavigator::of(this))
        navigator->popToRoot();
}

void SettingsScreen::showNotAvailable()
{
    AppToast::show(this, AppLocalizations::of(this).settingsNotAvailableYet());
}

// Each tile is created whatever the session's state, because refresh() and retranslate() use the
// pointers without null tests. Tiles that do not apply are hidden there and not left out here.
void SettingsScreen::buildSecurityCard(QWidget* card)
{
    _vaultTile = addTile(card, "settings_vault_e2ee_tile", AppIcon::Lock, AppColorRole::TileBlue);
    _vaultBadge = new StatusPill;
    _vaultBadge->setObjectName(QStringLiteral("settings_vault_e2ee_badge"));
    _vaultTile->trailingRow()->addWidget(_vaultBadge);
    connect(_vaultTile, &QAbstractButton::clicked, this, [this] { handleVaultEncryptionTap(); });

    _healthTile = addTile(card, "settings_vault_health_tile", AppIcon::Heartbeat, AppColorRole::Success);
    connect(_healthTile, &QAbstractButton::clicked, this, [this] { openVaultHealth(); });

    _aiTile = addTile(card, "settings_ai_agents_tile", AppIcon::Chip, AppColorRole::ActionViolet);
    connect(_aiTile, &QAbstractButton::clicked, this, &SettingsScreen::openAiAgents);

    // This tile writes its own texts and handles its own taps, which is why it has no click
    // connection here and no entry in retranslate().
    _passkeyTile = new PasskeyProviderTile(_operations, _devices);
    static_cast<TileGroup*>(card)->addTile(_passkeyTile);

    _biometricTile = addTile(card, "settings_biometric_tile", AppIcon::Fingerprint, AppColorRole::Accent);
    _biometricSwitch = new ToggleSwitch;
    _biometricSwitch->setObjectName(QStringLiteral("settings_biometric_switch"));
    _biometricTile->addSwitch(_biometricSwitch);
    // A tap on the switch passes on the value it asks for, while a tap on the rest of the tile
    // asks for the opposite of the current setting. Both end in the same flow method.
    connect(_biometricSwitch, &ToggleSwitch::valueRequested, this,
            [this](bool value) { _appLock->toggleBiometric(value); });
    connect(_biometricTile, &QAbstractButton::clicked, this, [this] {
        if (!_appLock->isDetectingBiometric())
            _appLock->toggleBiometric(!_appLock->isBiometricEnabled());
    });

    _autoLockTile = addTile(card, "settings_auto_lock_tile", AppIcon::Clock, AppColorRole::TileBlue);
    connect(_autoLockTile, &QAbstractButton::clicked, this, [this] { _appLock->showAutoLockDialog(); });

    _lockNowTile = addTile(card, "settings_lock_now_tile", AppIcon::Lock, AppColorRole::Error);
    connect(_lockNowTile, &QAbstractButton::clicked, _appLock, &AppLockSettingsFlow::lockNow);

    _clipboardTile = addTile(card, "settings_clipboard_tile", AppIcon::Clipboard, AppColorRole::Success);
    _clipboardSwitch = new ToggleSwitch;
    _clipboardSwitch->setObjectName(QStringLiteral("clipboard_auto_clear_switch"));
    _clipboardTile->addSwitch(_clipboardSwitch);
    connect(_clipboardSwitch, &ToggleSwitch::valueRequested, this,
            [this](bool value) { _appLock->setClipboardAutoClear(value); });
    // The same pairing as for the biometric tile, but without a detection phase to wait for.
    connect(_clipboardTile, &QAbstractButton::clicked, this,
            [this] { _appLock->setClipboardAutoClear(!_appLock->isClipboardAutoClearEnabled()); });
}

// The user is checked before the page builder, so a signed-out user gets the sign-in hint even
// when no agents page was supplied.
void SettingsScreen::openAiAgents()
{
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    if (!user) {
        AppToast::show(this, AppLocalizations::of(this).aiBrokerSignInFirst());
        return;
    }
    pushPage(_pages.aiAgents);
}

// Shows the caller's prompt with a sign-in action. The toast may outlast the page, so its action
// holds a guarded pointer and does nothing once the page is gone or closed.
void SettingsScreen::askToSignIn(const QString& prompt)
{
    QPointer<SettingsScreen> self(this);
    AppToast::showInfo(this, prompt,
                       {.actionLabel = AppLocalizations::of(this).vaultE2eeLoginAction(), .onAction = [self] {
                            if (self && self->isOpen())
                                self->pushPage(self->_pages.signIn);
                        }});
}

// Nothing of the page is used after the wait, so no check for its survival is needed at the end.
// New code after the co_await would need one.
QCoro::Task<void> SettingsScreen::handleVaultEncryptionTap()
{
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    if (!user) {
        askToSignIn(AppLocalizations::of(this).vaultE2eeLoginPrompt());
        co_return;
    }
    if (!_pages.vaultEncryption) {
        showNotAvailable();
        co_return;
    }
    auto open = _pages.vaultEncryption(this);
    co_await std::move(open);
}

// Works without a signed-in user: the vault then counts as not encrypted, and without operations
// the list of records is empty.
QCoro::Task<void> SettingsScreen::openVaultHealth()
{
    if (!_pages.vaultHealth) {
        showNotAvailable();
        co_return;
    }
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    auto open = _pages.vaultHealth(this, user && user->isVaultEncrypted,
                                   _operations ? _operations->allRecords() : QList<TotpRecord>());
    co_await std::move(open);
}

// ---- Appearance and preferences ----

void SettingsScreen::buildAppearanceCard(QWidget* card)
{
    _themeTile = addTile(card, "settings_theme_tile", AppIcon::Palette, AppColorRole::ActionViolet);
    connect(_themeTile, &QAbstractButton::clicked, this, [this] { _appearance->showThemePicker(); });
    _languageTile = addTile(card, "settings_language_tile", AppIcon::Globe, AppColorRole::Success);
    connect(_languageTile, &QAbstractButton::clicked, this, [this] { _appearance->showLocalePicker(); });
    _orientationTile = addTile(card, "settings_orientation_tile", AppIcon::Rotate, AppColorRole::ActionSky);
    connect(_orientationTile, &QAbstractButton::clicked, this, [this] { _appearance->showOrientationPicker(); });
    // The tile exists on macOS alone and no member points to it, so other methods must not count
    // on it.
    if (PlatformUtils::isMacOS())
        static_cast<TileGroup*>(card)->addTile(new MacosBackgroundTile(_devices.window));
}

// ---- Data and backup ----

void SettingsScreen::buildDataCard(QWidget* card)
{
    _archivedTile = addTile(card, "btn_settings_archived_vault", AppIcon::Archive, AppColorRole::Warning);
    auto* badge = new CountBadge;
    badge->setObjectName(QStringLiteral("settings_archived_badge"));
    _archivedBadge = badge;
    _archivedTile->trailingRow()->addWidget(badge, 0, Qt::AlignVCenter);
    connect(_archivedTile, &QAbstractButton::clicked, this, [this] { pushPage(_pages.archived); });

    _exportTile = addTile(card, "settings_export_tile", AppIcon::Upload, AppColorRole::TileCyan);
    connect(_exportTile, &QAbstractButton::clicked, this, [this] { _backupTransfer->handleExportBackup(); });
    _importTile = addTile(card, "settings_import_tile", AppIcon::Download, AppColorRole::TileBlue);
    connect(_importTile, &QAbstractButton::clicked, this, [this] { _backupTransfer->handleImportBackup(); });
    _migrationTile = addTile(card, "settings_migration_tile", AppIcon::Exchange, AppColorRole::TileIndigo);
    connect(_migrationTile, &QAbstractButton::clicked, this, [this] { _backupTransfer->handleImportFromThirdParty(); });
    _syncTile = addTile(card, "settings_sync_tile", AppIcon::Refresh, AppColorRole::TileOrange);
    auto* spinner = new BusySpinner(18);
    spinner->setObjectName(QStringLiteral("settings_sync_spinner"));
    _syncSpinner = spinner;
    // The spinner is placed once and stays in the row; refresh() only shows or hides it.
    _syncTile->trailingRow()->addWidget(spinner);
    connect(_syncTile, &QAbstractButton::clicked, this, [this] { handleRefreshRecords(); });
    _clearTile = addTile(card, "settings_clear_data_tile", AppIcon::Eraser, AppColorRole::Error);
    _clearTile->setTitleRole(AppColorRole::Error);
    _clearTile->setChevronRole(AppColorRole::Error);
    connect(_clearTile, &QAbstractButton::clicked, this, [this] { handleClearLocalData(); });
}

// Runs the manual sync and reports its result in a toast. A missing operations object or a running
// sync ends it silently, and a signed-out user is asked to sign in.
QCoro::Task<void> SettingsScreen::handleRefreshRecords()
{
    if (!_operations || _operations->isSyncing())
        co_return;
    // Nothing to sync with while signed out; a sync would only answer "nothing new".
    if (!_operations->user()) {
        askToSignIn(AppLocalizations::of(this).syncCloudDataLoginPrompt());
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    // A local copy, because the member goes away with the page and could not be read after the
    // wait.
    QPointer<SettingsOperations> operations = _operations;
    bool failed = false;
    try {
        auto refreshTask = _operations->refreshRecords();
        co_await std::move(refreshTask);
    } catch (...) {
        // Only the fact of the failure is kept; its text is read from errorMessage() below, after
        // the page has been checked.
        failed = true;
    }
    // The test of self comes first, as this is valid only when the page still exists. A page that
    // was closed but kept shows no toast either.
    if (!self || !self->isOpen() || !operations)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    if (failed) {
        const QString error = operations->errorMessage().value_or(QString());
        AppToast::showError(this, error.isEmpty() ? texts.refreshFailed() : error);
        co_return;
    }
    // The message is copied before it is cleared, and it is cleared so that a later sync does not
    // show it again. An empty one becomes the "already latest" text.
    const QString message = operations->syncMessage().value_or(QString());
    operations->clearSyncMessage();
    AppToast::showInfo(this, message.isEmpty() ? texts.syncAlreadyLatest() : message);
}

// Asks for verification, then runs the clear-data dialog, then reloads the lock settings and
// leaves for the root page. After each wait the page is checked again, and a refusal at either
// question ends the flow with nothing further done.
QCoro::Task<void> SettingsScreen::handleClearLocalData()
{
    QPointer<SettingsScreen> self(this);
    auto verify = _appLock->verifyBeforeClearingData();
    const bool verified = co_await std::move(verify);
    if (!self || !self->isOpen() || !verified)
        co_return;
    if (!_pages.clearData) {
        showNotAvailable();
        co_return;
    }
    // The dialog gets the page's export as a callback. It checks the page itself, since the dialog
    // may call it when the page has already gone.
    auto dialog = _pages.clearData(this, [self]() -> QCoro::Task<void> {
        if (self) {
            auto task = self->_backupTransfer->handleExportBackup();
            co_await std::move(task);
        }
    });
    const bool cleared = co_await std::move(dialog);
    if (!self || !self->isOpen() || !cleared)
        co_return;
    // The lock settings are read again after the clearing, and this is awaited so that
    // refreshAuthGuard() runs only once the reload has finished.
    auto reload = _appLock->loadBiometricSettings();
    co_await std::move(reload);
    if (!self || !self->isOpen())
        co_return;
    _appLock->refreshAuthGuard();
    // Comes last, because leaving the stack may end the life of the page.
    popToRoot();
}

// ---- Services, about and account ----

void SettingsScreen::buildServicesCard(QWidget* card)
{
    _agreementTile = addTile(card, "settings_agreement_tile", AppIcon::Document, AppColorRole::TileBlue);
    connect(_agreementTile, &QAbstractButton::clicked, this, [this] { UserAgreementDialog::show(this); });
    _privacyTile = addTile(card, "settings_privacy_tile", AppIcon::ShieldOutline, AppColorRole::Success);
    connect(_privacyTile, &QAbstractButton::clicked, this, [this] { PrivacyContentDialog::show(this); });
    _feedbackTile = addTile(card, "settings_feedback_tile", AppIcon::Comment, AppColorRole::Accent);
    connect(_feedbackTile, &QAbstractButton::clicked, this, [this] {
        // The feedback operations belong to the settings operations, so without those no dialog is
        // opened.
        if (_operations)
            FeedbackDialog::show(this, _operations->feedback(), _devices.clipboard);
    });
    // Where in-app updates are turned off the tile is not created at all. It is not kept in a
    // member, so other methods need no test for it.
    if (UpdatePolicy::isInAppUpdateEnabled())
        static_cast<TileGroup*>(card)->addTile(
            new SoftwareUpdateTile(_operations ? _operations->apiClient() : nullptr, _devices.updates));
    _shareTile = addTile(card, "settings_share_tile", AppIcon::Share, AppColorRole::Success);
    // The share hands out the site's download page; a build without a site has none to give.
    _shareTile->setVisible(GrowthNudgeService::canShare());
    connect(_shareTile, &QAbstractButton::clicked, this, [this] { _devices.growth.shareAppWithFriends(this); });
    _aboutTile = addTile(card, "settings_about_tile", AppIcon::InfoOutline, AppColorRole::TileIndigo);
    connect(_aboutTile, &QAbstractButton::clicked, this, [this] { AboutAppDialog::show(this); });
}

// All four tiles are created; refresh() shows either the login tile or the other three. The delete
// tile uses muted colours and smaller fonts, while the logout tile takes the error colour.
void SettingsScreen::buildAccountCard(QWidget* card)
{
    _loginTile = addTile(card, "settings_login_tile", AppIcon::SignIn, AppColorRole::Accent);
    _loginTile->setTitleRole(AppColorRole::Accent);
    _loginTile->setChevronRole(AppColorRole::Accent);
    connect(_loginTile, &QAbstractButton::clicked, this, [this] { pushPage(_pages.signIn); });
    _changePasswordTile = addTile(card, "settings_change_password_tile", AppIcon::Key, AppColorRole::TileBlue);
    connect(_changePasswordTile, &QAbstractButton::clicked, this, [this] { handleChangePassword(); });
    _logoutTile = addTile(card, "settings_logout_tile", AppIcon::SignOut, AppColorRole::Error);
    _logoutTile->setTitleRole(AppColorRole::Error);
    _logoutTile->setChevronRole(AppColorRole::Error);
    connect(_logoutTile, &QAbstractButton::clicked, this, [this] { handleConfirmLogout(); });
    _deleteAccountTile = addTile(card, "settings_delete_account_tile", AppIcon::UserRemove, AppColorRole::TileNeutral);
    _deleteAccountTile->setTitleRole(AppColorRole::MutedText);
    _deleteAccountTile->setTitleFont(14, QFont::Medium);
    _deleteAccountTile->setSubtitleFont(11.5);
    _deleteAccountTile->setChevronRole(AppColorRole::FaintGlyph, 15);
    connect(_deleteAccountTile, &QAbstractButton::clicked, this, [this] { handleConfirmDeleteAccount(); });
}

// The success toast appears only for a true answer; a dialog that was cancelled or dismissed gives
// false and ends silently.
QCoro::Task<void> SettingsScreen::handleChangePassword()
{
    if (!_pages.changePassword) {
        showNotAvailable();
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    auto dialog = _pages.changePassword(this);
    const bool changed = co_await std::move(dialog);
    if (self && self->isOpen() && changed)
        AppToast::showSuccess(self, AppLocalizations::of(self).passwordChangeSuccess());
}

// Asks for confirmation, closes the page and then signs out. The coroutine outlives the page, so
// everything it needs after the closing is moved into local variables first.
QCoro::Task<void> SettingsScreen::handleConfirmLogout()
{
    if (!_operations)
        co_return;
    QPointer<SettingsScreen> self(this);
    // The raw phone (the card above shows it masked), else the user name.
    const std::optional<AuthUser> user = _operations->user();
    QString label;
    // An empty phone falls through to the user name, and without a user the label stays empty.
    if (user && user->phone && !user->phone->isEmpty())
        label = *user->phone;
    else if (user)
        label = user->username;
    bool confirmed = false;
    // A confirmation supplied by the owner replaces the built-in dialog. Both ways end in a plain
    // bool, where a missing answer means no.
    if (_pages.confirmLogout) {
        auto ask = _pages.confirmLogout(this, label);
        confirmed = co_await std::move(ask);
    } else {
        auto ask = LogoutConfirmDialog::show(this, label);
        const std::optional<bool> answer = co_await std::move(ask);
        confirmed = answer.value_or(false);
    }
    // The order matters: _operations is a member and may be read only after self has proved the
    // page alive.
    if (!self || !self->isOpen() || !confirmed || !_operations)
        co_return;
    // The page closes for good before the sign-out runs; the home shows the result when it
    // arrives. The page's own operations outlive it until then.
    AppNavigator::keepWhenClosed(this, false);
    QPointer<SettingsOperations> operations = _operations;
    // Deleting a QObject deletes its children, so operations owned by the page would vanish in the
    // middle of the sign-out. Detaching them first keeps them alive; operations with another owner
    // are left as they are.
    const bool owned = operations->parent() == this;
    if (owned)
        operations->setParent(nullptr);
    // From here on the page may be gone, so the rest uses only the local variables and no members.
    popToRoot();
    try {
        auto logout = operations->logout();
        co_await std::move(logout);
    } catch (...) {
        // Signed out locally whatever the server said.
    }
    // Balances the detaching above: nobody else owns the object now. Deferred deletion lets calls
    // still running in it return first, and the guarded pointer covers the case that it has
    // already been deleted.
    if (owned && operations)
        operations->deleteLater();
}

// Returns to the root page only when the dialog reports a deletion and the page is still open; any
// other outcome leaves the user where they were.
QCoro::Task<void> SettingsScreen::handleConfirmDeleteAccount()
{
    if (!_pages.deleteAccount) {
        showNotAvailable();
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    auto dialog = _pages.deleteAccount(this);
    const bool deleted = co_await std::move(dialog);
    if (self && self->isOpen() && deleted)
        self->popToRoot();
}
