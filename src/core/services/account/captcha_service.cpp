/*
 * Obtains a captcha result by one of three routes: desktop answers none at once, OHOS asks the
 * native side for a dialog, and other platforms show the page through the caller's presenter. The
 * latter two load the same address from buildPageUrl and pass their result through nonBlankText,
 * so callers get either trimmed, non-empty text or none.
 */
#include "core/services/account/captcha_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/platform_utils.h"

#include <QCborMap>
#include <QDebug>
#include <QUrlQuery>

namespace {

std::optional<QString> nonBlankText(const QVariant& value)
{
    // The type is checked first because QVariant would otherwise convert other values, turning the
    // number 5 into "5".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

CaptchaService& CaptchaService::instance()
{
    static CaptchaService service;
    return service;
}

bool CaptchaService::isSupportedOnCurrentPlatform()
{
    return !PlatformUtils::isDesktop();
}

QUrl CaptchaService::buildPageUrl(const CaptchaConfig& config, const QString& websiteBaseUrl)
{
    QString base = websiteBaseUrl.trimmed();
    // Without the closing slash, resolving would replace the last segment of the base: "page"
    // against "/app" gives "/page", but against "/app/" gives "/app/page". A page path that starts
    // with a slash still replaces the whole base path.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl url = QUrl(base).resolved(QUrl(config.verificationPagePath.value_or(QString())));
    // Starts from the query the page path already has, so its other parameters survive setQuery.
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("lang")))
        query.addQueryItem(QStringLiteral("lang"), AppLocaleState::langCode());
    url.setQuery(query);
    return url;
}

QCoro::Task<std::optional<QString>> CaptchaService::openCaptcha(CaptchaConfig config, PagePresenter presenter)
{
    if (PlatformUtils::isDesktop()) {
        qInfo().noquote() << QStringLiteral("[CaptchaService] 桌面端环境免除内嵌人机验证");
        co_return std::nullopt;
    }
    const QUrl pageUrl = buildPageUrl(config, AppConfig::websiteUrl());

    if (PlatformUtils::isOhos()) {
        QCborMap arguments;
        arguments.insert(QStringLiteral("url"), pageUrl.toString(QUrl::FullyEncoded));
        const ChannelReply reply =
            co_await MethodChannel::device().invokeMethod(QStringLiteral("openCaptchaDialog"), arguments);
        if (reply.kind == ChannelReply::Kind::error) {
            qWarning().noquote() << QStringLiteral("鸿蒙原生人机验证弹窗调起失败: ") + reply.errorCode + QLatin1Char(' ')
                    + reply.errorMessage;
            co_return std::nullopt;
        }
        // A reply that is neither an error nor a success, or a success without text, is treated as
        // no result and is not logged.
        if (reply.kind != ChannelReply::Kind::success || !reply.result.isString())
            co_return std::nullopt;
        co_return nonBlankText(reply.result.toString());
    }

    if (!presenter)
        co_return std::nullopt; // no view to show the page on
    try {
        // An empty optional means that no value came back; a value of the wrong type or a blank
        // text is sorted out by nonBlankText.
        const std::optional<QVariant> closedWith = co_await presenter(pageUrl);
        if (!closedWith)
            co_return std::nullopt;
        co_return nonBlankText(*closedWith);
    } catch (...) {
        // Whatever the presenter throws ends as none, so a broken page looks the same to the
        // caller as a closed one.
        co_return std::nullopt;
    }
}
