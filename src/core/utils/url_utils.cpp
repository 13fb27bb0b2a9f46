/*
 * Decides whether typed text can be opened as a web address and builds the address to open.
 * isNavigableWebUrl() splits on whether a scheme is written, parses the text strictly and passes
 * the host to _isValidHost(). toLaunchableUri() relies on that check first, then adds https where
 * it is needed.
 */
#include "core/utils/url_utils.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& _schemePrefixRegex()
{
    static const QRegularExpression re(QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.-]*):"));
    return re;
}

bool containsWhiteSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}
} // namespace

bool UrlUtils::_isValidHost(const QString& rawHost, bool requireDot)
{
    const QString host = rawHost.trimmed().toLower();
    if (host.isEmpty())
        return false;
    // Tested before the dot rule, so a bare "localhost" passes.
    if (host == QLatin1String("localhost"))
        return true;
    if (requireDot && !host.contains(QLatin1Char('.')))
        return false;
    if (host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')))
        return false;
    // Splitting keeps empty parts, so "a..b" yields an empty label and is refused.
    const auto labels = host.split(QLatin1Char('.'));
    for (const auto& label : labels) {
        if (label.isEmpty())
            return false;
    }
    return true;
}

bool UrlUtils::isNavigableWebUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || containsWhiteSpace(trimmed))
        return false;
    const auto scheme = _schemePrefixRegex().match(trimmed);
    if (scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return false;
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid())
            return false;
        return _isValidHost(url.host(), false);
    }
    const QUrl url(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return _isValidHost(url.host(), true);
}

std::optional<QUrl> UrlUtils::toLaunchableUri(const QString& text)
{
    if (!isNavigableWebUrl(text))
        return std::nullopt;
    QString trimmed = text.trimmed();
    // A text like "http:example.com" has no host and was already refused, so only bare hosts get
    // the prefix.
    if (!trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        trimmed.prepend(QStringLiteral("https://"));
    return QUrl(trimmed, QUrl::StrictMode);
}
