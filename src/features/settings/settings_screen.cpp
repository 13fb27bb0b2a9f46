#include "features/settings/settings_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/auto_update/update_policy.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/platform_utils.h"
#include "features/account/logout_confirm_dialog.h"
#include "features/backup/backup_import_flow.h"
#include "features/backup/export_password_dialog.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/growth_nudge_service.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/security/auth_guard.h"
#include "features/settings/about_app_dialog.h"
#include "features/settings/macos_background_tile.h"
#include "features/settings/passkey_provider_tile.h"
#include "features/settings/settings_account_card.h"
#include "features/settings/settings_choice_dialog.h"
#include "features/settings/settings_operations.h"
#include "features/settings/settings_question_dialog.h"
#include "features/settings/software_update_tile.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/centered_list_view.h"
#include "widgets/count_badge.h"
#include "widgets/icon_square.h"
#include "widgets/list_tile.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"
#include "widgets/section_header.h"
#include "widgets/sheet_surface.h"
#include "widgets/status_pill.h"
#include "widgets/tile_group.h"
#include "widgets/toggle_switch.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The parsers' own guidance (export the other app's vault unencrypted first) is shown as it is.
bool isGuidanceMessage(const QString& message)
{
    return message.contains(QStringLiteral("请在")) || message.contains(QStringLiteral("Please"))
        || message.contains(QStringLiteral("importing"));
}

constexpr int themeSystem = 0;
constexpr int themeLight = 1;
constexpr int themeDark = 2;
constexpr int languageSystem = 0;
constexpr int languageZh = 1;
constexpr int languageEn = 2;
constexpr int exportEncrypted = 0;
constexpr int exportCsv = 1;
} // namespace

const QList<int>& SettingsScreen::autoLockChoices()
{
    static const QList<int> choices = {0, 1800, 3600, 10800, 86400, 604800, 2592000};
    return choices;
}

SettingsScreen::SettingsScreen(SettingsOperations* operations, Pages pages, QWidget* parent)
    : QWidget(parent), _operations(operations), _pages(std::move(pages)), _biometricLabel(QStringLiteral("生物识别")),
      _back(new AppButton(AppButton::Variant::Text)), _title(new QLabel),
      _list(new CenteredListView(maxContentWidth, QMargins(16, 8, 16, 28))), _accountCard(new SettingsAccountCard)
{
    setObjectName(QStringLiteral("settings_screen"));
    if (operations && !operations->parent())
        operations->setParent(this);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    _back->setObjectName(QStringLiteral("btn_appbar_back"));
    _back->setAppIcon(AppIcon::ArrowBack);
    _title->setObjectName(QStringLiteral("settings_title"));
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    layout->addLayout(bar);
    _list->setObjectName(QStringLiteral("settings_list"));
    layout->addWidget(_list, 1);

    _list->addItem(_accountCard);
    connect(_accountCard, &SettingsAccountCard::signInRequested, this, [this] { pushPage(_pages.signIn); });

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
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 20, 0, 0);
        auto* card = new TileGroup;
        card->setObjectName(QStringLiteral("settings_account_actions_card"));
        column->addWidget(card);
        _list->addItem(block);
        buildAccountCard(card);
    }
    _list->addItem(buildFooter());

    connect(_back, &QPushButton::clicked, this, [this] {
        if (AppNavigator* navigator = AppNavigator::of(this))
            navigator->pop();
    });
    if (_operations)
        connect(_operations, &SettingsOperations::changed, this, &SettingsScreen::refresh);
    RetranslateHook::install(this);
    loadBiometricSettings();
}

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
    _title->setText(texts.settings());
    _back->setToolTip(texts.back());
    _back->setAccessibleName(_back->toolTip());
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
    _productName->setText(PlatformUtils::isDesktop() ? texts.settingsProductNameDesktop()
                                                     : texts.settingsProductNameMobile());
    const QStringList developer = texts.footerDeveloperLines();
    _developerLine->setText(developer.value(0));
    _filingLine->setText(developer.value(1));
    _brandTag->setText(texts.footerBrandTag());
    refresh();
    // The method's name in the new language (the page's "dependencies changed").
    refreshBiometricLabel();
}

void SettingsScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    SettingsOperations* ops = _operations;
    const std::optional<AuthUser> user = ops ? ops->user() : std::nullopt;
    const bool offline = ops ? ops->isOffline() : true;
    const bool syncing = ops && ops->isSyncing();
    const bool vaultLocked = ops && ops->isVaultLocked();
    const bool encrypted = user && user->isVaultEncrypted;
    const SettingsOperations::RecordCounts counts = ops ? ops->recordCounts() : SettingsOperations::RecordCounts{};

    _accountCard->setState({user, offline, syncing, counts.active, counts.archived});

    // Security.
    _vaultTile->setTitle(texts.vaultE2eeTitle());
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
    const bool face = _biometricLabel.contains(QStringLiteral("面容")) || _biometricLabel.contains(QStringLiteral("Face"));
    _biometricTile->setIcon(face ? AppIcon::Face : AppIcon::Fingerprint, AppColorRole::Accent);
    _biometricTile->setTitle(texts.bioLockTitleWithLabel(_biometricLabel));
    _biometricTile->setSubtitle(_isDetectingBiometric ? texts.detectingHardware()
                                : _isBiometricEnabled ? texts.bioLockSubtitleEnabled()
                                                      : texts.bioLockSubtitleDisabled());
    _biometricSwitch->setChecked(_isBiometricEnabled);
    _biometricSwitch->setEnabled(!_isDetectingBiometric);
    _biometricTile->setTappable(!_isDetectingBiometric);
    _autoLockTile->setVisible(_isBiometricEnabled);
    _autoLockTile->setTexts(texts.autoLockTimeoutTitle(), texts.autoLockTimeoutStatus(_autoLockTimeoutSeconds));
    _lockNowTile->setVisible(_isBiometricEnabled || (encrypted && !vaultLocked));
    _clipboardSwitch->setChecked(_isClipboardAutoClearEnabled);

    // Appearance.
    const SessionThemeMode theme = ops ? ops->themeMode() : SessionThemeMode::system;
    _themeTile->setTexts(texts.themeMode(), theme == SessionThemeMode::light ? texts.themeLight()
                                            : theme == SessionThemeMode::dark ? texts.themeDark()
                                                                              : texts.themeSystem());
    const QString language = ops ? ops->locale().value_or(QString()) : QString();
    _languageTile->setTexts(texts.displayLanguage(), language == QLatin1String("zh")   ? texts.languageNameChinese()
                                                     : language == QLatin1String("en") ? texts.languageNameEnglish()
                                                                                       : texts.languageSystem());
    _orientationTile->setTexts(texts.screenOrientation(),
                               orientationLabel(ops ? ops->orientationMode() : AppOrientationMode::system, texts));

    // Data.
    _archivedTile->setTexts(texts.archivedRecords(), counts.archived > 0 ? texts.archivedCount(counts.archived)
                                                                         : texts.noArchivedRecords());
    _archivedBadge->setVisible(counts.archived > 0);
    _archivedBadge->setText(QString::number(counts.archived));
    _syncTile->setTexts(texts.syncCloudData(), syncing ? texts.syncingSub() : texts.syncCloudDataSub());
    _syncTile->setEnabled(!syncing);
    _syncSpinner->setVisible(syncing);
    _syncTile->setChevronVisible(!syncing);

    // Account.
    _loginTile->setVisible(!user);
    _changePasswordTile->setVisible(user.has_value());
    _logoutTile->setVisible(user.has_value());
    _deleteAccountTile->setVisible(user.has_value());
}

QWidget* SettingsScreen::buildFooter()
{
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("settings_footer"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 28, 0, 8);
    column->setSpacing(6);
    const QPixmap icon(QString::fromLatin1(AboutAppDialog::iconAsset));
    if (!icon.isNull()) {
        auto* image = new QLabel;
        image->setPixmap(icon.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        column->addWidget(image, 0, Qt::AlignHCenter);
    } else {
        auto* square = new IconSquare(AppIcon::Clock, AppColorRole::Accent, 42, 22);
        square->setObjectName(QStringLiteral("settings_footer_icon"));
        square->setTint(0.16);
        column->addWidget(square, 0, Qt::AlignHCenter);
    }
    const auto line = [column](const char* name, double pixels, QFont::Weight weight) {
        auto* label = new QLabel;
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(AppFonts::ui(pixels, weight));
        column->addWidget(label);
        return label;
    };
    _productName = line("settings_footer_name", 15, QFont::Bold);
    _developerLine = line("settings_footer_developer", 11.5, QFont::Normal);
    _filingLine = line("settings_footer_filing", 11.5, QFont::Normal);
    _brandTag = line("settings_footer_tag", 11.5, QFont::Medium);
    for (QLabel* label : {_developerLine, _filingLine, _brandTag})
        label->setForegroundRole(QPalette::PlaceholderText);
    return footer;
}

void SettingsScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (AppNavigator* navigator = AppNavigator::of(this)) {
            navigator->pop();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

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

std::optional<QRectF> SettingsScreen::anchor() const
{
    if (width() <= 0 || height() <= 0)
        return std::nullopt;
    return QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size()));
}

// ---- Security and protection ----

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

    auto* passkeys = new PasskeyProviderTile(_operations);
    static_cast<TileGroup*>(card)->addTile(passkeys);

    _biometricTile = addTile(card, "settings_biometric_tile", AppIcon::Fingerprint, AppColorRole::Accent);
    _biometricSwitch = new ToggleSwitch;
    _biometricSwitch->setObjectName(QStringLiteral("settings_biometric_switch"));
    _biometricTile->setChevronVisible(false);
    _biometricTile->trailingRow()->addWidget(_biometricSwitch);
    connect(_biometricSwitch, &ToggleSwitch::valueRequested, this, [this](bool value) { toggleBiometric(value); });
    connect(_biometricTile, &QAbstractButton::clicked, this, [this] {
        if (!_isDetectingBiometric)
            toggleBiometric(!_isBiometricEnabled);
    });

    _autoLockTile = addTile(card, "settings_auto_lock_tile", AppIcon::Clock, AppColorRole::TileBlue);
    connect(_autoLockTile, &QAbstractButton::clicked, this, [this] { showAutoLockDialog(); });

    _lockNowTile = addTile(card, "settings_lock_now_tile", AppIcon::Lock, AppColorRole::Error);
    connect(_lockNowTile, &QAbstractButton::clicked, this, &SettingsScreen::lockNow);

    _clipboardTile = addTile(card, "settings_clipboard_tile", AppIcon::Clipboard, AppColorRole::Success);
    _clipboardSwitch = new ToggleSwitch;
    _clipboardSwitch->setObjectName(QStringLiteral("clipboard_auto_clear_switch"));
    _clipboardTile->setChevronVisible(false);
    _clipboardTile->trailingRow()->addWidget(_clipboardSwitch);
    connect(_clipboardSwitch, &ToggleSwitch::valueRequested, this, [this](bool value) { setClipboardAutoClear(value); });
    connect(_clipboardTile, &QAbstractButton::clicked, this,
            [this] { setClipboardAutoClear(!_isClipboardAutoClearEnabled); });
}

QCoro::Task<void> SettingsScreen::loadBiometricSettings()
{
    QPointer<SettingsScreen> self(this);
    SecurityService& security = SecurityService::instance();
    std::optional<bool> enabled;
    std::optional<int> timeout;
    std::optional<QString> label;
    std::optional<bool> autoClear;
    try {
        auto enabledTask = security.isBiometricEnabled();
        enabled = co_await std::move(enabledTask);
        auto timeoutTask = security.getAutoLockTimeoutSeconds();
        timeout = co_await std::move(timeoutTask);
        auto labelTask = security.getBiometricDisplayName();
        label = co_await std::move(labelTask);
        auto clearTask = ClipboardGuardService::instance().isAutoClearEnabled();
        autoClear = co_await std::move(clearTask);
    } catch (...) {
        // A failed read keeps every default; the switch becomes usable and shows off.
        enabled.reset();
    }
    if (!self)
        co_return;
    if (enabled && timeout && label && autoClear) {
        _isBiometricEnabled = *enabled;
        _autoLockTimeoutSeconds = *timeout;
        _biometricLabel = *label;
        _isClipboardAutoClearEnabled = *autoClear;
    }
    _isDetectingBiometric = false;
    refresh();
}

QCoro::Task<void> SettingsScreen::refreshBiometricLabel()
{
    QPointer<SettingsScreen> self(this);
    auto task = SecurityService::instance().getBiometricDisplayName(AppLocalizations::of(this).isZh());
    const QString label = co_await std::move(task);
    if (!self || label == _biometricLabel)
        co_return;
    _biometricLabel = label;
    refresh();
}

QCoro::Task<void> SettingsScreen::refreshAuthGuard()
{
    if (AuthGuard* guard = AuthGuard::of(this)) {
        auto task = guard->refreshBiometricSettings();
        co_await std::move(task);
    }
}

QCoro::Task<void> SettingsScreen::toggleBiometric(bool value)
{
    QPointer<SettingsScreen> self(this);
    SecurityService& security = SecurityService::instance();
    if (!value) {
        SettingsQuestion question;
        question.objectName = QStringLiteral("disable_bio_lock_dialog");
        question.icon = AppIcon::LockOpen;
        question.iconRole = AppColorRole::Error;
        question.title = [self] { return AppLocalizations::of(self).disableBioLockTitle(); };
        question.message = [self] { return AppLocalizations::of(self).disableBioLockMsg(); };
        question.cancelLabel = [self] { return AppLocalizations::of(self).cancel(); };
        question.confirmLabel = [self] { return AppLocalizations::of(self).confirmDisable(); };
        question.confirmVariant = AppButton::Variant::Danger;
        auto ask = SettingsQuestionDialog::ask(this, std::move(question));
        const std::optional<bool> confirmed = co_await std::move(ask);
        if (confirmed != true)
            co_return;
        auto store = security.setBiometricEnabled(false);
        co_await std::move(store);
        if (!self)
            co_return;
        _isBiometricEnabled = false;
        refresh();
        refreshAuthGuard();
        co_return;
    }

    auto capabilityTask = security.checkCapability();
    const BiometricCapability capability = co_await std::move(capabilityTask);
    if (!self)
        co_return;
    if (capability == BiometricCapability::notAvailable || capability == BiometricCapability::notEnrolled) {
        const bool missing = capability == BiometricCapability::notAvailable;
        SettingsQuestion notice;
        notice.objectName = missing ? QStringLiteral("biometric_not_supported_dialog")
                                    : QStringLiteral("biometric_not_enrolled_dialog");
        notice.icon = missing ? AppIcon::ErrorOutline : AppIcon::Fingerprint;
        notice.iconRole = AppColorRole::Warning;
        notice.title = [self, missing] {
            const AppLocalizations texts = AppLocalizations::of(self);
            return missing ? texts.deviceNotSupported() : texts.biometricNotEnrolled();
        };
        notice.message = [self, missing] {
            const AppLocalizations texts = AppLocalizations::of(self);
            return missing ? texts.biometricHardwareMissing() : texts.biometricNotEnrolledMsg();
        };
        notice.confirmLabel = [self] { return AppLocalizations::of(self).iKnow(); };
        auto show = SettingsQuestionDialog::ask(this, std::move(notice));
        co_await std::move(show);
        co_return;
    }
    auto authenticate = security.authenticate();
    const bool verified = co_await std::move(authenticate);
    if (!verified) {
        if (self)
            AppToast::showError(self, AppLocalizations::of(self).bioAuthFailed());
        co_return;
    }
    auto store = security.setBiometricEnabled(true);
    co_await std::move(store);
    if (!self)
        co_return;
    _isBiometricEnabled = true;
    refresh();
    refreshAuthGuard();
    AppToast::showSuccess(this, AppLocalizations::of(this).enabledBioLockSuccess(_biometricLabel));
}

QCoro::Task<void> SettingsScreen::showAutoLockDialog()
{
    QPointer<SettingsScreen> self(this);
    using Text = QString (AppLocalizations::*)() const;
    struct Row
    {
        int seconds;
        Text title;
        Text subtitle;
    };
    static const Row rows[] = {
        {0, &AppLocalizations::lockImmediatelyRec, &AppLocalizations::lockImmediatelySub},
        {1800, &AppLocalizations::lock30MinTitle, &AppLocalizations::lock30MinSub},
        {3600, &AppLocalizations::lock1HourTitle, &AppLocalizations::lock1HourSub},
        {10800, &AppLocalizations::lock3HoursTitle, &AppLocalizations::lock3HoursSub},
        {86400, &AppLocalizations::lock1DayTitle, &AppLocalizations::lock1DaySub},
        {604800, &AppLocalizations::lock1WeekTitle, &AppLocalizations::lock1WeekSub},
        {2592000, &AppLocalizations::lock1MonthTitle, &AppLocalizations::lock1MonthSub},
    };
    SettingsPicker picker;
    picker.objectName = QStringLiteral("auto_lock_picker");
    picker.icon = AppIcon::Clock;
    picker.title = [self] { return AppLocalizations::of(self).selectAutoLockTime(); };
    picker.current = _autoLockTimeoutSeconds;
    for (const Row& row : rows) {
        SettingsChoice choice;
        choice.value = row.seconds;
        choice.objectName = QStringLiteral("auto_lock_") + QString::number(row.seconds);
        choice.icon = AppIcon::Clock;
        choice.label = [self, text = row.title] { return (AppLocalizations::of(self).*text)(); };
        choice.description = [self, text = row.subtitle] { return (AppLocalizations::of(self).*text)(); };
        picker.choices.append(std::move(choice));
    }
    auto show = SettingsChoiceDialog::show(this, std::move(picker));
    const std::optional<int> seconds = co_await std::move(show);
    if (!seconds)
        co_return;
    auto store = SecurityService::instance().setAutoLockTimeoutSeconds(*seconds);
    co_await std::move(store);
    if (!self)
        co_return;
    _autoLockTimeoutSeconds = *seconds;
    refresh();
}

void SettingsScreen::lockNow()
{
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    const bool lockVault = user && user->isVaultEncrypted && _operations && !_operations->isVaultLocked();
    const bool lockApp = _isBiometricEnabled;
    QPointer<SettingsOperations> operations = _operations;
    AuthGuard* guard = AuthGuard::of(this);
    if (AppNavigator* navigator = AppNavigator::of(this))
        navigator->pop();
    if (lockVault && operations)
        operations->lockVault();
    if (lockApp && guard)
        guard->lock();
}

QCoro::Task<void> SettingsScreen::setClipboardAutoClear(bool enabled)
{
    _isClipboardAutoClearEnabled = enabled;
    refresh();
    // A failed store leaves the switch as the user set it.
    auto store = ClipboardGuardService::instance().setAutoClearEnabled(enabled);
    co_await std::move(store);
}

void SettingsScreen::openAiAgents()
{
    const std::optional<AuthUser> user = _operations ? _operations->user() : std::nullopt;
    if (!user) {
        AppToast::show(this, AppLocalizations::of(this).aiBrokerSignInFirst());
        return;
    }
    pushPage(_pages.aiAgents);
}

void SettingsScreen::askToSignIn(const QString& prompt)
{
    QPointer<SettingsScreen> self(this);
    AppToast::showInfo(this, prompt,
                       {.actionLabel = AppLocalizations::of(this).vaultE2eeLoginAction(), .onAction = [self] {
                            if (self)
                                self->pushPage(self->_pages.signIn);
                        }});
}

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
    connect(_themeTile, &QAbstractButton::clicked, this, [this] { showThemePicker(); });
    _languageTile = addTile(card, "settings_language_tile", AppIcon::Globe, AppColorRole::Success);
    connect(_languageTile, &QAbstractButton::clicked, this, [this] { showLocalePicker(); });
    _orientationTile = addTile(card, "settings_orientation_tile", AppIcon::Rotate, AppColorRole::ActionSky);
    connect(_orientationTile, &QAbstractButton::clicked, this, [this] { showOrientationPicker(); });
    if (PlatformUtils::isMacOS())
        static_cast<TileGroup*>(card)->addTile(new MacosBackgroundTile);
}

QString SettingsScreen::orientationLabel(AppOrientationMode mode, const AppLocalizations& texts)
{
    switch (mode) {
    case AppOrientationMode::landscape:
        return texts.orientationLandscape();
    case AppOrientationMode::portrait:
        return texts.orientationPortrait();
    case AppOrientationMode::system:
        break;
    }
    return texts.orientationSystem();
}

QCoro::Task<void> SettingsScreen::showThemePicker()
{
    QPointer<SettingsScreen> self(this);
    SettingsPicker picker;
    picker.objectName = QStringLiteral("theme_picker");
    picker.icon = AppIcon::Palette;
    picker.title = [self] { return AppLocalizations::of(self).selectTheme(); };
    const SessionThemeMode current = _operations ? _operations->themeMode() : SessionThemeMode::system;
    picker.current = current == SessionThemeMode::light ? themeLight
        : current == SessionThemeMode::dark             ? themeDark
                                                        : themeSystem;
    picker.choices = {
        {themeSystem, QStringLiteral("theme_system"), AppIcon::Desktop, {},
         [self] { return AppLocalizations::of(self).themeSystem(); }, {}},
        {themeLight, QStringLiteral("theme_light"), AppIcon::Sun, {},
         [self] { return AppLocalizations::of(self).themeLight(); }, {}},
        {themeDark, QStringLiteral("theme_dark"), AppIcon::Moon, {},
         [self] { return AppLocalizations::of(self).themeDark(); }, {}},
    };
    auto show = SettingsChoiceDialog::show(this, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    if (!value || !self || !_operations)
        co_return;
    const SessionThemeMode mode = *value == themeLight ? SessionThemeMode::light
        : *value == themeDark                          ? SessionThemeMode::dark
                                                       : SessionThemeMode::system;
    auto store = _operations->setThemeMode(mode);
    co_await std::move(store);
}

QCoro::Task<void> SettingsScreen::showLocalePicker()
{
    QPointer<SettingsScreen> self(this);
    SettingsPicker picker;
    picker.objectName = QStringLiteral("language_picker");
    picker.icon = AppIcon::Globe;
    picker.title = [self] { return AppLocalizations::of(self).chooseLanguage(); };
    const QString code = _operations ? _operations->locale().value_or(QString()) : QString();
    picker.current = code.isEmpty() ? languageSystem
        : code == QLatin1String("zh") ? std::optional<int>(languageZh)
        : code == QLatin1String("en") ? std::optional<int>(languageEn)
                                      : std::nullopt;
    const AppLocalizations texts = AppLocalizations::of(this);
    picker.choices = {
        {languageSystem, QStringLiteral("language_system"), std::nullopt, texts.languageBadgeAuto(),
         [self] { return AppLocalizations::of(self).languageSystem(); }, {}},
        {languageZh, QStringLiteral("language_zh"), std::nullopt, texts.languageBadgeChinese(),
         [self] { return AppLocalizations::of(self).languageNameChinese(); }, {}},
        {languageEn, QStringLiteral("language_en"), std::nullopt, texts.languageBadgeEnglish(),
         [self] { return AppLocalizations::of(self).languageNameEnglish(); }, {}},
    };
    auto show = SettingsChoiceDialog::show(this, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    if (!value || !self || !_operations)
        co_return;
    std::optional<QString> language;
    if (*value == languageZh)
        language = QStringLiteral("zh");
    else if (*value == languageEn)
        language = QStringLiteral("en");
    auto store = _operations->setLocale(language);
    co_await std::move(store);
}

QCoro::Task<void> SettingsScreen::showOrientationPicker()
{
    QPointer<SettingsScreen> self(this);
    SettingsPicker picker;
    picker.objectName = QStringLiteral("orientation_picker");
    picker.icon = AppIcon::Rotate;
    picker.title = [self] { return AppLocalizations::of(self).chooseScreenOrientation(); };
    picker.current = int(_operations ? _operations->orientationMode() : AppOrientationMode::system);
    picker.choices = {
        {int(AppOrientationMode::system), QStringLiteral("orientation_system"), AppIcon::Rotate, {},
         [self] { return AppLocalizations::of(self).orientationSystem(); },
         [self] { return AppLocalizations::of(self).orientationSystemDesc(); }},
        {int(AppOrientationMode::portrait), QStringLiteral("orientation_portrait"), AppIcon::Desktop, {},
         [self] { return AppLocalizations::of(self).orientationPortrait(); },
         [self] { return AppLocalizations::of(self).orientationPortraitDesc(); }},
        {int(AppOrientationMode::landscape), QStringLiteral("orientation_landscape"), AppIcon::Fullscreen, {},
         [self] { return AppLocalizations::of(self).orientationLandscape(); },
         [self] { return AppLocalizations::of(self).orientationLandscapeDesc(); }},
    };
    auto show = SettingsChoiceDialog::show(this, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    if (!value || !self || !_operations)
        co_return;
    auto store = _operations->setOrientationMode(AppOrientationMode(*value));
    co_await std::move(store);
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
    connect(_exportTile, &QAbstractButton::clicked, this, [this] { handleExportBackup(); });
    _importTile = addTile(card, "settings_import_tile", AppIcon::Download, AppColorRole::TileBlue);
    connect(_importTile, &QAbstractButton::clicked, this, [this] { handleImportBackup(); });
    _migrationTile = addTile(card, "settings_migration_tile", AppIcon::Exchange, AppColorRole::TileIndigo);
    connect(_migrationTile, &QAbstractButton::clicked, this, [this] { handleImportFromThirdParty(); });
    _syncTile = addTile(card, "settings_sync_tile", AppIcon::Refresh, AppColorRole::TileOrange);
    auto* spinner = new BusySpinner(18);
    spinner->setObjectName(QStringLiteral("settings_sync_spinner"));
    _syncSpinner = spinner;
    _syncTile->trailingRow()->addWidget(spinner);
    connect(_syncTile, &QAbstractButton::clicked, this, [this] { handleRefreshRecords(); });
    _clearTile = addTile(card, "settings_clear_data_tile", AppIcon::Eraser, AppColorRole::Error);
    _clearTile->setTitleRole(AppColorRole::Error);
    _clearTile->setChevronRole(AppColorRole::Error);
    connect(_clearTile, &QAbstractButton::clicked, this, [this] { handleClearLocalData(); });
}

QCoro::Task<void> SettingsScreen::handleExportBackup()
{
    if (!_operations)
        co_return;
    if (_operations->allRecords().isEmpty()) {
        AppToast::showWarning(this, AppLocalizations::of(this).noRecordsToExport());
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    auto sheet = AdaptiveModalSheet::show<int>(
        this,
        [self]() -> QWidget* {
            const AppLocalizations texts = AppLocalizations::of(self);
            auto* surface = new SheetSurface(true, QStringLiteral("export_format_handle"), 8, QMargins(12, 10, 12, 14));
            surface->setObjectName(QStringLiteral("export_format_sheet"));
            auto* header = new QHBoxLayout;
            header->setContentsMargins(8, 4, 8, 8);
            header->setSpacing(10);
            header->addWidget(new IconSquare(AppIcon::Upload, AppColorRole::Accent, 30, 16));
            auto* title = new QLabel(texts.chooseExportFormat());
            title->setObjectName(QStringLiteral("export_format_title"));
            title->setFont(AppFonts::ui(16, QFont::Bold));
            header->addWidget(title, 1);
            surface->column()->addLayout(header);
            auto* group = new TileGroup;
            auto* encrypted = new ListTile(AppIcon::Lock, AppColorRole::TileCyan);
            encrypted->setObjectName(QStringLiteral("export_format_encrypted"));
            encrypted->setTexts(texts.aesBackupRecommended(), texts.aesBackupSub());
            auto* csv = new ListTile(AppIcon::Table, AppColorRole::Warning);
            csv->setObjectName(QStringLiteral("export_format_csv"));
            csv->setTexts(texts.exportPlaintextCsv(), texts.exportCsvSub());
            group->addTile(encrypted);
            group->addTile(csv);
            surface->column()->addWidget(group);
            QObject::connect(encrypted, &QAbstractButton::clicked, surface,
                             [surface] { OverlayLayer::pop(surface, exportEncrypted); });
            QObject::connect(csv, &QAbstractButton::clicked, surface, [surface] { OverlayLayer::pop(surface, exportCsv); });
            return surface;
        },
        520);
    const std::optional<int> format = co_await std::move(sheet);
    if (!self || !format)
        co_return;
    if (*format == exportEncrypted)
        exportEncryptedBackup();
    else
        exportPlaintextCsv();
}

void SettingsScreen::showSavedToast(const QString& text, const QString& path)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    if (!PlatformUtils::isDesktop()) {
        AppToast::showSuccess(this, text);
        return;
    }
    const QString fileName = QFileInfo(path).fileName();
    AppToast::showSuccess(this, fileName.isEmpty() ? text : text + QLatin1Char('\n') + fileName,
                          {.actionLabel = PlatformUtils::isMacOS() ? texts.showInFinder() : texts.openFolder(),
                           .onAction = [path] { PlatformUtils::revealInFileManager(path); }});
}

QCoro::Task<void> SettingsScreen::exportEncryptedBackup()
{
    QPointer<SettingsScreen> self(this);
    auto ask = ExportPasswordDialog::show(this);
    const std::optional<ExportConfig> config = co_await std::move(ask);
    if (!self || !config || !_operations)
        co_return;
    try {
        const QList<TotpRecord> records = _operations->allRecords();
        auto save = _operations->backups(this).exportBackup(config->password, records, anchor(), config->isDeviceBound);
        const std::optional<QString> path = co_await std::move(save);
        if (!self || !path)
            co_return;
        const AppLocalizations texts = AppLocalizations::of(this);
        const QString text = config->isDeviceBound
            ? texts.exportSuccessSyncedMirror() + QStringLiteral(" (") + QString::number(records.size()) + QLatin1Char(')')
            : texts.exportedRecordsSuccess(int(records.size()));
        showSavedToast(text, *path);
    } catch (...) {
        if (self)
            AppToast::showError(self, AppLocalizations::of(self).exportFailedWithReason(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> SettingsScreen::exportPlaintextCsv()
{
    QPointer<SettingsScreen> self(this);
    SettingsQuestion warning;
    warning.objectName = QStringLiteral("csv_export_warning");
    warning.icon = AppIcon::WarningTriangle;
    warning.iconRole = AppColorRole::Warning;
    warning.title = [self] { return AppLocalizations::of(self).warning(); };
    warning.message = [self] { return AppLocalizations::of(self).csvExportWarning(); };
    warning.cancelLabel = [self] { return AppLocalizations::of(self).cancel(); };
    warning.confirmLabel = [self] { return AppLocalizations::of(self).iKnowRiskContinueExport(); };
    warning.confirmVariant = AppButton::Variant::Warning;
    auto ask = SettingsQuestionDialog::ask(this, std::move(warning));
    const std::optional<bool> goOn = co_await std::move(ask);
    if (!self || goOn != true || !_operations)
        co_return;
    try {
        const QList<TotpRecord> records = _operations->allRecords();
        auto save = _operations->backups(this).exportCsv(records, anchor());
        const std::optional<QString> path = co_await std::move(save);
        if (!self || !path)
            co_return;
        showSavedToast(AppLocalizations::of(this).exportedCsvSuccess(int(records.size())), *path);
    } catch (...) {
        if (self)
            AppToast::showError(self,
                                AppLocalizations::of(self).exportCsvFailedWithReason(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> SettingsScreen::handleImportBackup()
{
    if (!_operations)
        co_return;
    QPointer<SettingsScreen> self(this);
    QPointer<SettingsOperations> operations = _operations;
    try {
        auto pick = _operations->backups(this).pickAndInspectBackup();
        const std::optional<InspectedBackup> inspected = co_await std::move(pick);
        if (!self || !operations || !inspected)
            co_return;

        // The detector first: another app's export goes to the preview, whatever its name.
        std::optional<DetectedImportResult> detected;
        std::optional<QString> guidance;
        try {
            detected = ImportFormatDetector::detectAndParse(inspected->content, inspected->fileName);
        } catch (const FormatException& error) {
            if (isGuidanceMessage(error.message()))
                guidance = error.message();
        } catch (...) {
            // Anything else unrecognised may still be one of this app's encrypted backups.
        }
        if (guidance) {
            AppToast::showInfo(this, *guidance, {.durationMs = 4000});
            co_return;
        }
        if (detected && !detected->isEncrypted) {
            auto process = ThirdPartyMigrationSheet::processDetectedImport(
                this, &operations->migration(), detected->records, detected->sourceName, detected->notes);
            co_await std::move(process);
            co_return;
        }

        auto import = BackupImportFlow::run(this, *inspected, operations);
        co_await std::move(import);
    } catch (...) {
        if (self)
            AppToast::showError(self, AppLocalizations::of(self).importFailedWithReason(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> SettingsScreen::handleImportFromThirdParty()
{
    if (!_operations)
        co_return;
    auto show = ThirdPartyMigrationSheet::show(this, &_operations->migration());
    co_await std::move(show);
}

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
    QPointer<SettingsOperations> operations = _operations;
    bool failed = false;
    try {
        auto refreshTask = _operations->refreshRecords();
        co_await std::move(refreshTask);
    } catch (...) {
        failed = true;
    }
    if (!self || !operations)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    if (failed) {
        const QString error = operations->errorMessage().value_or(QString());
        AppToast::showError(this, error.isEmpty() ? texts.refreshFailed() : error);
        co_return;
    }
    const QString message = operations->syncMessage().value_or(QString());
    operations->clearSyncMessage();
    AppToast::showInfo(this, message.isEmpty() ? texts.syncAlreadyLatest() : message);
}

QCoro::Task<void> SettingsScreen::handleClearLocalData()
{
    QPointer<SettingsScreen> self(this);
    if (_isBiometricEnabled) {
        auto verify = SecurityService::instance().authenticate(AppLocalizations::of(this).clearDataBioVerifyReason());
        const bool verified = co_await std::move(verify);
        if (!self)
            co_return;
        if (!verified) {
            // The failure itself, not the enable-lock text that the same words once served.
            AppToast::showError(this, AppLocalizations::of(this).clearDataAuthFailed());
            co_return;
        }
    }
    if (!_pages.clearData) {
        showNotAvailable();
        co_return;
    }
    auto dialog = _pages.clearData(this, [self]() -> QCoro::Task<void> {
        if (self) {
            auto task = self->handleExportBackup();
            co_await std::move(task);
        }
    });
    const bool cleared = co_await std::move(dialog);
    if (!self || !cleared)
        co_return;
    auto reload = loadBiometricSettings();
    co_await std::move(reload);
    if (!self)
        co_return;
    refreshAuthGuard();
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
        if (_operations)
            FeedbackDialog::show(this, _operations->feedback());
    });
    if (UpdatePolicy::isInAppUpdateEnabled())
        static_cast<TileGroup*>(card)->addTile(new SoftwareUpdateTile(_operations ? _operations->apiClient() : nullptr));
    _shareTile = addTile(card, "settings_share_tile", AppIcon::Share, AppColorRole::Success);
    // The share hands out the site's download page; a build without a site has none to give.
    _shareTile->setVisible(GrowthNudgeService::canShare());
    connect(_shareTile, &QAbstractButton::clicked, this, [this] { GrowthNudgeService::shareAppWithFriends(this); });
    _aboutTile = addTile(card, "settings_about_tile", AppIcon::InfoOutline, AppColorRole::TileIndigo);
    connect(_aboutTile, &QAbstractButton::clicked, this, [this] { AboutAppDialog::show(this); });
}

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

QCoro::Task<void> SettingsScreen::handleChangePassword()
{
    if (!_pages.changePassword) {
        showNotAvailable();
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    auto dialog = _pages.changePassword(this);
    const bool changed = co_await std::move(dialog);
    if (self && changed)
        AppToast::showSuccess(self, AppLocalizations::of(self).passwordChangeSuccess());
}

QCoro::Task<void> SettingsScreen::handleConfirmLogout()
{
    if (!_operations)
        co_return;
    QPointer<SettingsScreen> self(this);
    // The raw phone (the card above shows it masked), else the user name.
    const std::optional<AuthUser> user = _operations->user();
    QString label;
    if (user && user->phone && !user->phone->isEmpty())
        label = *user->phone;
    else if (user)
        label = user->username;
    bool confirmed = false;
    if (_pages.confirmLogout) {
        auto ask = _pages.confirmLogout(this, label);
        confirmed = co_await std::move(ask);
    } else {
        auto ask = LogoutConfirmDialog::show(this, label);
        const std::optional<bool> answer = co_await std::move(ask);
        confirmed = answer.value_or(false);
    }
    if (!self || !confirmed || !_operations)
        co_return;
    // The page closes before the sign-out runs; the home shows the result when it arrives. The
    // page's own operations outlive it until then.
    QPointer<SettingsOperations> operations = _operations;
    const bool owned = operations->parent() == this;
    if (owned)
        operations->setParent(nullptr);
    popToRoot();
    try {
        auto logout = operations->logout();
        co_await std::move(logout);
    } catch (...) {
        // Signed out locally whatever the server said.
    }
    if (owned && operations)
        operations->deleteLater();
}

QCoro::Task<void> SettingsScreen::handleConfirmDeleteAccount()
{
    if (!_pages.deleteAccount) {
        showNotAvailable();
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    auto dialog = _pages.deleteAccount(this);
    const bool deleted = co_await std::move(dialog);
    if (self && deleted)
        self->popToRoot();
}
