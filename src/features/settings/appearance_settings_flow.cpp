/*
 * Runs three pickers that share one course: read the current setting, describe the choices with
 * integer ids, wait for the dialog, then turn the chosen id back into a setting and store it. The
 * view may be destroyed while a dialog is open, and the flow is its child, so each picker checks a
 * guarded pointer to the view before it touches a member again. Closing a dialog without a choice
 * stores nothing.
 */
#include "features/settings/appearance_settings_flow.h"

#include "core/localization/app_localizations.h"
#include "features/settings/appearance_settings_operations.h"
#include "widgets/choice_dialog.h"

#include <QPointer>
#include <QWidget>

namespace {
// Ids that live only between a picker and its answer. They must differ within one picker but may
// repeat across pickers, as the language ids below do; the settings themselves are stored as enum
// values or language codes.
constexpr int themeSystem = 0;
constexpr int themeLight = 1;
constexpr int themeDark = 2;
constexpr int languageSystem = 0;
constexpr int languageZh = 1;
constexpr int languageEn = 2;
} // namespace

// Being a child of the view, the flow is deleted with it, which is why the pickers guard the view
// and not the flow.
AppearanceSettingsFlow::AppearanceSettingsFlow(AppearanceSettingsOperations* operations, QWidget* view)
    : QObject(view), _operations(operations), _view(view)
{
}

QString AppearanceSettingsFlow::orientationLabel(AppOrientationMode mode, const AppLocalizations& texts)
{
    // The system mode leaves the switch for the return below, which also answers for a value
    // outside the enum.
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

QCoro::Task<void> AppearanceSettingsFlow::showThemePicker()
{
    // Becomes null when the view is destroyed during the wait; a plain pointer would dangle.
    QPointer<QWidget> self(_view);
    ChoicePicker picker;
    picker.objectName = QStringLiteral("theme_picker");
    picker.icon = AppIcon::Palette;
    // A function rather than a string, so each call looks the text up in the language then in
    // force. It captures the guarded pointer by value because it is moved into the dialog with the
    // picker.
    picker.title = [self] { return AppLocalizations::of(self).selectTheme(); };
    // Without operations the picker still opens, with the system theme marked.
    const SessionThemeMode current = _operations ? _operations->themeMode() : SessionThemeMode::system;
    picker.current = current == SessionThemeMode::light ? themeLight
        : current == SessionThemeMode::dark             ? themeDark
                                                        : themeSystem;
    picker.choices = {
        {themeSystem,
         QStringLiteral("theme_system"),
         AppIcon::Desktop,
         {},
         [self] { return AppLocalizations::of(self).themeSystem(); },
         {}},
        {themeLight,
         QStringLiteral("theme_light"),
         AppIcon::Sun,
         {},
         [self] { return AppLocalizations::of(self).themeLight(); },
         {}},
        {themeDark,
         QStringLiteral("theme_dark"),
         AppIcon::Moon,
         {},
         [self] { return AppLocalizations::of(self).themeDark(); },
         {}},
    };
    auto show = ChoiceDialog::show(_view, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    // The order matters: once the view is gone so is this flow, and the check of self stops the
    // condition before _operations is read from it.
    if (!value || !self || !_operations)
        co_return;
    // The reverse of the mapping above: id 2 gives dark, 1 gives light and anything else the
    // system theme.
    const SessionThemeMode mode = *value == themeLight ? SessionThemeMode::light
        : *value == themeDark                          ? SessionThemeMode::dark
                                                       : SessionThemeMode::system;
    auto store = _operations->setThemeMode(mode);
    co_await std::move(store);
}

QCoro::Task<void> AppearanceSettingsFlow::showLocalePicker()
{
    QPointer<QWidget> self(_view);
    ChoicePicker picker;
    picker.objectName = QStringLiteral("language_picker");
    picker.icon = AppIcon::Globe;
    picker.title = [self] { return AppLocalizations::of(self).chooseLanguage(); };
    // No stored language and an empty code both end as an empty string, which marks the system
    // entry.
    const QString code = _operations ? _operations->locale().value_or(QString()) : QString();
    // "zh" marks id 1 and "en" id 2. A code without an entry, such as "fr", marks none, so the
    // picker does not claim a choice the user never made. The explicit optional gives the branches
    // a type that nullopt can convert to.
    picker.current = code.isEmpty()   ? languageSystem
        : code == QLatin1String("zh") ? std::optional<int>(languageZh)
        : code == QLatin1String("en") ? std::optional<int>(languageEn)
                                      : std::nullopt;
    // The badges are plain strings, looked up once as the picker opens, unlike the labels, which
    // are functions.
    const AppLocalizations texts = AppLocalizations::of(_view);
    picker.choices = {
        {languageSystem,
         QStringLiteral("language_system"),
         std::nullopt,
         texts.languageBadgeAuto(),
         [self] { return AppLocalizations::of(self).languageSystem(); },
         {}},
        {languageZh,
         QStringLiteral("language_zh"),
         std::nullopt,
         texts.languageBadgeChinese(),
         [self] { return AppLocalizations::of(self).languageNameChinese(); },
         {}},
        {languageEn,
         QStringLiteral("language_en"),
         std::nullopt,
         texts.languageBadgeEnglish(),
         [self] { return AppLocalizations::of(self).languageNameEnglish(); },
         {}},
    };
    auto show = ChoiceDialog::show(_view, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    if (!value || !self || !_operations)
        co_return;
    // Stays empty for the system entry, which is how setLocale() is told to follow the system.
    std::optional<QString> language;
    if (*value == languageZh)
        language = QStringLiteral("zh");
    else if (*value == languageEn)
        language = QStringLiteral("en");
    auto store = _operations->setLocale(language);
    co_await std::move(store);
}

QCoro::Task<void> AppearanceSettingsFlow::showOrientationPicker()
{
    QPointer<QWidget> self(_view);
    ChoicePicker picker;
    picker.objectName = QStringLiteral("orientation_picker");
    picker.icon = AppIcon::Rotate;
    picker.title = [self] { return AppLocalizations::of(self).chooseScreenOrientation(); };
    // Here the enum's own values serve as ids, so no separate constants or mapping are needed.
    picker.current = int(_operations ? _operations->orientationMode() : AppOrientationMode::system);
    picker.choices = {
        {int(AppOrientationMode::system),
         QStringLiteral("orientation_system"),
         AppIcon::Rotate,
         {},
         [self] { return AppLocalizations::of(self).orientationSystem(); },
         [self] { return AppLocalizations::of(self).orientationSystemDesc(); }},
        {int(AppOrientationMode::portrait),
         QStringLiteral("orientation_portrait"),
         AppIcon::Desktop,
         {},
         [self] { return AppLocalizations::of(self).orientationPortrait(); },
         [self] { return AppLocalizations::of(self).orientationPortraitDesc(); }},
        {int(AppOrientationMode::landscape),
         QStringLiteral("orientation_landscape"),
         AppIcon::Fullscreen,
         {},
         [self] { return AppLocalizations::of(self).orientationLandscape(); },
         [self] { return AppLocalizations::of(self).orientationLandscapeDesc(); }},
    };
    auto show = ChoiceDialog::show(_view, std::move(picker));
    const std::optional<int> value = co_await std::move(show);
    if (!value || !self || !_operations)
        co_return;
    // Undoes the int() conversion used for the ids above.
    auto store = _operations->setOrientationMode(AppOrientationMode(*value));
    co_await std::move(store);
}
