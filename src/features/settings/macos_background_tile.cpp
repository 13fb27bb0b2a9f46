/*
 * Shows and changes whether closing the window hides the app. The tile and its switch share one
 * setter, which updates the cached value, the switch and the window service in that order.
 */
#include "features/settings/macos_background_tile.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/macos_window_service.h"
#include "widgets/retranslate_hook.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>

// _enabled is read through _window, so _window has to stay declared before it.
MacosBackgroundTile::MacosBackgroundTile(MacosWindowService& window, QWidget* parent)
    : ListTile(AppIcon::Layers, AppColorRole::TileIndigo, parent), _window(window), _switch(new ToggleSwitch),
      _enabled(_window.isHideToBackgroundOnCloseEnabledSync())
{
    setObjectName(QStringLiteral("macos_hide_on_close_tile"));
    _switch->setObjectName(QStringLiteral("macos_hide_on_close_switch"));
    _switch->setChecked(_enabled);
    addSwitch(_switch);
    connect(_switch, &ToggleSwitch::valueRequested, this, &MacosBackgroundTile::setEnabledValue);
    // Negates the cached value, which the setter updates at once, so two quick taps starting from
    // on give off and then on.
    connect(this, &QAbstractButton::clicked, this, [this] { setEnabledValue(!_enabled); });
    RetranslateHook::install(this);
}

void MacosBackgroundTile::setEnabledValue(bool enabled)
{
    _enabled = enabled;
    _switch->setChecked(enabled);
    // Failures are logged by the service; the switch keeps the new value.
    _window.setHideToBackgroundOnCloseEnabled(enabled);
}

void MacosBackgroundTile::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTexts(texts.macosHideOnCloseTitle(), texts.macosHideOnCloseSub());
}
