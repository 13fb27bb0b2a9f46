#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Websites typed into records: whether one can be opened, and the address to open.
class UrlUtils
{
public:
    // An http(s) address, or a bare host name with a dot (or "localhost") that opens as https.
    static bool isNavigableWebUrl(const QString& text);
    // The address to open, "https://" added when no http(s) scheme is written; none when the
    // text is not navigable.
    static std::optional<QUrl> toLaunchableUri(const QString& text);

private:
    static bool _isValidHost(const QString& host, bool requireDot);
};
