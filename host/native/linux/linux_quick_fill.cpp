/*
 * Forwards hotkey and typing requests to the backend, with supported() as the common gate.
 */
#include "linux_quick_fill.h"

#include "quick_fill_backend.h"

#include "core/utils/secret_bytes.h"

LinuxQuickFill::LinuxQuickFill(QuickFillBackend* backend) : _backend(backend) {}

bool LinuxQuickFill::supported() const
{
    return _backend && _backend->isSupported();
}

bool LinuxQuickFill::registered() const
{
    // supported() must come first, as it is also the null check for _backend.
    return supported() && _backend->isHotkeyRegistered();
}

bool LinuxQuickFill::setEnabled(bool enabled)
{
    return supported() && _backend->setHotkeyEnabled(enabled);
}

bool LinuxQuickFill::startAutoType(std::string_view username, std::string_view password, bool pressEnter)
{
    if (!supported())
        return false;
    QString user = QString::fromUtf8(username.data(), static_cast<qsizetype>(username.size()));
    QString pass = QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size()));
    const bool started = _backend->performAutoType(user, pass, pressEnter);
    // If the backend still shares this string, the non-const data() detaches first, so the wipe
    // leaves text waiting to be typed intact.
    SecretBytes::wipe(user.data(), static_cast<std::size_t>(user.size()) * sizeof(QChar));
    SecretBytes::wipe(pass.data(), static_cast<std::size_t>(pass.size()) * sizeof(QChar));
    return started;
}
