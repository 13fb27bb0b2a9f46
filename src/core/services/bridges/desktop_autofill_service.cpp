/*
 * Keeps two on/off preferences in the app's storage and turns quick-fill requests into calls on
 * the device channel, reducing each reply to a plain answer. Preferences are written as "1" or "0"
 * and read back through readFlag. In the other direction, a handler on the same channel runs the
 * stored callback when the host reports the hotkey. The callback and its owner live on the
 * singleton and are set and cleared together.
 */
#include "core/services/bridges/desktop_autofill_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/bridges/method_channel.h"

#include <QCborMap>
#include <QDebug>

namespace {
const QString hotkeyMethod = QStringLiteral("onGlobalQuickFillHotkey");

// "1", "true" and "TRUE" are on; anything else, such as "yes" or an empty string, is off.
bool isOn(const QString& value)
{
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
} // namespace

DesktopAutofillService& DesktopAutofillService::instance()
{
    static DesktopAutofillService service;
    return service;
}

// The fallback covers an absent value and a failed read. A stored value that isOn does not
// recognise is off, even when the fallback is true.
QCoro::Task<bool> DesktopAutofillService::readFlag(const char* key, bool missing)
{
    try {
        auto read = AppStorage::instance().getString(QString::fromLatin1(key));
        const std::optional<QString> value = co_await std::move(read);
        co_return value ? isOn(*value) : missing;
    } catch (const std::exception& error) {
        qDebug() << "[DesktopAutofill] reading" << key << "failed:" << error.what();
        co_return missing;
    }
}

QCoro::Task<bool> DesktopAutofillService::isAutoTypeEnabled()
{
    // Off until the user has opted in, and also off when the preference cannot be read.
    auto read = readFlag(autoTypeKey, false);
    co_return co_await std::move(read);
}

QCoro::Task<void> DesktopAutofillService::setAutoTypeEnabled(bool enabled)
{
    co_await AppStorage::instance().setString(QString::fromLatin1(autoTypeKey),
                                              enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

QCoro::Task<bool> DesktopAutofillService::isGlobalHotkeyEnabled()
{
    // On unless a stored value turns it off, the opposite default to auto-type.
    auto read = readFlag(hotkeyKey, true);
    co_return co_await std::move(read);
}

QCoro::Task<bool> DesktopAutofillService::setGlobalHotkeyEnabled(bool enabled)
{
    // If the store throws, the call ends here and the host is never asked, so it cannot run ahead
    // of the preference.
    co_await AppStorage::instance().setString(QString::fromLatin1(hotkeyKey),
                                              enabled ? QStringLiteral("1") : QStringLiteral("0"));
    QCborMap arguments;
    arguments.insert(QStringLiteral("enabled"), enabled);
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("setGlobalQuickFillHotkeyEnabled"), arguments);
    const ChannelReply reply = co_await std::move(call);
    co_return reply.kind == ChannelReply::Kind::success && reply.result.isTrue();
}

QCoro::Task<void> DesktopAutofillService::syncNativeHotkeyPreference()
{
    // With nothing stored this yields true, so a fresh installation tells the host to enable the
    // hotkey.
    auto read = isGlobalHotkeyEnabled();
    const bool enabled = co_await std::move(read);
    QCborMap arguments;
    arguments.insert(QStringLiteral("enabled"), enabled);
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("setGlobalQuickFillHotkeyEnabled"), arguments);
    co_await std::move(call);
}

QCoro::Task<DesktopAutofillCapabilities> DesktopAutofillService::getCapabilities()
{
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("getDesktopAutofillCapabilities"));
    const ChannelReply reply = co_await std::move(call);
    // A success reply that is not a map gets the platform fallback too, just like an error.
    if (reply.kind == ChannelReply::Kind::success && reply.result.isMap())
        co_return DesktopAutofillCapabilities::fromMap(reply.result);
    co_return DesktopAutofillCapabilities::fallbackForPlatform();
}

void DesktopAutofillService::attachHotkeyListener(HotkeyCallback callback, const QObject* owner)
{
    _hotkeyCallback = std::move(callback);
    _hotkeyOwner = owner;
    // The one incoming handler of the device channel in the whole app.
    MethodChannel::device().setMethodCallHandler([this](const ChannelCall& call) -> QCoro::Task<ChannelReply> {
        if (call.method != hotkeyMethod)
            co_return ChannelReply::notImplemented();
        if (_hotkeyCallback) {
            // The copy keeps the function and its captures alive while its task is suspended, even
            // if a detach or a new attach replaces the member meanwhile.
            HotkeyCallback current = _hotkeyCallback;
            auto task = current();
            co_await std::move(task);
        }
        // Sent only after the callback's task has finished. The host gets this null success even
        // when no callback is set.
        co_return ChannelReply::success(QCborValue(QCborValue::Null));
    });
}

void DesktopAutofillService::detachHotkeyListener(const QObject* owner)
{
    // If A attaches, then B, a late detach from A returns here and B keeps its callback. A null
    // owner skips the check and always detaches.
    if (owner && owner != _hotkeyOwner)
        return;
    _hotkeyCallback = {};
    _hotkeyOwner = nullptr;
    MethodChannel::device().setMethodCallHandler({});
}

QCoro::Task<bool> DesktopAutofillService::performAutoType(QString username, QString password)
{
    // The preference is read afresh on each call, so turning it off takes effect at the next
    // request.
    auto enabled = isAutoTypeEnabled();
    if (!co_await std::move(enabled))
        co_return false;
    // One non-empty field is enough to go on; the other is then sent empty.
    if (username.isEmpty() && password.isEmpty())
        co_return false;
    QCborMap arguments;
    arguments.insert(QStringLiteral("username"), username);
    arguments.insert(QStringLiteral("password"), password);
    arguments.insert(QStringLiteral("pressEnter"), false);
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("performAutoType"), arguments);
    const ChannelReply reply = co_await std::move(call);
    co_return reply.kind == ChannelReply::Kind::success && reply.result.isTrue();
}
