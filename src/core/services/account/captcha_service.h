#pragma once

#include "core/models/captcha_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

// Opens the captcha page the server's set-up points to and hands back the text it
// produces. Desktop platforms have no captcha step: there it answers none at once.
class CaptchaService
{
public:
    // Shows the page full-screen for the calling view and completes with the value the page
    // closed with; none when the view is gone. The settings screens provide it.
    using PagePresenter = std::function<QCoro::Task<std::optional<QVariant>>(QUrl pageUrl)>;

    static CaptchaService& instance();

    // False on Windows, macOS and Linux.
    static bool isSupportedOnCurrentPlatform();

    // The result text, trimmed, or none. Never fails.
    QCoro::Task<std::optional<QString>> openCaptcha(CaptchaConfig config, PagePresenter presenter = {});

    // The page path resolved against the website address, with "lang" added unless the
    // path already carries it.
    static QUrl buildPageUrl(const CaptchaConfig& config, const QString& websiteBaseUrl);

private:
    CaptchaService() = default;
};
