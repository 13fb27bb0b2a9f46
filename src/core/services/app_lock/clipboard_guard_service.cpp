/*
 * Copies secrets to the clipboard and later empties it if the same secret is still there. A copy
 * is written first, then remembered as a keyed digest, and a timer is armed if the setting allows
 * it. A generation counter ties each timer to its copy: every landed sensitive copy and every
 * cancel raises it, which makes older tickets void. When the timer fires, the current clipboard
 * text is digested and compared before anything is erased.
 */
#include "core/services/app_lock/clipboard_guard_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/one_shot_timer.h"
#include "core/utils/platform_utils.h"
#include "core/utils/secret_bytes.h"

#include <QCborMap>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>

namespace {

// Only a QGuiApplication has a clipboard. Under a plain QCoreApplication, or with no application
// at all, the result is null and reads and writes report failure.
QClipboard* systemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QCoro::Task<std::optional<QString>> readStoredSetting()
{
    const QString key = QString::fromLatin1(ClipboardGuardService::settingKey);
    std::optional<QString> text = co_await AppStorage::instance().getString(key);
    if (text)
        co_return text;
    // A value stored as a boolean by an older writer still counts.
    const std::optional<bool> flag = co_await AppStorage::instance().getBool(key);
    if (flag)
        co_return *flag ? QStringLiteral("1") : QStringLiteral("0");
    co_return std::nullopt;
}

} // namespace

ClipboardGuardService& ClipboardGuardService::instance()
{
    static ClipboardGuardService service;
    return service;
}

ClipboardGuardService::ClipboardGuardService() : ClipboardGuardService(Dependencies{})
{
}

// The key is random for each instance, so a digest can only be compared with others from the same
// guard.
ClipboardGuardService::ClipboardGuardService(Dependencies dependencies)
    : _deps(std::move(dependencies)), _digestKey(CryptoPrimitives::randomBytes(32))
{
}

QCoro::Task<bool> ClipboardGuardService::copySensitive(QString text)
{
    auto write = _performWrite(text);
    const bool landed = co_await std::move(write);
    if (!landed) {
        // The clipboard still holds whatever it held, so an earlier pending clear must stay.
        qDebug() << "[ClipboardGuard] sensitive copy did not reach the clipboard";
        co_return false;
    }
    // Raised only after the write landed. It voids the earlier timer and also any earlier copy
    // still waiting for the setting below.
    const std::int64_t ticket = ++_clearGeneration;
    _clearTimer.reset();
    if (text.isEmpty()) {
        _copiedDigest.clear();
        co_return true;
    }
    _copiedDigest = _digest(text);

    auto read = isAutoClearEnabled();
    const bool enabled = co_await std::move(read);
    // Another copy or a cancel may have run during the await. If this copy holds ticket 4 and a
    // newer one has made the generation 5, this one arms nothing and leaves the newer timer alone.
    if (enabled && _clearGeneration == ticket) {
        const TimerFactory& timers = _deps.timers ? _deps.timers : TimerFactory(&OneShotTimer::start);
        _clearTimer = timers(_deps.clearDelay, [this, ticket] { _onClearTimer(ticket); });
    }
    co_return true;
}

bool ClipboardGuardService::copyPlain(const QString& text)
{
    // QClipboard::setText reports no result, so reading the text back is the evidence that the
    // write landed.
    return _writeSystem(text) && _readSystem() == text;
}

QCoro::Task<bool> ClipboardGuardService::isAutoClearEnabled()
{
    std::optional<QString> value;
    try {
        auto read = _deps.readSetting ? _deps.readSetting() : readStoredSetting();
        value = co_await std::move(read);
    } catch (const std::exception& error) {
        qDebug() << "[ClipboardGuard] reading the auto-clear setting failed:" << error.what();
        co_return true;
    }
    if (!value)
        co_return true;
    co_return *value == QLatin1String("1") || value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> ClipboardGuardService::setAutoClearEnabled(bool enabled)
{
    co_await AppStorage::instance().setString(QString::fromLatin1(settingKey),
                                              enabled ? QStringLiteral("1") : QStringLiteral("0"));
    // Switching off drops a clear that is already armed. Switching on arms nothing for a secret
    // copied earlier.
    if (!enabled)
        cancelPendingClear();
}

void ClipboardGuardService::cancelPendingClear()
{
    // Resetting the timer alone would miss a copy that is still reading the setting and has no
    // timer yet; the raised generation stops it from arming one.
    ++_clearGeneration;
    _clearTimer.reset();
}

void ClipboardGuardService::_onClearTimer(std::int64_t ticket)
{
    if (_clearGeneration != ticket)
        return;
    // The timer is the sender of this call: let go of it without deleting it under itself.
    if (QObject* fired = _clearTimer.release())
        fired->deleteLater();
    _clearIfStillOurs();
}

QCoro::Task<void> ClipboardGuardService::_clearIfStillOurs()
{
    // Taking the digest out leaves it empty, so each copy is cleared at most once. An empty digest
    // means there is nothing to guard.
    const QByteArray expected = std::exchange(_copiedDigest, {});
    const std::optional<QString> current = _readSystem();
    if (expected.isEmpty() || !current || current->isEmpty()
        || !CryptoPrimitives::constantTimeEquals(_digest(*current), expected))
        co_return;
    auto write = _performWrite(QString());
    co_await std::move(write);
}

// Tries the host's clipboard call first and falls back to the system clipboard unless the host
// answers success with a true result. For an empty text the host is asked on Android only;
// elsewhere the system clipboard is emptied directly.
QCoro::Task<bool> ClipboardGuardService::_performWrite(QString text)
{
    try {
        if (!text.isEmpty()) {
            QCborMap arguments;
            arguments.insert(QStringLiteral("text"), text);
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("copySensitiveClipboard"), arguments);
            const ChannelReply reply = co_await std::move(call);
            if (reply.kind == ChannelReply::Kind::success && reply.result.isTrue())
                co_return true;
        } else if (PlatformUtils::isAndroid()) {
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("clearSensitiveClipboard"));
            const ChannelReply reply = co_await std::move(call);
            if (reply.kind == ChannelReply::Kind::success && reply.result.isTrue())
                co_return true;
        }
        co_return copyPlain(text);
    } catch (const std::exception& error) {
        qDebug() << "[ClipboardGuard] clipboard write failed:" << error.what();
        co_return false;
    }
}

bool ClipboardGuardService::_writeSystem(const QString& text)
{
    if (_deps.writeSystem)
        return _deps.writeSystem(text);
    QClipboard* clipboard = systemClipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

std::optional<QString> ClipboardGuardService::_readSystem() const
{
    if (_deps.readSystem)
        return _deps.readSystem();
    QClipboard* clipboard = systemClipboard();
    if (!clipboard)
        return std::nullopt;
    return clipboard->text();
}

QByteArray ClipboardGuardService::_digest(const QString& text) const
{
    QByteArray utf8 = text.toUtf8();
    QByteArray digest = CryptoPrimitives::hmacSha256(_digestKey, utf8);
    // The UTF-8 copy made for hashing holds the secret in plain form, so it is wiped before the
    // digest is returned.
    SecretBytes::wipe(utf8);
    return digest;
}
