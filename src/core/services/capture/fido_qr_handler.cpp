/*
 * Recognises passkey QR links and passes them to the system, reporting the result as a status.
 * launchPasskeyQr checks the text first, then picks the route by platform: the device channel on
 * Android and iOS, the URL opener on HarmonyOS, and unsupportedPlatform on desktop and anything
 * else. Channel replies of different shapes are folded into the one result type.
 */
#include "core/services/capture/fido_qr_handler.h"

#include "core/services/bridges/method_channel.h"
#include "core/utils/platform_utils.h"

#include <QCborMap>
#include <QRegularExpression>
#include <QUrl>

namespace {
const QRegularExpression& fidoPattern()
{
    // Anchored at both ends and free of blanks: "FIDO:/123" matches, while "fido:/" alone and
    // "fido:/12 3" do not. Unlike $, \z also refuses a trailing line break.
    static const QRegularExpression pattern(QStringLiteral("\\Afido:/[^\\s]+\\z"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Missing and null become none, which keeps no reason apart from an empty one; other types are
// turned into text through QVariant.
std::optional<QString> reasonOf(const QCborValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    return value.toVariant().toString();
}
} // namespace

bool FidoQrHandler::isFidoPasskeyUri(const QString& text)
{
    return fidoPattern().match(text.trimmed()).hasMatch();
}

QCoro::Task<FidoQrLaunchResult> FidoQrHandler::launchPasskeyQr(QString text)
{
    const QString uri = text.trimmed();
    // Checked before the platform, so malformed text gives invalidUri on desktop as well.
    if (!isFidoPasskeyUri(uri))
        co_return FidoQrLaunchResult{FidoQrLaunchStatus::invalidUri, std::nullopt};
    if (PlatformUtils::isDesktop())
        co_return FidoQrLaunchResult{FidoQrLaunchStatus::unsupportedPlatform, std::nullopt};

    if (PlatformUtils::isAndroid() || PlatformUtils::isIOS()) {
        QCborMap arguments;
        arguments.insert(QStringLiteral("uri"), uri);
        auto call = MethodChannel::device().invokeMethod(QStringLiteral("launchFidoPasskeyUri"), arguments);
        const ChannelReply reply = co_await std::move(call);
        if (reply.kind == ChannelReply::Kind::notImplemented)
            co_return FidoQrLaunchResult{FidoQrLaunchStatus::failed,
                                         QStringLiteral("No implementation found for method launchFidoPasskeyUri")};
        if (reply.kind == ChannelReply::Kind::error)
            co_return FidoQrLaunchResult{FidoQrLaunchStatus::failed, reply.errorCode + ": " + reply.errorMessage};
        // The reply may be a map with launched and a reason, or a bare boolean, which is handled
        // after this block.
        if (reply.result.isMap()) {
            const QCborMap map = reply.result.toMap();
            if (map.value(QStringLiteral("launched")).isTrue())
                co_return FidoQrLaunchResult{FidoQrLaunchStatus::launched, std::nullopt};
            const std::optional<QString> reason = reasonOf(map.value(QStringLiteral("reason")));
            if (reason == QStringLiteral("ios_system_restricted"))
                co_return FidoQrLaunchResult{FidoQrLaunchStatus::iosSystemRestricted, reason};
            if (reason == QStringLiteral("no_handler"))
                co_return FidoQrLaunchResult{FidoQrLaunchStatus::noSystemHandler, reason};
            if (reason == QStringLiteral("invalid_uri"))
                co_return FidoQrLaunchResult{FidoQrLaunchStatus::invalidUri, reason};
            // An unknown reason is kept for the caller; a missing one compares unequal to the
            // three above and also ends here.
            co_return FidoQrLaunchResult{FidoQrLaunchStatus::failed, reason};
        }
        if (reply.result.isTrue())
            co_return FidoQrLaunchResult{FidoQrLaunchStatus::launched, std::nullopt};
        co_return FidoQrLaunchResult{FidoQrLaunchStatus::failed, std::nullopt};
    }

    if (PlatformUtils::isOhos()) {
        // The system's URL opener hands the link to an external application.
        const bool opened = PlatformUtils::openUrl(QUrl(uri));
        // The opener answers with a bare bool, so a false is reported as noSystemHandler without a
        // reason.
        co_return FidoQrLaunchResult{opened ? FidoQrLaunchStatus::launched : FidoQrLaunchStatus::noSystemHandler,
                                     std::nullopt};
    }
    co_return FidoQrLaunchResult{FidoQrLaunchStatus::unsupportedPlatform, std::nullopt};
}
