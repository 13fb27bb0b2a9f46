#pragma once

#include "core/api/api_client.h"
#include "support/fake_ai_auth_server.h"
#include "support/fake_server_state.h"
#include "support/test_tls_authority.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslSocket;
class QTcpServer;

// One request as the fake server received it (also the entry of its request log).
struct FakeRequest
{
    QByteArray method;
    QString path;                   // decoded path, without the query
    QString rawPath;                // the path as sent, percent escapes kept
    QMap<QString, QString> query;   // decoded query parameters
    QString rawQuery;               // the query as sent ("" when none)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QMap<QString, QString> pathParams; // "{id}" segments of the matched route
    QDateTime receivedAt;
    // Filled in the request log once the server has handled it: the account whose live session
    // the bearer token was then (0: none), and the status of the answer that went out (0: none
    // went out, the connection was dropped or the answer held back).
    qint64 sessionUserId = 0;
    int answeredStatus = 0;

    // Header value by case-insensitive name; none when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The body as JSON; null JSON when it is empty, a discarded value when it is not JSON.
    Json json() const;
    // The bearer token of the Authorization header, when there is one.
    std::optional<QString> bearerToken() const;
    QString clientId() const { return QString::fromUtf8(header("X-Client-Id").value_or(QByteArray())); }
};

// The answer a route builds.
struct FakeResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Set by the event-stream route: keep the connection open and stream events.
    bool stream = false;
    qint64 streamUserId = 0;

    void json(const Json& value, int statusCode = 200);
    // {"data": value}
    void data(const Json& value, int statusCode = 200);
    // {"error": message, "code": code}
    void error(int statusCode, const QString& message, const QString& code = {});
};

// Fault injected on one path. The first matching fault with uses left applies.
struct FakeFault
{
    int status = 0;                       // answer with this status instead of the route (0: route)
    std::optional<QByteArray> body;       // raw body (with status 0: the status is 200)
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Set-Cookie
    int delayMs = 0;                      // hold the answer (route or fault) this long
    bool dropConnection = false;          // close the connection without any answer
    bool dropAnswer = false;              // the route runs, then the connection closes unanswered
    bool hang = false;                    // never answer
    int times = -1;                       // number of requests it applies to; -1: all
};

// An HTTPS server on 127.0.0.1 that speaks the product's server API, for tests. It runs in
// the test's thread on Qt's event loop (QCoro::waitFor and QTRY_* keep it served).
//
// Test API:
// - start(): listens on a free port; baseUrl() is "https://127.0.0.1:PORT"; caCertificates()
//   is the run-time CA to hand to the client (ApiClientOptions::caCertificates).
// - clientOptions()/createClient()/createSignedInClient(userId): ApiClients that trust the
//   run-time CA; two signed-in clients are two devices (own client ids and tokens).
// - state(): users, sessions, SMS codes and vaults (FakeServerState), to seed and inspect.
//   signIn(userId, clientId) issues a token directly.
// - Request log: requests(), requestsTo(method, path), lastRequest(method, path),
//   clearRequests(). Every request is logged with method, path, query, headers and body,
//   faulted ones included.
// - Faults per path (method "" matches any): addFault(), failNext(path, status, times),
//   clearFaults(). A delay applies to the route's own answer when status and body are unset.
//   setStallHandshakes(true) accepts TCP connections but never answers the TLS handshake;
//   acceptedConnections() counts connections, answered or not.
// - afterNext(method, path, action): runs the action once, right after the route has answered
//   the next such request and before the answer goes out: another device's change that lands
//   between a client's read and its next request.
// - Routes: addRoute(method, pattern, handler); a pattern segment "{name}" captures into
//   FakeRequest::pathParams; literal segments win over captures. Later features add their
//   endpoints this way; routes match the path segment by segment before decoding, so an
//   encoded "/" stays inside its segment. authenticate() resolves the bearer token of a request to its user
//   or answers 401.
// - Event stream "/api/events/stream" (valid bearer token, else 401): "ready" on connect,
//   "vault_changed" after each vault change of the user with the changing request's client
//   id as "originClientId", ":" keep-alives every keepAliveIntervalMs (0: none).
//   setStreamMode(): normal, stall (headers only, then silence) or closeAfterReady.
//   publishEvent() sends any event to the streams of a user; closeStreams() ends them;
//   openStreamCount() counts the open ones.
class FakeServer : public QObject
{
public:
    using Handler = std::function<void(FakeRequest& request, FakeResponse& response)>;
    enum class StreamMode { normal, stall, closeAfterReady };

    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    bool start();
    quint16 port() const;
    QString baseUrl() const;
    QList<QSslCertificate> caCertificates() const { return _authority.caCertificates(); }
    const TestTlsAuthority& authority() const { return _authority; }

    // Clients of this server. Each store (default: a fresh FakeCredentialStore) is one
    // installation with its own client id; a signed-in client is one device of the user.
    ApiClientOptions clientOptions(std::shared_ptr<ApiCredentialStore> store = {}) const;
    std::shared_ptr<ApiClient> createClient(std::shared_ptr<ApiCredentialStore> store = {});
    std::shared_ptr<ApiClient> createSignedInClient(qint64 userId, std::shared_ptr<ApiCredentialStore> store = {});

    FakeServerState& state() { return _state; }
    // The AI authorisation service, its state and its agent-side calls.
    FakeAiAuthServer& ai() { return *_ai; }
    QString signIn(qint64 userId, const QString& clientId = {}) { return _state.issueToken(userId, clientId); }

    // Request log.
    QList<FakeRequest> requests() const { return _log; }
    QList<FakeRequest> requestsTo(const QByteArray& method, const QString& path) const;
    std::optional<FakeRequest> lastRequest(const QByteArray& method, const QString& path) const;
    void clearRequests() { _log.clear(); }

    // Faults.
    void addFault(const QByteArray& method, const QString& path, FakeFault fault);
    void failNext(const QString& path, int status, int times = 1);
    void clearFaults() { _faults.clear(); }
    void setStallHandshakes(bool stall) { _stallHandshakes = stall; }
    // Every request is dropped unanswered while set: the device is offline.
    void setUnreachable(bool unreachable) { _unreachable = unreachable; }
    void afterNext(const QByteArray& method, const QString& path, std::function<void()> action);
    // TCP connections accepted so far (counts attempts that never got to a request).
    int acceptedConnections() const { return _acceptedConnections; }

    // Routes.
    void addRoute(const QByteArray& method, const QString& pattern, Handler handler);
    // The signed-in user of a request; answers 401 and gives null when there is none.
    FakeServerState::User* authenticate(const FakeRequest& request, FakeResponse& response);

    // Removes the account, its sessions and vault, and ends its event streams: what a deletion
    // from any device does.
    void deleteAccount(qint64 userId);

    // Event stream.
    void setStreamMode(StreamMode mode) { _streamMode = mode; }
    void setKeepAliveInterval(int ms);
    void publishEvent(qint64 userId, const QByteArray& event, const Json& data);
    // Sends "vault_changed" for a change made by the client with this id.
    void publishVaultChange(qint64 userId, const FakeServerState::Change& change, const QString& originClientId);
    void closeStreams();
    int openStreamCount() const;

private:
    struct Route;
    struct Connection;
    struct Stream;

    void installRoutes();
    void installAuthRoutes();
    void installTotpRoutes();
    void installVaultRoutes();
    void installStreamRoute();

    void onIncoming(qintptr descriptor);
    void onReadable(Connection* connection);
    void dispatch(Connection* connection, FakeRequest request);
    void respond(Connection* connection, const FakeResponse& response);
    void startStream(Connection* connection, const FakeResponse& response, const FakeRequest& request);
    void writeToStream(Stream& stream, const QByteArray& bytes);
    void sendKeepAlives();
    void dropConnection(Connection* connection);
    const Route* findRoute(const QByteArray& method, const QString& path, QMap<QString, QString>& params) const;
    // The sign-in answer: token in "data" and as a cookie.
    void answerSignIn(const FakeRequest& request, FakeResponse& response, FakeServerState::User& user);

    TestTlsAuthority _authority;
    FakeServerState _state;
    std::unique_ptr<FakeAiAuthServer> _ai;
    std::unique_ptr<QTcpServer> _listener;
    std::vector<Route> _routes;
    std::vector<std::pair<std::pair<QByteArray, QString>, FakeFault>> _faults;
    std::vector<std::pair<std::pair<QByteArray, QString>, std::function<void()>>> _afterNext;
    QList<FakeRequest> _log;
    std::vector<std::unique_ptr<Connection>> _connections;
    std::vector<Stream> _streams;
    StreamMode _streamMode = StreamMode::normal;
    QTimer _keepAlive;
    bool _stallHandshakes = false;
    bool _unreachable = false;
    int _acceptedConnections = 0;
};
