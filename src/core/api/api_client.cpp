/*
 * Sends JSON requests to one configured HTTPS server and looks after the session token that goes
 * with them. The public verbs all end in request, which builds the address, lets sendOnce make one
 * attempt and, for a passing failure of a repeatable request, a second. The resulting Attempt
 * becomes a JSON object in unwrap or an exception in mapFailure. A successful answer may bring a
 * new token, which takes effect in memory at once and is stored wrapped afterwards. The client id
 * and the stored token are loaded in create, before the client is handed out.
 */
#include "core/api/api_client.h"

#include "config/app_config.h"
#include "core/api/api_exception.h"
#include "core/api/device_api_credential_store.h"
#include "core/api/one_pass_upload.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/utils/json_input.h"
#include "core/utils/platform_utils.h"
#include "core/localization/app_locale_state.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>

#include <openssl/rand.h>

#include <stdexcept>

namespace {

// The four-letter prefix of every client id this app makes.
constexpr const char* clientIdPrefix = "qdt_";

// Qt keeps setAllCookies protected, so emptying the jar takes a subclass. The cookies live in
// memory and end with the process.
class MemoryCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void clearAll() { setAllCookies({}); }
};

bool isBlankText(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Trimmed before and after decoding, because an encoded space only shows once decoded: "a%2Bb%20"
// gives "a+b".
QString decodeCookieValue(const QByteArray& raw)
{
    // Percent-decoding only: a plus sign in a token is a plus sign.
    return QUrl::fromPercentEncoding(raw.trimmed()).trimmed();
}

// Reports malformed input through the type of its result: an empty body gives null and text that
// is no JSON gives a JSON string. Callers therefore test is_object before they look for a field.
Json parseBody(const QByteArray& body)
{
    if (body.isEmpty())
        return Json(nullptr);
    // Too deep to handle: the answer is malformed, read as text like any other that is no JSON.
    if (JsonInput::isTooDeep(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
        return Json(body.toStdString());
    // The last argument turns parse exceptions off; a failed parse comes back as a discarded value
    // instead.
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded())
        return Json(body.toStdString()); // a text answer, as the server sent it
    return parsed;
}

} // namespace

// The outcome of one sending. The status is empty when no HTTP status came, and also when sendOnce
// drops one that must not be taken as the answer.
struct ApiClient::Attempt
{
    enum class Kind { success, connectTimeout, badCertificate, badResponse, cancelled, connectionError, other };

    Kind kind = Kind::other;
    std::optional<int> status;
    QByteArray body;
    QList<QByteArray> setCookies;
    QString errorText;

    // Failures that may pass by themselves: no connection, or a gateway's 502, 503 or 504. A 500
    // is final. This says nothing about whether the request may be repeated; request asks
    // isRetryable for that.
    bool isTransient() const
    {
        if (kind == Kind::connectTimeout || kind == Kind::connectionError)
            return true;
        return kind == Kind::badResponse && status && (*status == 502 || *status == 503 || *status == 504);
    }
};

// The store is copied out of _options, not out of the moved parameter, so _options has to be
// declared before _store in the class.
ApiClient::ApiClient(ApiClientOptions options, QString baseUrl)
    : _options(std::move(options)), _store(_options.store), _baseUrl(std::move(baseUrl))
{
    _http = std::make_unique<QNetworkAccessManager>();
    // The network manager is the jar's parent and deletes it; _cookieJar is only a view that lasts
    // as long as _http.
    _cookieJar = new MemoryCookieJar(_http.get());
    _http->setCookieJar(_cookieJar);
    // Redirects are checked one by one: the token must never follow an answer to another host.
    _http->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);

    // Offline, the origin stays empty and isBaseOrigin answers false for whatever it is given.
    if (!_baseUrl.isEmpty()) {
        const QUrl url(_baseUrl);
        _baseOrigin.setScheme(url.scheme().toLower());
        _baseOrigin.setHost(url.host().toLower());
        // An address without a port is taken as port 443, as in isBaseOrigin, so that naming the
        // default port or leaving it out makes no difference.
        _baseOrigin.setPort(url.port(443));
    }
}

ApiClient::~ApiClient() = default;

// Built at the first request and kept for the client's life, so a later change of Qt's default
// configuration has no effect here.
const QSslConfiguration& ApiClient::sslConfiguration() const
{
    if (!_ssl) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Given certificates replace the default authorities, they do not add to them: a server
        // signed by a public authority then fails unless that one is in the list too.
        if (!_options.caCertificates.isEmpty())
            ssl.setCaCertificates(_options.caCertificates);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        _ssl = std::move(ssl);
    }
    return *_ssl;
}

QNetworkCookieJar* ApiClient::cookieJar() const
{
    return _cookieJar;
}

// Gives the address in the form request needs, which puts the path straight behind it: an ending
// "/v1//" becomes "/v1". Throws ApiException for an address that is empty, invalid or not HTTPS,
// and create lets that through to its caller.
QString ApiClient::normalizeBaseUrl(const QString& configured)
{
    QString address = configured.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (address.isEmpty())
        throw ApiException(QStringLiteral("Server base URL is empty"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiException(QStringLiteral("Invalid server base URL: ") + address);
    // Over plain HTTP the bearer token would cross the network readable.
    if (url.scheme().toLower() != QLatin1String("https"))
        throw ApiException(QStringLiteral("Insecure non-HTTPS server URL rejected: ") + address);
    return address;
}

QString ApiClient::offlineMessage()
{
    return AppLocaleState::pick(QStringLiteral("未配置服务器地址，应用以离线模式运行，数据仅保存在本设备"),
                                QStringLiteral("No server is configured. The app runs offline and keeps your data on this device."));
}

QCoro::Task<std::shared_ptr<ApiClient>> ApiClient::create(ApiClientOptions options)
{
    // Production keeps the credentials in the app's store, the token wrapped by the host.
    if (!options.store)
        options.store = std::make_shared<DeviceApiCredentialStore>(AppStorage::instance(), DeviceSecretWrapper::instance());
    // An address in the options wins even when it is empty, which is how a caller asks for offline
    // mode in a build that has a server. It is copied here because options is moved away below.
    const QString configured = options.baseUrl ? *options.baseUrl : AppConfig::apiBaseUrl();
    // No address at all is the offline build, not an error: the app must start and work.
    const QString baseUrl = isBlankText(configured) ? QString() : normalizeBaseUrl(configured);

    // The client has to be owned by a shared_ptr: setAuthTokenSync uses weak_from_this, and
    // without an owner the background save would find no client and store nothing.
    std::shared_ptr<ApiClient> client(new ApiClient(std::move(options), baseUrl));

    // The cookie store of earlier versions lived in the shared documents folder. On Linux
    // other programs keep their files there, so nothing is read or deleted from it.

    client->_clientId = co_await client->getOrCreateClientId();

    // The old cookie is consulted only when the store yields no usable token, so it cannot replace
    // a newer session.
    std::optional<QString> token = co_await client->readPersistedAuthToken();
    if (!token)
        token = co_await client->migrateLegacyCookieToken();
    // Set directly, since setAuthToken would wrap and store again what was just read.
    if (token && !token->isEmpty())
        client->_authToken = token;

    co_return client;
}

QCoro::Task<QString> ApiClient::getOrCreateClientId()
{
    try {
        const std::optional<QString> stored = co_await _store->getString(QString::fromLatin1(clientIdKey));
        if (stored && !isBlankText(*stored))
            co_return stored->trimmed();
    } catch (...) {
        // An unreadable store only means a new id.
    }
    // Twelve random bytes become 24 hex digits, which makes an id of 28 characters with the
    // prefix.
    unsigned char bytes[12];
    // Outside the try blocks on purpose of the flow: a failed generator ends create with an
    // exception rather than giving an id made of unset bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("secure random generator failed");
    QString id = QString::fromLatin1(clientIdPrefix)
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    try {
        co_await _store->setString(QString::fromLatin1(clientIdKey), id);
    } catch (...) {
        // The id still serves this run.
    }
    co_return id;
}

QCoro::Task<std::optional<QString>> ApiClient::readPersistedAuthToken()
{
    try {
        const std::optional<QString> stored = co_await _store->getString(QString::fromLatin1(authTokenKey));
        if (!stored || isBlankText(*stored))
            co_return std::nullopt;
        if (_store->isNativeWrapped(*stored))
            co_return co_await unwrapToken(*stored);
        // A plain token left by an older installation: use it, and store it wrapped instead.
        const QString token = stored->trimmed();
        // Not awaited: a QCoro task starts at once and runs on when its handle is dropped, so the
        // sign-in need not wait for the wrapping. The stored text goes along untrimmed, because
        // the task compares it with the store's content later.
        rewrapLegacyToken(_store, *stored);
        co_return token;
    } catch (...) {
        co_return std::nullopt; // a token that cannot be read means signed out
    }
}

// An unwrapped, empty or undecodable value gives no token. Exceptions from the store pass through;
// both callers here catch them and treat them the same way.
QCoro::Task<std::optional<QString>> ApiClient::unwrapToken(QString stored)
{
    if (!_store->isNativeWrapped(stored))
        co_return std::nullopt;
    std::optional<SecretBytes> bytes = co_await _store->unwrapSecret(stored);
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    // Unlike QString::fromUtf8, the decoder tells when bytes were malformed, so a damaged token is
    // dropped instead of being sent with replacement characters. Stateless makes a sequence cut
    // off at the end an error too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text =
        decoder.decode(QByteArrayView(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
    // Only valid after the line above: the decoding happens when its result is turned into a
    // QString.
    if (decoder.hasError())
        co_return std::nullopt;
    const QString token = text.trimmed();
    if (token.isEmpty())
        co_return std::nullopt;
    co_return token;
}

// Keeps a wrapped copy of the current token under another key; the session itself goes on
// unchanged. False means that nothing was saved: not signed in, wrapping not possible, or the
// store failed. A plain copy is never written instead.
QCoro::Task<bool> ApiClient::setTokenAside(QString key)
{
    if (!_authToken || _authToken->isEmpty())
        co_return false;
    try {
        QByteArray utf8 = _authToken->toUtf8();
        const std::optional<QString> wrapped = co_await _store->wrapSecret(SecretBytes::takeByteArray(utf8));
        if (!wrapped)
            co_return false;
        co_await _store->setString(key, *wrapped);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Counterpart of setTokenAside. A value under the key that is not wrapped is refused by
// unwrapToken, so it gives none.
QCoro::Task<std::optional<QString>> ApiClient::tokenSetAside(QString key)
{
    try {
        const std::optional<QString> stored = co_await _store->getString(key);
        if (!stored)
            co_return std::nullopt;
        co_return co_await unwrapToken(*stored);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ApiClient::forgetTokenSetAside(QString key)
{
    // The synchronous removal is done before the caller gets the task back. A failure is not
    // swallowed here but reaches whoever awaits it.
    _store->removeSync(key);
    co_return;
}

// Passing a token marks the request as another session's: the client's cookies stay out of it, no
// token is captured from the answer, and _answered is not called.
QCoro::Task<Json> ApiClient::getAs(QString path, QString token)
{
    return request(QByteArrayLiteral("GET"), std::move(path), {}, std::nullopt, std::move(token));
}

QCoro::Task<Json> ApiClient::postAs(QString path, QString token)
{
    return request(QByteArrayLiteral("POST"), std::move(path), {}, std::nullopt, std::move(token));
}

// Works with its own hold on the store and touches no member, since it may still be running after
// the client is gone.
QCoro::Task<void> ApiClient::rewrapLegacyToken(std::shared_ptr<ApiCredentialStore> store, QString plain)
{
    try {
        QByteArray utf8 = plain.trimmed().toUtf8();
        const std::optional<QString> wrapped = co_await store->wrapSecret(SecretBytes::takeByteArray(utf8));
        // Read again after the wrapping, which may have taken a while: if a sign-in or sign-out
        // changed the entry meanwhile, the old token must not overwrite it.
        const std::optional<QString> current = co_await store->getString(QString::fromLatin1(authTokenKey));
        if (current != plain)
            co_return;
        // When wrapping is not possible the plain copy is removed all the same. The token in
        // memory serves this run, and the next start is signed out.
        if (wrapped)
            co_await store->setString(QString::fromLatin1(authTokenKey), *wrapped);
        else
            co_await store->remove(QString::fromLatin1(authTokenKey));
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> ApiClient::migrateLegacyCookieToken()
{
    try {
        if (_options.legacyServerUrl.trimmed().isEmpty() || isOffline())
            co_return std::nullopt;
        const QList<QNetworkCookie> cookies = _cookieJar->cookiesForUrl(QUrl(_options.legacyServerUrl.trimmed()));
        for (const QNetworkCookie& cookie : cookies) {
            if (cookie.name() != "auth_token")
                continue;
            const QString token = decodeCookieValue(cookie.value());
            if (token.isEmpty())
                continue;
            co_await setAuthToken(token);
            // Only name, value and path are carried over, so the jar takes the host from the new
            // base address. The value stays percent-encoded as the old server sent it.
            QNetworkCookie moved(QByteArrayLiteral("auth_token"), cookie.value());
            moved.setPath(QStringLiteral("/"));
            _cookieJar->setCookiesFromUrl({moved}, QUrl(_baseUrl + QLatin1Char('/')));
            co_return token;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

// No token or a blank one signs out. In both directions the memory changes before the first wait,
// so a request sent while the store is still busy already uses the new state.
QCoro::Task<void> ApiClient::setAuthToken(std::optional<QString> token)
{
    const QString trimmed = token ? token->trimmed() : QString();
    const QString key = QString::fromLatin1(authTokenKey);
    try {
        if (trimmed.isEmpty()) {
            _authToken.reset();
            co_await _store->remove(key);
            co_return;
        }
        _authToken = trimmed;
        QByteArray utf8 = trimmed.toUtf8();
        const std::optional<QString> wrapped = co_await _store->wrapSecret(SecretBytes::takeByteArray(utf8));
        // A newer token set meanwhile keeps its own stored copy.
        if (_authToken != trimmed)
            co_return;
        if (wrapped)
            co_await _store->setString(key, *wrapped);
        else
            co_await _store->remove(key); // this run only: never a plain token at rest
    } catch (...) {
        // Storage failures leave the in-memory token in place.
    }
}

// For callers that cannot wait. Signing out removes the stored token before returning; a new token
// counts from now on, but its stored copy follows in the background and may not exist yet on
// return.
void ApiClient::setAuthTokenSync(const QString& token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty()) {
        _authToken.reset();
        try {
            _store->removeSync(QString::fromLatin1(authTokenKey));
        } catch (...) {
        }
        return;
    }
    _authToken = trimmed;
    persistTokenInBackground(weak_from_this(), trimmed);
}

QCoro::Task<void> ApiClient::persistTokenInBackground(std::weak_ptr<ApiClient> self, QString token)
{
    try {
        // Only the store is held while the token is wrapped, so a pending save does not keep the
        // client alive.
        std::shared_ptr<ApiCredentialStore> store;
        if (auto client = self.lock())
            store = client->_store;
        else
            co_return;
        QByteArray utf8 = token.toUtf8();
        const std::optional<QString> wrapped = co_await store->wrapSecret(SecretBytes::takeByteArray(utf8));
        // Locked anew after the wait. With the client gone its current token can no longer be
        // compared, so nothing is written; otherwise this hold keeps it alive until the write is
        // done.
        auto client = self.lock();
        if (!client || client->_authToken != token)
            co_return; // a later token was set meanwhile; never overwrite it
        if (wrapped)
            co_await store->setString(QString::fromLatin1(authTokenKey), *wrapped);
        else
            co_await store->remove(QString::fromLatin1(authTokenKey));
    } catch (...) {
    }
}

QCoro::Task<void> ApiClient::clearSession()
{
    // The cast relies on the constructor, which installs a MemoryCookieJar. The cookies go first
    // because they can carry the session just as the token does.
    static_cast<MemoryCookieJar*>(_cookieJar)->clearAll();
    co_await setAuthToken(std::nullopt);
}

QCoro::Task<Json> ApiClient::get(QString path, QueryParameters query)
{
    return request(QByteArrayLiteral("GET"), std::move(path), std::move(query), std::nullopt);
}

QCoro::Task<Json> ApiClient::post(QString path, std::optional<Json> data)
{
    return request(QByteArrayLiteral("POST"), std::move(path), {}, std::move(data));
}

QCoro::Task<Json> ApiClient::put(QString path, Json data)
{
    return request(QByteArrayLiteral("PUT"), std::move(path), {}, std::move(data));
}

QCoro::Task<Json> ApiClient::del(QString path, std::optional<Json> data)
{
    return request(QByteArrayLiteral("DELETE"), std::move(path), {}, std::move(data));
}

// Requests that may be carried out twice without harm to the caller's data: reads by their verb,
// and three sign-in paths whatever the verb. The path is matched anywhere, so addresses below
// these paths count too. Besides the retry in request, sendOnce uses this to judge a 401.
bool ApiClient::isRetryable(const QByteArray& verb, const QString& path)
{
    const QByteArray method = verb.toUpper();
    if (method == "GET" || method == "HEAD")
        return true;
    return path.contains(QLatin1String("/api/auth/login")) || path.contains(QLatin1String("/api/auth/me"))
        || path.contains(QLatin1String("/api/auth/captcha"));
}

// Matches the end of the path, so "/api/totp/batch" is a create while "/api/totp/5" is not. These
// requests get the one-pass upload in sendOnce.
bool ApiClient::isCreate(const QByteArray& verb, const QString& path)
{
    return verb.toUpper() == "POST"
        && (path.endsWith(QLatin1String("/api/totp")) || path.endsWith(QLatin1String("/api/totp/batch")));
}

// Scheme, host and port must all agree. Both the Authorization header and the following of
// redirects hang on this answer.
bool ApiClient::isBaseOrigin(const QUrl& url) const
{
    return !_baseOrigin.isEmpty() && url.scheme().toLower() == _baseOrigin.scheme()
        && url.host().toLower() == _baseOrigin.host() && url.port(443) == _baseOrigin.port();
}

QCoro::Task<Json> ApiClient::request(QByteArray verb, QString path, QueryParameters query, std::optional<Json> data,
                                     std::optional<QString> asToken)
{
    if (isOffline())
        throw ApiException(offlineMessage());

    QUrl url(_baseUrl + path);
    if (!query.isEmpty()) {
        // A query already in the path is kept and the parameters are appended. Names and values
        // are encoded here because QUrl leaves a plus sign alone, which many servers read as a
        // space: "a+b" goes out as "a%2Bb".
        QByteArray encoded = url.query(QUrl::FullyEncoded).toLatin1();
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    std::optional<QByteArray> body;
    if (data)
        body = QByteArray::fromStdString(data->dump());

    const bool keepToken = !asToken;
    // Taken when the request starts and shared by both attempts, so the receiver of _answered can
    // put answers in the order of their requests, not of their arrival.
    const quint64 number = ++_requestsSent;
    // The answer is the server's word for the session whose token went with the request.
    const bool ownSession = !asToken && _authToken && !_authToken->isEmpty()
        && !path.startsWith(QLatin1String("/api/auth/logout")) && !path.startsWith(QLatin1String("/api/auth/account/delete"));
    // Whether the session is the client's own was settled before sending, since the token may
    // change while the answer is awaited.
    const auto answered = [this, ownSession, number] {
        if (ownSession && _answered)
            _answered(number);
    };
    const Attempt first = co_await sendOnce(verb, url, body, asToken);
    if (first.kind == Attempt::Kind::success) {
        answered();
        co_return unwrap(first, keepToken);
    }
    // Both conditions are needed: a 503 to a GET is tried again, the same 503 to a PUT is thrown
    // at once, because the server may have acted on it.
    if (!first.isTransient() || !isRetryable(verb, path))
        throw mapFailure(first);

    co_await QCoro::sleepFor(_options.retryDelay);
    // There is no third attempt, and the caller sees this one's failure. The current token is read
    // again inside, so one set during the delay is used.
    const Attempt second = co_await sendOnce(verb, url, body, asToken);
    if (second.kind == Attempt::Kind::success) {
        answered();
        co_return unwrap(second, keepToken);
    }
    throw mapFailure(second);
}

// Takes its arguments by reference, which holds because request awaits it and keeps them in its
// own coroutine frame. A call that is not awaited would leave them dangling.
QCoro::Task<ApiClient::Attempt> ApiClient::sendOnce(const QByteArray& verb, const QUrl& url,
                                                    const std::optional<QByteArray>& body,
                                                    const std::optional<QString>& asToken)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(sslConfiguration());
    // HTTP/1.1 only: it reports when the request went out, which ends the connect time-out.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-App-Version", AppConfig::versionName);
    request.setRawHeader("X-Vault-Encryption-Supported", "1");
    request.setRawHeader("X-Client-Id", _clientId.toUtf8());
    request.setRawHeader("X-Client-Platform", PlatformUtils::platformName().toUtf8());
    request.setRawHeader("Accept-Language", AppLocaleState::acceptLanguageHeader().toUtf8());
    // The token is only ever sent to the configured server.
    const std::optional<QString>& token = asToken ? asToken : _authToken;
    if (token && !token->isEmpty() && isBaseOrigin(url))
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    if (asToken) {
        // Another session's request: the client's own cookies are neither sent nor replaced.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }

    // Without a body no upload device is passed: Qt then still reports when the request went out.
    QNetworkReply* reply = nullptr;
    if (body && !body->isEmpty() && isCreate(verb, url.path())) {
        // Never sent twice by the library itself (see OnePassUpload): a closed connection ends it
        // unanswered, and the sync that sends it again first looks for what the first made.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // Qt does not buffer this body and so cannot count it; the length has to be given.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        auto* upload = new OnePassUpload(*body);
        reply = _http->sendCustomRequest(request, verb, upload);
        // The reply exists only now, so the upload gets its owner after the sending and is freed
        // together with it.
        upload->setParent(reply);
    } else {
        reply = body && !body->isEmpty() ? _http->sendCustomRequest(request, verb, *body)
                                         : _http->sendCustomRequest(request, verb);
    }
    // The handlers below refer to local variables, so the signals are cut before the reply is left
    // to the event loop, where it lives on a little longer than this call.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });

    // An abort looks the same to Qt whatever led to it: a cancelled operation. These variables
    // keep the real cause for the classification below.
    bool connectTimedOut = false;
    bool certificateFailed = false;
    std::optional<int> refusedRedirectStatus;

    // Qt only knows a transfer time-out; a connect time-out ends once the request went out or
    // anything came back. Reading an answer may take as long as it takes.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&connectTimedOut, reply] {
        connectTimedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    // Qt sends a request again by itself when the connection closes before any answer; the
    // first may have been carried out all the same. Counted per target: a followed redirect
    // sends the request anew to its target, which is no second sending.
    int sends = 0;
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&sends] { ++sends; });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&sends] { sends = 0; });
    QObject::connect(reply, &QNetworkReply::encrypted, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    // Only notes the cause. The errors are not ignored, so Qt itself ends the connection.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&certificateFailed](const QList<QSslError>&) {
        certificateFailed = true;
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply, &refusedRedirectStatus](const QUrl& target) {
        if (isBaseOrigin(target)) {
            emit reply->redirectAllowed();
            return;
        }
        // Under the policy set in the constructor the reply waits for redirectAllowed. A redirect
        // to another origin is never allowed; its status, such as 302, is kept for the error.
        refusedRedirectStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->abort();
    });
    connectTimer.start(_options.connectTimeout);

    if (!reply->isFinished())
        co_await reply;
    connectTimer.stop();

    Attempt attempt;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusValue.isValid())
        attempt.status = statusValue.toInt();
    // An aborted reply is closed and has nothing left to read.
    if (reply->isOpen())
        attempt.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // Qt joins several Set-Cookie headers into one value with line breaks, so each line is a
        // cookie of its own.
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& line : value.split('\n'))
                attempt.setCookies.append(line);
        }
    }
    const QNetworkReply::NetworkError error = reply->error();
    attempt.errorText = reply->errorString();

    using Kind = Attempt::Kind;
    // The order of these tests matters: the causes noted above come before Qt's error, which would
    // call an abort cancelled, and the HTTP status comes before it too.
    if (refusedRedirectStatus) {
        attempt.kind = Kind::badResponse;
        attempt.status = *refusedRedirectStatus;
        // Without the body, mapFailure cannot show a text written by the redirecting answer.
        attempt.body.clear();
    } else if (connectTimedOut || error == QNetworkReply::TimeoutError) {
        attempt.kind = Kind::connectTimeout;
        attempt.status.reset();
    } else if (certificateFailed) {
        attempt.kind = Kind::badCertificate;
    } else if (sends > 1 && attempt.status == 401 && !isRetryable(verb, url.path())) {
        // A 401 to that second sending may only say the first was carried out (a deletion
        // done, then its session gone): the first's answer is lost, not a refusal. Any other
        // status is the server's answer to the request, whichever sending it handled (the
        // first may never have reached it).
        attempt.kind = Kind::connectionError;
        // With the status gone the caller gets the connection message, not a sign-out. Although
        // connectionError is transient, request does not repeat it, since this branch requires a
        // request that is not retryable.
        attempt.status.reset();
        attempt.body.clear();
    } else if (attempt.status && (*attempt.status < 200 || *attempt.status > 299)) {
        // Qt reports a 404 or 500 as a network error as well; judged by status first, it keeps its
        // number and the server's own text.
        attempt.kind = Kind::badResponse;
    } else if (error == QNetworkReply::NoError) {
        attempt.kind = Kind::success;
    } else if (error == QNetworkReply::OperationCanceledError) {
        attempt.kind = Kind::cancelled;
    } else {
        // Reached with no status or with a 2xx whose transfer broke off. The listed errors are
        // connection failures, which request may repeat; the rest stay "other" and are explained
        // by their text.
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        // A create whose connection closed before any answer (see OnePassUpload).
        case QNetworkReply::ContentReSendError:
            attempt.kind = Kind::connectionError;
            break;
        default:
            attempt.kind = Kind::other;
            break;
        }
    }
    co_return attempt;
}

// The token is captured first, so it is kept even when the payload is then rejected. Only a JSON
// object is accepted: an empty body, as with a 204, parses to null and throws.
Json ApiClient::unwrap(const Attempt& attempt, bool keepToken)
{
    if (keepToken)
        tryExtractAndSaveToken(attempt);
    Json body = parseBody(attempt.body);
    if (!body.is_object())
        throw ApiException(QStringLiteral("Unexpected response payload"), attempt.status);
    return body;
}

// Looks for a token in three places, in this order: "token" inside "data", "token" at the top
// level, and the auth_token cookie.
void ApiClient::tryExtractAndSaveToken(const Attempt& attempt)
{
    try {
        const Json body = parseBody(attempt.body);
        std::optional<QString> token;
        if (body.is_object()) {
            const auto data = body.find("data");
            if (data != body.end() && data->is_object()) {
                const auto found = data->find("token");
                if (found != data->end() && found->is_string())
                    token = JsonReader::toQString(*found).trimmed();
            }
            // Asked only when "data" held no string at all. An empty string there still counts as
            // found, so the top level is skipped and the cookies are tried next.
            if (!token) {
                const auto found = body.find("token");
                if (found != body.end() && found->is_string())
                    token = JsonReader::toQString(*found).trimmed();
            }
        }
        if (token && !token->isEmpty()) {
            // A token named in the body settles it; a cookie of the same answer is not
            // consulted, so capturing stays the same however often it runs.
            if (token != _authToken)
                setAuthTokenSync(*token);
            return;
        }
        static const QRegularExpression cookiePattern(QStringLiteral("auth_token=([^;]+)"));
        for (const QByteArray& header : attempt.setCookies) {
            // The capture ends at the first semicolon: "auth_token=abc; Path=/" gives "abc".
            const QRegularExpressionMatch match = cookiePattern.match(QString::fromLatin1(header));
            if (!match.hasMatch())
                continue;
            const QString value = decodeCookieValue(match.captured(1).toLatin1());
            // An emptied cookie does not sign the client out, and an unchanged token is not
            // wrapped and stored again.
            if (!value.isEmpty() && value != _authToken) {
                setAuthTokenSync(value);
                return;
            }
        }
    } catch (...) {
        // Capturing a token never fails a request.
    }
}

// Turns a failed attempt into the message a user sees. A text the server put in "error" wins over
// the kind of failure, provided a status came with it.
ApiException ApiClient::mapFailure(const Attempt& attempt)
{
    using Kind = Attempt::Kind;
    const std::optional<int> status = attempt.status;
    const QString& errorText = attempt.errorText;

    if (status) {
        const Json parsed = parseBody(attempt.body);
        if (parsed.is_object()) {
            const auto error = parsed.find("error");
            if (error != parsed.end() && error->is_string()) {
                const QString text = JsonReader::toQString(*error);
                if (!isBlankText(text))
                    return ApiException(text, status);
            }
        }
    }
    const auto pick = [](const char* zh, const char* en) {
        return AppLocaleState::pick(QString::fromUtf8(zh), QString::fromUtf8(en));
    };
    switch (attempt.kind) {
    case Kind::connectTimeout:
        return ApiException(pick("网络连接超时，请检查网络后重试",
                                 "Connection timed out. Please check your network and try again."),
                            status);
    case Kind::badCertificate:
        return ApiException(pick("安全证书验证失败，请检查系统时间与网络环境",
                                 "SSL certificate verification failed. Please check your system date and network."),
                            status);
    case Kind::badResponse: {
        // Both places that set badResponse also set a status, so the 0 is only a fallback.
        const QString code = QString::number(status.value_or(0));
        return ApiException(AppLocaleState::pick(QStringLiteral("服务器响应异常 (") + code + QStringLiteral(")，请稍后重试"),
                                                 QStringLiteral("Server returned error (") + code
                                                     + QStringLiteral("). Please try again later.")),
                            status);
    }
    case Kind::cancelled:
        return ApiException(pick("请求已取消", "Request was cancelled."), status);
    case Kind::connectionError:
        return ApiException(pick("无法连接到服务器，请检查网络连接",
                                 "Unable to connect to the server. Please check your network connection."),
                            status);
    default:
        break;
    }
    // For failures without a kind of their own, these fragments, matched with their case, mark
    // network trouble by the error text; a general message then replaces the technical one. Text
    // that matches none is shown as it is.
    static const char* const networkHints[] = {"RequestOptions", "timed out", "SocketException", "Network is unreachable",
                                               "Connection refused", "Software caused connection abort", "ClientException"};
    for (const char* hint : networkHints) {
        if (errorText.contains(QLatin1String(hint)))
            return ApiException(pick("网络请求超时或连接失败，请稍后重试",
                                     "Network request timed out or connection failed. Please try again."),
                                status);
    }
    if (!isBlankText(errorText))
        return ApiException(errorText, status);
    // Last resort, when there is not even an error text.
    return ApiException(pick("网络请求失败，请稍后重试", "Network request failed. Please try again."), status);
}
