/*
 * Builds the provider status, either from the CBOR map a provider answered or, without an answer,
 * from the platform the app runs on. Missing or mistyped flags and counts in the map fall back to
 * false, zero or unset instead of failing the read.
 */
#include "core/services/bridges/native_passkey_status.h"

#include "core/utils/platform_utils.h"

#include <cmath>

namespace {
bool isTrue(const QCborValue& value)
{
    return value.isTrue();
}

// Unset means the provider gave no boolean, which a reader can tell apart from an explicit false.
std::optional<bool> optBool(const QCborValue& value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

qint64 countOf(const QCborValue& value)
{
    if (value.isInteger())
        return value.toInteger();
    // A finite double loses its fraction, so 7.9 counts as 7; NaN, infinity and non-numeric values
    // count as 0.
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return qint64(std::trunc(value.toDouble()));
    return 0;
}
} // namespace

NativePasskeyStatus NativePasskeyStatus::fromMap(const QCborMap& map)
{
    NativePasskeyStatus status;
    status.supported = isTrue(map.value(QStringLiteral("supported")));
    status.osVersionOk = isTrue(map.value(QStringLiteral("osVersionOk")));
    status.enabled = optBool(map.value(QStringLiteral("enabled")));
    status.autofillEnabled = optBool(map.value(QStringLiteral("autofillEnabled")));
    // A provider that leaves the key out gets the value of supported; a key present with null
    // reads as false.
    status.autofillSupported = map.contains(QStringLiteral("autofillSupported"))
        ? isTrue(map.value(QStringLiteral("autofillSupported")))
        : status.supported;
    status.romDesync = isTrue(map.value(QStringLiteral("romDesync")));
    status.passkeyCount = countOf(map.value(QStringLiteral("passkeyCount")));
    status.passwordCount = countOf(map.value(QStringLiteral("passwordCount")));
    const QCborValue label = map.value(QStringLiteral("minOsLabel"));
    if (!label.isUndefined() && !label.isNull())
        status.minOsLabel = label.isString() ? label.toString() : label.toVariant().toString();
    return status;
}

// enabled and autofillEnabled stay unset, since no provider reported them, and osVersionOk follows
// the platform alone without looking at the system version.
NativePasskeyStatus NativePasskeyStatus::unsupportedFallback(qint64 passkeyCount, qint64 passwordCount)
{
    NativePasskeyStatus status;
    const bool android = PlatformUtils::isAndroid();
    const bool ios = PlatformUtils::isIOS();
    const bool macos = PlatformUtils::isMacOS();
    status.supported = android || ios || macos;
    status.osVersionOk = status.supported;
    status.autofillSupported = android;
    status.passkeyCount = passkeyCount;
    status.passwordCount = passwordCount;
    if (android)
        status.minOsLabel = QStringLiteral("Android 14");
    else if (ios)
        status.minOsLabel = QStringLiteral("iOS 17");
    else if (macos)
        status.minOsLabel = QStringLiteral("macOS 14");
    return status;
}
