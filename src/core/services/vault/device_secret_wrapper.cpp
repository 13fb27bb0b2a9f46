/*
 * Passes small secrets over the device method channel to the host, which wraps or unwraps them.
 * Both directions check their input, make one call, accept only a successful text answer and turn
 * anything else into null. The prefix test ties them together: wrapSecret() returns only text that
 * unwrapSecret() will later accept.
 */
#include "core/services/vault/device_secret_wrapper.h"

#include "core/services/bridges/method_channel.h"
#include "core/utils/crypto_primitives.h"

#include <QCborMap>
#include <QDebug>

DeviceSecretWrapper& DeviceSecretWrapper::instance()
{
    static DeviceSecretWrapper wrapper;
    return wrapper;
}

// Compares from the very first character and with case, so callers trim the text beforehand.
bool DeviceSecretWrapper::isNativeWrapped(const QString& text)
{
    for (const char* prefix : {"ak1:", "ik1:", "dp1:", "ls1:", "hk1:", "mc1:"}) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> DeviceSecretWrapper::wrapSecret(const SecretBytes& bytes) const
{
    if (bytes.isEmpty())
        co_return std::nullopt;
    try {
        QCborMap arguments;
        // The secret travels as Base64 text; unwrapSecret() expects the host's answer in the same
        // form.
        arguments.insert(QStringLiteral("plaintext"), CryptoPrimitives::base64Encode(CryptoPrimitives::view(bytes)));
        const ChannelReply reply = co_await MethodChannel::device().invokeMethod(QStringLiteral("wrapDeviceSecret"), arguments);
        if (reply.kind == ChannelReply::Kind::error) {
            qWarning().noquote() << QStringLiteral("原生设备密钥封装不可用: ") + reply.errorCode;
            co_return std::nullopt;
        }
        if (reply.kind != ChannelReply::Kind::success || !reply.result.isString())
            co_return std::nullopt;
        const QString wrapped = reply.result.toString().trimmed();
        // Text without a known prefix is refused here, because unwrapSecret() would never hand it
        // back to the host and the secret would be lost.
        if (wrapped.isEmpty() || !isNativeWrapped(wrapped))
            co_return std::nullopt;
        co_return wrapped;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("原生设备密钥封装异常: ") + QString::fromUtf8(e.what());
    }
    // Reached only after an exception, which was logged and becomes the same null as a host
    // refusal.
    co_return std::nullopt;
}

QCoro::Task<std::optional<SecretBytes>> DeviceSecretWrapper::unwrapSecret(const QString& wrapped) const
{
    const QString text = wrapped.trimmed();
    if (text.isEmpty() || !isNativeWrapped(text))
        co_return std::nullopt;
    try {
        QCborMap arguments;
        arguments.insert(QStringLiteral("ciphertext"), text);
        const ChannelReply reply = co_await MethodChannel::device().invokeMethod(QStringLiteral("unwrapDeviceSecret"), arguments);
        if (reply.kind == ChannelReply::Kind::error) {
            qWarning().noquote() << QStringLiteral("原生设备密钥解封失败: ") + reply.errorCode;
            co_return std::nullopt;
        }
        if (reply.kind != ChannelReply::Kind::success || !reply.result.isString())
            co_return std::nullopt;
        const QString answer = reply.result.toString().trimmed();
        if (answer.isEmpty())
            co_return std::nullopt;
        QByteArray plain = CryptoPrimitives::base64Decode(answer.toLatin1());
        // An answer that decodes to no bytes counts as a failure, so a caller never receives an
        // empty secret as a success.
        if (plain.isEmpty())
            co_return std::nullopt;
        co_return SecretBytes::takeByteArray(plain);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("原生设备密钥解封异常: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}
