/*
 * Fetches one HTTPS address into a local file, lending the API client's credentials only when the
 * address shares the client's origin. The request is built with its headers and cookies set by
 * hand, then signal handlers do the work while the coroutine waits: they write chunks, judge
 * redirects and note failures in local flags. Once the reply ends, the remaining bytes are
 * written, the file is closed, and the flags, HTTP status and network error are turned into at
 * most one exception, the most specific cause first.
 */
#include "core/api/api_download.h"

#include "config/app_config.h"
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

bool ApiDownload::isSameOrigin(const QUrl& a, const QUrl& b)
{
    return !a.host().isEmpty() && a.scheme().toLower() == b.scheme().toLower()
        && a.host().toLower() == b.host().toLower() && a.port(443) == b.port(443);
}

// Whatever is needed from the client is copied into the request or into origin before the
// co_await; the handlers never touch the client.
QCoro::Task<void> ApiDownload::download(const ApiClient& client, QUrl url, QString filePath, Progress onProgress)
{
    // Checked before the file is opened, so a rejected address leaves an existing file untouched.
    if (url.scheme().toLower() != QLatin1String("https"))
        throw ApiException(QStringLiteral("Insecure non-HTTPS update URL rejected"));
    const QUrl origin(client.baseUrl());
    const bool ownOrigin = !client.baseUrl().isEmpty() && isSameOrigin(url, origin);

    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ApiException(file.errorString());

    // Gone a turn of the event loop after the download, never at once: the coroutine ends
    // inside the reply's own signal (a refused redirect aborts it from its redirected()), and
    // a manager destroyed there would take the reply with it while Qt is still in it.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager(
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
    QNetworkAccessManager& http = *manager;
    // Under this policy Qt follows a redirect only after redirectAllowed() is emitted, which lets
    // the redirected handler below decide on each hop.
    http.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkRequest request(url);
    request.setSslConfiguration(client.sslConfiguration());
    request.setRawHeader("X-App-Version", AppConfig::versionName);
    // Cookies are chosen here, never by a jar: none go to another host.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (ownOrigin) {
        if (client.authToken() && !client.authToken()->isEmpty())
            request.setRawHeader("Authorization", "Bearer " + client.authToken()->toUtf8());
        QByteArray cookies;
        for (const QNetworkCookie& cookie : client.cookieJar()->cookiesForUrl(url)) {
            if (!cookies.isEmpty())
                cookies += "; ";
            cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        if (!cookies.isEmpty())
            request.setRawHeader("Cookie", cookies);
    }

    QNetworkReply* reply = http.get(request);
    // Declared after the manager, so it is released first. The handlers hold references to locals
    // of this coroutine, and disconnecting keeps a late signal from reaching them once the frame
    // is gone.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    bool certificateFailed = false;
    bool writeFailed = false;
    std::optional<int> refusedRedirect;
    // Only noted for the final message; the errors are not ignored, so Qt still fails the
    // connection.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&certificateFailed](const QList<QSslError>&) { certificateFailed = true; });
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, ownOrigin, origin, &refusedRedirect](const QUrl& target) {
                         // The request's headers follow a redirect: credentials stay on their origin.
                         const bool https = target.scheme().toLower() == QLatin1String("https");
                         if (https && (!ownOrigin || isSameOrigin(target, origin))) {
                             emit reply->redirectAllowed();
                             return;
                         }
                         // Read before the abort, so that the exception can carry the redirect's
                         // own status, such as 302.
                         refusedRedirect = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         reply->abort();
                     });
    const auto statusOk = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    // The body of an error answer is drained but not written, so a 404 page never ends up in the
    // file.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &file, &writeFailed, statusOk] {
        const QByteArray chunk = reply->readAll();
        if (statusOk() && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    if (onProgress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [onProgress](qint64 received, qint64 total) { onProgress(received, total); });
    }
    if (!reply->isFinished())
        co_await reply;
    // Picks up bytes that arrived after the last readyRead; an aborted reply is closed and has
    // nothing to read.
    if (!writeFailed && reply->isOpen()) {
        const QByteArray rest = reply->readAll();
        if (statusOk() && file.write(rest) != rest.size())
            writeFailed = true;
    }
    file.close();

    const auto pick = [](const char* zh, const char* en) {
        return AppLocaleState::pick(QString::fromUtf8(zh), QString::fromUtf8(en));
    };
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (writeFailed)
        throw ApiException(file.errorString());
    // Tested before the status and network checks: the abort leaves a network error too, and a 302
    // would otherwise be reported as a server error.
    if (refusedRedirect)
        throw ApiException(pick("下载地址被重定向到其他站点，已拒绝", "The download was redirected to another site and refused."),
                           *refusedRedirect);
    if (certificateFailed)
        throw ApiException(pick("安全证书验证失败，请检查系统时间与网络环境",
                                "SSL certificate verification failed. Please check your system date and network."));
    // Comes before the network error because Qt also reports a 404 or 503 as one. Status 0 means
    // no HTTP answer arrived and falls through to the connection message.
    if (status != 0 && !statusOk()) {
        const QString code = QString::number(status);
        throw ApiException(AppLocaleState::pick(QStringLiteral("服务器响应异常 (") + code + QStringLiteral(")，请稍后重试"),
                                                QStringLiteral("Server returned error (") + code
                                                    + QStringLiteral("). Please try again later.")),
                           status);
    }
    // Also catches a transfer cut off after a 200, where the status alone looks like success.
    if (reply->error() != QNetworkReply::NoError)
        throw ApiException(pick("无法连接到服务器，请检查网络连接",
                                "Unable to connect to the server. Please check your network connection."));
}
