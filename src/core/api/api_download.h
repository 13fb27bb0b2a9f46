#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

class ApiClient;

// Streams an HTTPS address into a file with the API client's TLS trust. The client's token
// and cookies go only to its own origin, and a redirect away from it is refused; any other
// host gets a plain request. A failure throws ApiException (the file may hold a part).
class ApiDownload
{
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;

    ApiDownload() = delete;
    static QCoro::Task<void> download(const ApiClient& client, QUrl url, QString filePath, Progress onProgress = {});
    static bool isSameOrigin(const QUrl& a, const QUrl& b);
};
