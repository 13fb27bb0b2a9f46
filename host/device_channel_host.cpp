#include "device_channel_host.h"

#include "local_secret_wrapper.h"
#include "quick_fill_backend.h"
#include "sensitive_clipboard.h"
#include "wrapping_key_store.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
ChannelReply nullReply()
{
    return ChannelReply::success(QCborValue(QCborValue::Null));
}

// Standard Base64 only; anything else counts as undecodable.
std::optional<SecretBytes> decodeBase64(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return SecretBytes::takeByteArray(decoded.decoded);
}
} // namespace

DeviceChannelHost::DeviceChannelHost(Services services) : _services(std::move(services)) {}

QCoro::Task<ChannelReply> DeviceChannelHost::handleDeviceCall(const ChannelCall& call)
{
    const QString& method = call.method;
    if (method == QLatin1String("getDeviceUniqueId")) {
        const std::optional<QString> id = _services.deviceId ? _services.deviceId() : std::nullopt;
        if (!id || id->isEmpty())
            co_return ChannelReply::error(QStringLiteral("DEVICE_ID_UNAVAILABLE"),
                                          QStringLiteral("The device identifier could not be stored"));
        co_return ChannelReply::success(*id);
    }
    if (method == QLatin1String("openAppSettings"))
        co_return ChannelReply::success(_services.openAppSettings ? _services.openAppSettings() : false);
    if (method == QLatin1String("wrapDeviceSecret"))
        co_return co_await wrapDeviceSecret(call.arguments);
    if (method == QLatin1String("unwrapDeviceSecret"))
        co_return co_await unwrapDeviceSecret(call.arguments);
    if (method == QLatin1String("getDesktopAutofillCapabilities"))
        co_return capabilities();
    if (method == QLatin1String("setGlobalQuickFillHotkeyEnabled")) {
        const bool enabled = ChannelCodec::boolArgument(call.arguments, QStringLiteral("enabled"), true);
        co_return ChannelReply::success(quickFillSupported() && _services.quickFill->setHotkeyEnabled(enabled));
    }
    if (method == QLatin1String("performAutoType"))
        co_return performAutoType(call.arguments);
    if (method == QLatin1String("copySensitiveClipboard")) {
        QString text = ChannelCodec::stringArgument(call.arguments, QStringLiteral("text"));
        co_return ChannelReply::success(SensitiveClipboard::write(text));
    }
    if (method == QLatin1String("bringToForeground")) {
        if (_services.bringToForeground)
            _services.bringToForeground();
        co_return ChannelReply::success(true);
    }
    if (method == QLatin1String("minimizeToBackground")) {
        if (_services.minimizeToBackground)
            _services.minimizeToBackground();
        co_return ChannelReply::success(true);
    }
    // "installPackage" is deliberately not served: it would open any path it is given.
    co_return ChannelReply::notImplemented();
}

QCoro::Task<ChannelReply> DeviceChannelHost::wrapDeviceSecret(const QCborValue& arguments)
{
    const std::optional<SecretBytes> plaintext = decodeBase64(ChannelCodec::stringArgument(arguments, QStringLiteral("plaintext")));
    if (!plaintext || !_services.keys || !co_await _services.keys->ensureKey())
        co_return nullReply();
    const std::optional<QString> wrapped = LocalSecretWrapper::wrap(_services.keys->key(), *plaintext);
    co_return wrapped ? ChannelReply::success(*wrapped) : nullReply();
}

QCoro::Task<ChannelReply> DeviceChannelHost::unwrapDeviceSecret(const QCborValue& arguments)
{
    const QString ciphertext = ChannelCodec::stringArgument(arguments, QStringLiteral("ciphertext"));
    if (ciphertext.size() < 5 || !ciphertext.startsWith(QLatin1String(LocalSecretWrapper::prefix)) || !_services.keys ||
        !co_await _services.keys->ensureKey())
        co_return nullReply();
    std::optional<SecretBytes> plain = LocalSecretWrapper::unwrap(_services.keys->key(), ciphertext);
    if (!plain)
        co_return nullReply();
    QByteArray raw = plain->toByteArray();
    QByteArray encoded = raw.toBase64();
    const QString answer = QString::fromLatin1(encoded);
    SecretBytes::wipe(raw);
    SecretBytes::wipe(encoded);
    co_return ChannelReply::success(answer);
}

bool DeviceChannelHost::quickFillSupported() const
{
    return _services.quickFill && _services.quickFill->isSupported();
}

ChannelReply DeviceChannelHost::capabilities() const
{
    // Away from X11 (Wayland) the desktop offers neither a global hotkey nor typing.
    const bool supported = quickFillSupported();
    QCborMap map;
    map.insert(QStringLiteral("globalHotkeySupported"), supported);
    map.insert(QStringLiteral("globalHotkeyRegistered"), supported && _services.quickFill->isHotkeyRegistered());
    map.insert(QStringLiteral("autoTypeSupported"), supported);
    map.insert(QStringLiteral("sensitiveClipboardSupported"), supported);
    map.insert(QStringLiteral("hotkeyLabel"), QStringLiteral("Ctrl+Alt+L"));
    return ChannelReply::success(map);
}

ChannelReply DeviceChannelHost::performAutoType(const QCborValue& arguments)
{
    QString username = ChannelCodec::stringArgument(arguments, QStringLiteral("username"));
    QString password = ChannelCodec::stringArgument(arguments, QStringLiteral("password"));
    const bool pressEnter = ChannelCodec::boolArgument(arguments, QStringLiteral("pressEnter"), false);
    const bool started = quickFillSupported() && _services.quickFill->performAutoType(username, password, pressEnter);
    username.fill(QChar(0));
    password.fill(QChar(0));
    return ChannelReply::success(started);
}

bool DeviceChannelHost::openDesktopSettings()
{
    static const char* const programs[] = {"gnome-control-center", "systemsettings", "xfce4-settings-manager",
                                           "mate-control-center", "lxqt-config", "cinnamon-settings"};
    for (const char* name : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return true;
    }
    return false;
}
