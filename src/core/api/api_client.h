#pragma once

#include "core/api/api_credential_store.h"
#include "core/api/api_exception.h"
#include "core/utils/json_reader.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkCookieJar;

struct ApiClientOptions
{
    // None takes the build setting. An empty address gives an offline client.
    std::optional<QString> baseUrl;
    // Trusted roots for TLS; empty means the system store. Certificate checks are never off.
    QList<QSslCertificate> caCertificates;
    // Client id and wrapped token across runs; none takes the app's store and the host's wrapping.
    std::shared_ptr<ApiCredentialStore> store;
    // The server address of earlier versions, whose cookies may still hold a token.
    QString legacyServerUrl;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds retryDelay{600};
};

// The one client of the server's REST API: standard headers, in-memory cookies, the client
// id, the bearer token (stored only wrapped), one retry of a transient failure, token
// capture from answers, and every failure turned into an ApiException ready to show.
// Everything runs on the UI thread; requests may overlap.
class ApiClient : public std::enable_shared_from_this<ApiClient>
{
public:
    using QueryParameters = QMap<QString, QString>;

    static constexpr const char* clientIdKey = "qd_client_id_v1";
    static constexpr const char* authTokenKey = "qd_auth_token";

    // Fails with ApiException only on an unacceptable base address. With no address
    // configured the client is offline: every request fails at once, nothing else changes.
    static QCoro::Task<std::shared_ptr<ApiClient>> create(ApiClientOptions options);
    // Trimmed, without trailing "/"; throws ApiException unless it is an HTTPS address.
    static QString normalizeBaseUrl(const QString& configured);
    // The message of every request of an offline client.
    static QString offlineMessage();

    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    bool isOffline() const { return _baseUrl.isEmpty(); }
    const QString& baseUrl() const { return _baseUrl; }
    const QString& clientId() const { return _clientId; }
    const std::optional<QString>& authToken() const { return _authToken; }
    // A client that exists and holds a non-empty bearer token.
    static bool hasToken(const std::shared_ptr<ApiClient>& client)
    {
        return client && client->_authToken && !client->_authToken->isEmpty();
    }
    // The TLS trust the event stream must use for its own connection.
    const QSslConfiguration& sslConfiguration() const;

    // The answer body as a JSON object, or ApiException.
    QCoro::Task<Json> get(QString path, QueryParameters query = {});
    QCoro::Task<Json> post(QString path, std::optional<Json> data = std::nullopt);
    QCoro::Task<Json> put(QString path, Json data);
    // DELETE ("delete" is a keyword).
    QCoro::Task<Json> del(QString path, std::optional<Json> data = std::nullopt);

    // Requests in the name of a session set aside, not the client's own: its token is sent, and
    // no token or cookie of the answer is kept.
    QCoro::Task<Json> getAs(QString path, QString token);
    QCoro::Task<Json> postAs(QString path, QString token);
    // The client's token kept wrapped under `key`, for a later request in its name; false when
    // there is none or it cannot be wrapped (never kept in the clear).
    QCoro::Task<bool> setTokenAside(QString key);
    QCoro::Task<std::optional<QString>> tokenSetAside(QString key);
    QCoro::Task<void> forgetTokenSetAside(QString key);

    QCoro::Task<void> setAuthToken(std::optional<QString> token);
    // Sets the token at once; the stored copy follows in the background.
    void setAuthTokenSync(const QString& token);
    // Client side of signing out: every cookie and the token go.
    QCoro::Task<void> clearSession();

    QNetworkCookieJar* cookieJar() const;

    // Told of every success the server gave a request in the client's own session (its token
    // sent), with the request's number; never of a log-out's or an account deletion's answer,
    // which say nothing of an account still there. One listener; none clears it.
    using AnsweredListener = std::function<void(quint64 request)>;
    void setAnsweredListener(AnsweredListener listener) { _answered = std::move(listener); }
    // How many requests were sent so far: the number of the last one.
    quint64 requestsSent() const { return _requestsSent; }

private:
    struct Attempt;

    explicit ApiClient(ApiClientOptions options, QString baseUrl);

    QCoro::Task<Json> request(QByteArray verb, QString path, QueryParameters query, std::optional<Json> data,
                              std::optional<QString> asToken = std::nullopt);
    QCoro::Task<Attempt> sendOnce(const QByteArray& verb, const QUrl& url, const std::optional<QByteArray>& body,
                                  const std::optional<QString>& asToken);
    Json unwrap(const Attempt& attempt, bool keepToken = true);
    // The token of a stored wrapped text; none for anything else.
    QCoro::Task<std::optional<QString>> unwrapToken(QString stored);
    static ApiException mapFailure(const Attempt& attempt);
    void tryExtractAndSaveToken(const Attempt& attempt);
    bool isBaseOrigin(const QUrl& url) const;
    static bool isRetryable(const QByteArray& verb, const QString& path);
    // A request whose second sending would make a second record.
    static bool isCreate(const QByteArray& verb, const QString& path);

    QCoro::Task<QString> getOrCreateClientId();
    QCoro::Task<std::optional<QString>> readPersistedAuthToken();
    QCoro::Task<std::optional<QString>> migrateLegacyCookieToken();
    static QCoro::Task<void> persistTokenInBackground(std::weak_ptr<ApiClient> self, QString token);
    static QCoro::Task<void> rewrapLegacyToken(std::shared_ptr<ApiCredentialStore> store, QString plain);

    ApiClientOptions _options;
    std::shared_ptr<ApiCredentialStore> _store;
    std::unique_ptr<QNetworkAccessManager> _http;
    QNetworkCookieJar* _cookieJar = nullptr; // owned by _http
    // Made at the first connection: the default configuration loads the TLS backend, which a
    // start-up (and an offline session) does not need.
    mutable std::optional<QSslConfiguration> _ssl;
    QString _baseUrl;
    QUrl _baseOrigin;
    QString _clientId;
    std::optional<QString> _authToken;
    AnsweredListener _answered;
    quint64 _requestsSent = 0;
};
