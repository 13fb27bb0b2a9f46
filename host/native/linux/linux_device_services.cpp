/*
 * Adapts the callbacks and pointers in Sources to the interfaces the dispatcher calls. The object
 * answers some services itself and leaves secrets to _secrets and hotkey and typing to _quickFill.
 * A callback that was not set gives the failure answer or does nothing.
 */
#include "linux_device_services.h"

#include "sensitive_clipboard.h"

// _secrets and _quickFill are built from _sources, so _sources must stay declared before them in
// the class.
LinuxDeviceServices::LinuxDeviceServices(Sources sources)
    : _sources(std::move(sources)), _secrets(_sources.keys), _quickFill(_sources.quickFill)
{
}

DeviceCallDispatcher::Services LinuxDeviceServices::services()
{
    // These are borrowed pointers into this object, so it has to outlive any dispatcher using
    // them.
    DeviceCallDispatcher::Services services;
    services.deviceId = this;
    services.secrets = &_secrets;
    services.hotkey = &_quickFill;
    services.autoTyper = &_quickFill;
    services.clipboard = this;
    services.shell = this;
    services.window = this;
    return services;
}

std::optional<std::string> LinuxDeviceServices::deviceUniqueId()
{
    const std::optional<QString> id = _sources.deviceId ? _sources.deviceId() : std::nullopt;
    if (!id)
        return std::nullopt;
    return id->toStdString();
}

bool LinuxDeviceServices::supported() const
{
    return _quickFill.supported();
}

bool LinuxDeviceServices::copy(std::string_view text)
{
    QString copy = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return SensitiveClipboard::write(copy);
}

bool LinuxDeviceServices::openAppSettings()
{
    return _sources.openAppSettings ? _sources.openAppSettings() : false;
}

void LinuxDeviceServices::bringToForeground()
{
    if (_sources.bringToForeground)
        _sources.bringToForeground();
}

void LinuxDeviceServices::minimizeToBackground()
{
    if (_sources.minimizeToBackground)
        _sources.minimizeToBackground();
}
