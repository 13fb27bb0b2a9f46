/*
 * Shows the state of the system's passkey and password provider and turns a tap into the step that
 * fits it. refresh() works out what is shown, and the action of a tap, from the platform, the last
 * native status and the active records; onTap() only follows that action. refreshStatus() asks the
 * native side when the tile is made and when the app resumes, then calls refresh(), while session
 * and language changes call refresh() alone. The coroutines hold a QPointer because the tile may
 * be gone when a wait ends.
 */
#include "features/settings/passkey_provider_tile.h"

#include "core/localization/app_localizations.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/utils/platform_utils.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/settings/desktop_quick_fill_options_dialog.h"
#include "features/settings/settings_operations.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/elided_lines_label.h"
#include "widgets/question_dialog.h"
#include "widgets/retranslate_hook.h"
#include "widgets/status_pill.h"

#include <QHBoxLayout>
#include <QLabel>

PasskeyProviderTile::PasskeyProviderTile(SettingsOperations* operations, const DeviceServices& devices,
                                         QWidget* parent)
    : ListTile(AppIcon::Key, AppColorRole::Accent, parent), _operations(operations), _devices(devices), _statusLine(new QWidget),
      _pill(new StatusPill), _counts(new QLabel), _chip(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("settings_passkey_provider_tile"));
    titleLabel()->setObjectName(QStringLiteral("passkey_provider_title"));
    _pill->setObjectName(QStringLiteral("passkey_provider_status_pill"));
    _chip->setObjectName(QStringLiteral("passkey_provider_action_chip"));
    _counts->setObjectName(QStringLiteral("passkey_provider_counts"));
    auto* line = new QHBoxLayout(_statusLine);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    // Left with the counts hidden too: alone in the line it would sit in its middle.
    line->addWidget(_pill, 0, Qt::AlignLeft);
    _counts->setTextFormat(Qt::PlainText);
    _counts->setWordWrap(true);
    _counts->setFont(AppFonts::ui(12));
    line->addWidget(_counts, 1);
    // Index 1 makes this the second item of the text column, while the chip further down is
    // appended at its end.
    textColumn()->insertWidget(1, _statusLine);
    // The chip only shows what a tap on the tile does.
    _chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keyboard focus is refused as well, so the tile stays the one target for keys as for taps.
    _chip->setFocusPolicy(Qt::NoFocus);
    _chip->setPadding(10, 4);
    _chip->setFont(AppFonts::ui(12, QFont::DemiBold));
    textColumn()->addWidget(_chip, 0, Qt::AlignLeft);
    connect(this, &QAbstractButton::clicked, this, &PasskeyProviderTile::onTap);
    // The tile also works without operations: it then counts no records and cannot open the
    // quick-fill palette.
    if (_operations)
        connect(_operations, &SettingsOperations::changed, this, &PasskeyProviderTile::refresh);
    // The user may change the provider in the system settings and come back, so the status is
    // asked for again on resume.
    if (AppLifecycle* lifecycle = _devices.lifecycle) {
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
            if (state == AppLifecycle::State::resumed)
                refreshStatus();
        });
    }
    RetranslateHook::install(this);
    // The answer comes later. Until then _status is unset and a refresh uses a fallback made from
    // the local counts.
    refreshStatus();
}

// Counts records and not credentials: one with both a password and a secret adds 1. Values of only
// spaces do not count, so a record with both, one with a blank password and no secret, and one
// with just a secret give 2.
int PasskeyProviderTile::countActivePasswords(const QList<TotpRecord>& active)
{
    int count = 0;
    for (const TotpRecord& record : active) {
        if (!record.password().value_or(QString()).trimmed().isEmpty()
            || !record.secret().value_or(QString()).trimmed().isEmpty())
            ++count;
    }
    return count;
}

// Adds up the passkeys themselves, so records holding 2, 0 and 1 give 3. A record can count here
// and in countActivePasswords() as well.
int PasskeyProviderTile::countActivePasskeys(const QList<TotpRecord>& active)
{
    int count = 0;
    for (const TotpRecord& record : active)
        count += int(record.passkeys().size());
    return count;
}

QCoro::Task<void> PasskeyProviderTile::refreshStatus()
{
    QPointer<PasskeyProviderTile> self(this);
    auto task = _devices.passkeys.getStatus();
    NativePasskeyStatus status = co_await std::move(task);
    if (!self)
        co_return;
    // Kept so that later refreshes can reuse it without asking the native side again.
    _status = std::move(status);
    refresh();
}

void PasskeyProviderTile::retranslate()
{
    refresh();
}

// Starts from empty values on each call, so a branch sets only what it wants shown and nothing
// from an earlier state remains. The widgets are updated together at the end.
void PasskeyProviderTile::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.passkeyProviderSectionTitle());
    const QString os = PlatformUtils::operatingSystem();
    QString guide;
    std::optional<std::pair<QString, AppColorRole>> pill;
    QString counts;
    std::optional<std::pair<QString, bool>> chip; // text, red
    bool showChevron = false;
    bool smallOpenIcon = false;
    _action = Action::none;

    // On these systems the native status is not consulted; the tile leads to the app's own
    // quick-fill options.
    if (os == QLatin1String("windows") || os == QLatin1String("linux")) {
        pill = std::make_pair(texts.desktopQuickFillBadge(), AppColorRole::Accent);
        guide = texts.passkeyProviderDesktopGuide();
        showChevron = true;
        _action = Action::desktopOptions;
    } else {
        const QList<TotpRecord> active = _operations ? _operations->activeRecords() : QList<TotpRecord>();
        const int localPasswords = countActivePasswords(active);
        const int localPasskeys = countActivePasskeys(active);
        const NativePasskeyStatus status =
            _status ? *_status : NativePasskeyStatus::unsupportedFallback(localPasskeys, localPasswords);
        // With neither passkeys nor autofill supported only a guide is shown, and since the action
        // stays none the tile cannot be tapped.
        if (!status.supported && !status.autofillSupported) {
            guide = PlatformUtils::isOhos() ? texts.passkeyProviderOhosGuide() : texts.passkeyProviderDesktopGuide();
        } else if (status.osVersionOk || status.autofillSupported) {
            // Reached when the system version is sufficient or autofill works without it. The
            // guide set here stays unless a state below replaces or clears it.
            guide = PlatformUtils::isAndroid() ? texts.passkeyProviderAndroidGuide()
                : PlatformUtils::isIOS()       ? texts.passkeyProviderIosGuide()
                                               : texts.passkeyProviderMacosGuide();
            // A native count below 1 gives way to the local one: native 0 with local 5 shows 5,
            // but native 3 with local 5 shows 3.
            const int passwords = status.passwordCount < 1 ? localPasswords : int(status.passwordCount);
            const int passkeys = status.passkeyCount < 1 ? localPasskeys : int(status.passkeyCount);
            const QString countText = texts.autofillProviderCounts(passwords, passkeys);
            // Autofill decides only when the system version falls short. An unset value matches
            // neither true nor false, so both flags can be false. Both can also be true, as with
            // enabled false, autofill enabled and an insufficient version; the enabled case is
            // tested first and wins.
            const bool enabledNow =
                status.enabled == true || (!status.osVersionOk && status.autofillEnabled == true);
            const bool disabledNow =
                status.enabled == false || (!status.osVersionOk && status.autofillEnabled == false);
            showChevron = true;
            // The default for the states below; only the desync case replaces it.
            _action = Action::openSystemSettings;
            // Tested before the enabled and disabled cases, so a desync is shown even when the
            // provider reports itself enabled.
            if (status.romDesync) {
                pill = std::make_pair(texts.passkeyProviderRomDesyncBadge(), AppColorRole::Error);
                counts = countText;
                guide = texts.autofillPasswordReadyPasskeyDesync();
                chip = std::make_pair(texts.passkeyProviderTroubleshootAction(), true);
                _action = Action::romDesyncHelp;
            } else if (enabledNow) {
                pill = std::make_pair(texts.passkeyProviderStatusEnabled(), AppColorRole::Success);
                counts = countText;
                // An enabled provider needs no instructions, so the subtitle is emptied; a tap
                // still opens the system settings.
                guide.clear();
            } else if (disabledNow) {
                // The counts are left out here, and the guide stays to explain what to do.
                pill = std::make_pair(texts.passkeyProviderStatusDisabled(), AppColorRole::Warning);
                chip = std::make_pair(texts.passkeyProviderOpenSettings(), false);
            } else {
                // Neither enabled nor disabled is known: no pill is shown, and the open icon takes
                // the place of the chevron.
                counts = countText;
                showChevron = false;
                smallOpenIcon = true;
            }
        } else {
            // What is left is a system that supports passkeys in principle but has too low a
            // version and no autofill. The label falls back to "OS" when no minimum is given.
            guide = texts.passkeyProviderOsTooOld(status.minOsLabel.value_or(QStringLiteral("OS")));
        }
    }

    setSubtitle(guide);
    _pill->setVisible(pill.has_value());
    if (pill)
        _pill->setState(pill->first, pill->second);
    _counts->setVisible(!counts.isEmpty());
    _counts->setText(counts);
    // Hidden when both parts are, so that an empty row takes no space between the texts.
    _statusLine->setVisible(pill.has_value() || !counts.isEmpty());
    _chip->setVisible(chip.has_value());
    if (chip) {
        _chip->setLabel(chip->first);
        // The flag marks the troubleshooting chip, which turns red and gets a chevron because it
        // leads to a dialog; the other chip gets the open icon because it leaves the app.
        _chip->setVariant(chip->second ? AppButton::Variant::Danger : AppButton::Variant::Primary);
        _chip->setAppIcon(chip->second ? AppIcon::ChevronRight : AppIcon::OpenInNew, AppButton::IconPosition::Trailing);
    }
    // One icon view serves both cases: either flag makes it visible, and the open icon wins if
    // both are set.
    setChevronVisible(showChevron || smallOpenIcon);
    chevron()->setIcon(smallOpenIcon ? AppIcon::OpenInNew : AppIcon::ChevronRight);
    setTappable(_action != Action::none);
}

// Acts on what the last refresh() chose, so a tap matches what the tile shows. The dialog
// coroutines are not awaited and go on by themselves.
void PasskeyProviderTile::onTap()
{
    switch (_action) {
    case Action::none:
        break;
    case Action::desktopOptions:
        showDesktopQuickFillOptions();
        break;
    case Action::openSystemSettings:
        _devices.passkeys.openSystemSettings();
        break;
    case Action::romDesyncHelp:
        showRomDesyncDialog();
        break;
    }
}

QCoro::Task<void> PasskeyProviderTile::showDesktopQuickFillOptions()
{
    QPointer<PasskeyProviderTile> self(this);
    // Bound before the first wait, so the later calls do not go through a tile that may be gone.
    DesktopAutofillService& service = _devices.autofill;
    auto capabilitiesTask = service.getCapabilities();
    DesktopAutofillCapabilities capabilities = co_await std::move(capabilitiesTask);
    auto hotkeyTask = service.isGlobalHotkeyEnabled();
    const bool hotkey = co_await std::move(hotkeyTask);
    auto autoTypeTask = service.isAutoTypeEnabled();
    const bool autoType = co_await std::move(autoTypeTask);
    // One check after the three reads is enough, since none of them uses the tile; the dialog
    // below needs it as its context.
    if (!self)
        co_return;
    auto dialog = DesktopQuickFillOptionsDialog::show(this, service, std::move(capabilities), hotkey, autoType);
    const auto outcome = co_await std::move(dialog);
    // A dismissed dialog gives no outcome, which also differs from openQuickFill and ends here.
    // The tile is checked first because _operations is one of its members.
    if (!self || outcome != DesktopQuickFillOptionsDialog::Outcome::openQuickFill || !_operations)
        co_return;
    auto palette = DesktopQuickFillDialog::show(this, _operations->quickFill(), _devices.appLock);
    co_await std::move(palette);
}

QCoro::Task<void> PasskeyProviderTile::showRomDesyncDialog()
{
    QPointer<PasskeyProviderTile> self(this);
    Question question;
    question.objectName = QStringLiteral("passkey_rom_desync_dialog");
    question.icon = AppIcon::WarningTriangle;
    question.iconRole = AppColorRole::Error;
    // The texts are given as functions, so each is looked up in the language in force when it is
    // called.
    question.title = [self] { return AppLocalizations::of(self).passkeyProviderRomDesyncDialogTitle(); };
    question.message = [self] { return AppLocalizations::of(self).passkeyProviderRomDesyncDialogBody(); };
    // The last value of each entry is the answer it gives: false here, true for the one that opens
    // the settings.
    question.answers.append({[self] { return AppLocalizations::of(self).passkeyProviderRomDesyncDismiss(); },
                             question.objectName + QStringLiteral("_cancel"), AppButton::Variant::Text, false});
    question.answers.append({[self] { return AppLocalizations::of(self).passkeyProviderRomDesyncOpenSettings(); },
                             question.objectName + QStringLiteral("_confirm"), AppButton::Variant::Primary, true});
    auto ask = QuestionDialog::ask(this, std::move(question));
    const std::optional<bool> check = co_await std::move(ask);
    // Dismissing the question gives no value, which does not equal true, so only the confirming
    // answer opens the settings.
    if (check == true && self)
        self->_devices.passkeys.openSystemSettings();
}
