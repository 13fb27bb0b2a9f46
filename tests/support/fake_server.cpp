/*
 * Serves the API over TLS on the loopback address, from the event loop, for clients under test.
 * The bytes of a connection gather in onReadable() until one whole request is there; dispatch()
 * then finds its route, logs it, applies a scripted fault and either answers and closes or turns
 * the connection into an event stream. Route handlers work on the shared _state, and those that
 * change a vault announce it to the account's open streams. Nothing here locks, so the server, its
 * state and the test belong on one thread.
 */
#include "support/fake_server.h"

#include "support/fake_credential_store.h"
#include "support/task_waiter.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Takes the raw descriptor before QTcpServer makes a plain socket of it, so the server can put a
// QSslSocket on it. onConnection must be set before listening: calling an empty std::function
// throws.
class Listener : public QTcpServer
{
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

std::string str(const QString& text)
{
    return text.toStdString();
}

// A body that is no object, a missing key and a value that is no string all read as an empty
// string, so {"code": 123} counts as no code at all.
QString text(const Json& body, const char* key)
{
    if (!body.is_object())
        return {};
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? JsonReader::toQString(*it) : QString();
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A status outside the list still needs some phrase for the status line.
    default: return "Status";
    }
}

// Absent and unreadable values both give none, while "since=0" gives 0; the state is handed that
// difference.
std::optional<qint64> sinceOf(const FakeRequest& request)
{
    if (!request.query.contains(QStringLiteral("since")))
        return std::nullopt;
    bool ok = false;
    const qint64 value = request.query.value(QStringLiteral("since")).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The first match wins when a header is repeated.
std::optional<QByteArray> FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

Json FakeRequest::json() const
{
    if (body.isEmpty())
        return Json(nullptr);
    // Parsing without exceptions: malformed text gives a discarded value, for which is_object()
    // and is_array() are false, so the handlers' type checks turn it away.
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// The scheme is matched with its exact case and one space; those seven bytes are what mid(7) cuts
// off.
std::optional<QString> FakeRequest::bearerToken() const
{
    const std::optional<QByteArray> value = header("Authorization");
    if (!value || !value->startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(value->mid(7)).trimmed();
}

void FakeResponse::json(const Json& value, int statusCode)
{
    status = statusCode;
    body = QByteArray::fromStdString(value.dump());
    contentType = "application/json";
}

// Puts the value in the usual envelope: {"sent": true} goes out as {"data": {"sent": true}}.
void FakeResponse::data(const Json& value, int statusCode)
{
    json(Json{{"data", value}}, statusCode);
}

void FakeResponse::error(int statusCode, const QString& message, const QString& code)
{
    Json object = Json{{"error", str(message)}};
    // Left out when empty, so a client sees no "code" key rather than an empty one.
    if (!code.isEmpty())
        object["code"] = str(code);
    json(object, statusCode);
}

// A pattern is kept split at its slashes: "/api/totp/{id}" becomes api, totp and {id}, and the
// part in braces captures whatever stands in its place.
struct FakeServer::Route
{
    QByteArray method;
    QStringList segments;
    Handler handler;
};

// One accepted socket with the bytes read so far. busy is set once a request has been taken from
// the buffer and is not cleared, because a connection serves a single request.
struct FakeServer::Connection
{
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    bool busy = false;
};

// An event stream that outlives its request. A stalled one has sent its response headers and gets
// nothing more, though its socket stays open.
struct FakeServer::Stream
{
    QPointer<QSslSocket> socket;
    qint64 userId = 0;
    QString clientId;
    bool stalled = false;
};

// The keep-alive timer gets its interval here but first runs in start(). _ai has to exist before
// installRoutes(), which calls on it to add its own routes.
FakeServer::FakeServer(QObject* parent) : QObject(parent), _ai(std::make_unique<FakeAiAuthServer>(*this))
{
    installRoutes();
    _keepAlive.setInterval(15000);
    connect(&_keepAlive, &QTimer::timeout, this, [this] { sendKeepAlives(); });
}

FakeServer::~FakeServer()
{
    _keepAlive.stop();
    // Aborting a socket emits disconnected at once, and that handler erases from _connections.
    // Moving the list out and cutting the signals first keeps the loop's list whole and the
    // handlers from running on a server that is going away.
    const auto connections = std::move(_connections);
    _streams.clear();
    for (const auto& connection : connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool FakeServer::start()
{
    auto listener = std::make_unique<Listener>();
    listener->onConnection = [this](qintptr descriptor) { onIncoming(descriptor); };
    // Port 0 lets the system choose a free one, so several servers can run side by side; port()
    // tells which it was.
    if (!listener->listen(QHostAddress::LocalHost, 0))
        return false;
    // Kept only once it listens, so after a failed start port() still answers 0.
    _listener = std::move(listener);
    _keepAlive.start();
    return true;
}

quint16 FakeServer::port() const
{
    return _listener ? _listener->serverPort() : 0;
}

QString FakeServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

ApiClientOptions FakeServer::clientOptions(std::shared_ptr<ApiCredentialStore> store) const
{
    ApiClientOptions options;
    options.baseUrl = baseUrl();
    options.caCertificates = caCertificates();
    // Without a store each call makes a fresh one, so two clients share stored values only when
    // the test passes them the same store.
    options.store = store ? std::move(store) : std::make_shared<FakeCredentialStore>();
    return options;
}

std::shared_ptr<ApiClient> FakeServer::createClient(std::shared_ptr<ApiCredentialStore> store)
{
    return waitForTask(ApiClient::create(clientOptions(std::move(store))));
}

std::shared_ptr<ApiClient> FakeServer::createSignedInClient(qint64 userId, std::shared_ptr<ApiCredentialStore> store)
{
    std::shared_ptr<ApiClient> client = createClient(std::move(store));
    // The client comes first because the token is issued for its client id. The token is taken
    // straight from the state, so no sign-in route is involved.
    waitForTask(client->setAuthToken(_state.issueToken(userId, client->clientId())));
    return client;
}

// An empty method matches every method. The path is compared in decoded form and without its
// query.
QList<FakeRequest> FakeServer::requestsTo(const QByteArray& method, const QString& path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest& request : _log) {
        if ((method.isEmpty() || request.method == method) && request.path == path)
            matching.append(request);
    }
    return matching;
}

std::optional<FakeRequest> FakeServer::lastRequest(const QByteArray& method, const QString& path) const
{
    const QList<FakeRequest> matching = requestsTo(method, path);
    if (matching.isEmpty())
        return std::nullopt;
    return matching.last();
}

// Faults are tried in the order they were added, and dispatch() uses the first that fits and has
// uses left.
void FakeServer::addFault(const QByteArray& method, const QString& path, FakeFault fault)
{
    _faults.push_back({{method, path}, std::move(fault)});
}

// Runs once, after the route's handler has changed the state and before the answer is delivered.
// Unlike a fault's, the method has to match exactly; an empty one is no wildcard here. A request
// answered by a fault's own status or body does not use it up.
void FakeServer::afterNext(const QByteArray& method, const QString& path, std::function<void()> action)
{
    _afterNext.push_back({{method, path}, std::move(action)});
}

// The empty method makes the fault apply to every method on the path. A negative count is never
// used up, and 0 never applies.
void FakeServer::failNext(const QString& path, int status, int times)
{
    FakeFault fault;
    fault.status = status;
    fault.times = times;
    addFault({}, path, fault);
}

void FakeServer::addRoute(const QByteArray& method, const QString& pattern, Handler handler)
{
    _routes.push_back(Route{method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)});
}

// Picks the matching route with the fewest captures, so "/api/totp/changes" goes to its own route
// (0 captures) and not to "/api/totp/{id}" (1), whichever was added first. Among equals the
// earlier one stays, so adding the same pattern again does not replace a route.
const FakeServer::Route* FakeServer::findRoute(const QByteArray& method, const QString& path,
                                               QMap<QString, QString>& params) const
{
    // Split before decoding: an escaped "/" belongs to its segment.
    QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString& segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toLatin1());
    const Route* best = nullptr;
    int bestCaptures = 0;
    QMap<QString, QString> bestParams;
    for (const Route& route : _routes) {
        if (route.method != method || route.segments.size() != segments.size())
            continue;
        QMap<QString, QString> captured;
        bool matches = true;
        for (int i = 0; i < segments.size() && matches; ++i) {
            const QString& part = route.segments[i];
            // The capture is named by the text between the braces: "{id}" against "42" stores id =
            // 42.
            if (part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}')))
                captured.insert(part.mid(1, part.size() - 2), segments[i]);
            else
                matches = part == segments[i];
        }
        if (matches && (!best || captured.size() < bestCaptures)) {
            best = &route;
            bestCaptures = int(captured.size());
            bestParams = captured;
        }
    }
    // Written even without a match, which leaves the parameters empty.
    params = bestParams;
    return best;
}

// A null result means the 401 is already in the response, so the handler only has to return. A
// token whose user has been removed fails just like an unknown one.
FakeServerState::User* FakeServer::authenticate(const FakeRequest& request, FakeResponse& response)
{
    const std::optional<QString> token = request.bearerToken();
    const std::optional<FakeServerState::Session> session = token ? _state.session(*token) : std::nullopt;
    FakeServerState::User* user = session ? _state.user(session->userId) : nullptr;
    if (!user)
        response.error(401, QStringLiteral("Unauthorized"), QStringLiteral("UNAUTHORIZED"));
    return user;
}

void FakeServer::onIncoming(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    // A descriptor that cannot be taken over is not counted as an accepted connection.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++_acceptedConnections;
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    // Stays valid while the vector grows, because each Connection is held by its own pointer; it
    // ends when the disconnected handler erases the entry.
    Connection* raw = connection.get();
    _connections.push_back(std::move(connection));

    // The one place where a finished connection leaves both lists. The socket is deleted later
    // because this runs inside its own signal.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        std::erase_if(_streams, [socket](const Stream& stream) { return stream.socket == socket; });
        std::erase_if(_connections, [socket](const auto& c) { return c->socket == socket; });
        socket->deleteLater();
    });
    // The connection is already counted and listed, so a test can see it arrive and the destructor
    // can abort it.
    if (_stallHandshakes)
        return; // the client waits for a handshake that never comes

    socket->setLocalCertificate(_authority.serverCertificate());
    socket->setPrivateKey(_authority.serverKey());
    // Clients are not asked for a certificate; they prove who they are by token.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, raw] { onReadable(raw); });
    socket->startServerEncryption();
}

// Runs for each arriving chunk and reads the headers afresh each time. Until the request is
// complete it returns with the buffer untouched, so a request split at any byte is still put
// together.
void FakeServer::onReadable(Connection* connection)
{
    if (!connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    if (connection->busy)
        return; // one request per connection: every answer closes it
    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return;
    // "GET /api/totp?since=5 HTTP/1.1" gives three parts, of which the first two are used; with
    // fewer than two there is nothing to route.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        dropConnection(connection);
        return;
    }
    FakeRequest request;
    request.method = requestLine[0];
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The split was at '\n' alone, so trimming also takes off the '\r'.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": with headers ending at 120 and a Content-Length of 30,
    // the request is complete at 154 bytes. Without the header the length is 0 and the body empty.
    if (connection->buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = connection->buffer.mid(headerEnd + 4, contentLength);
    connection->buffer.remove(0, headerEnd + 4 + contentLength);

    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // Both forms are kept: findRoute() needs the encoded path to split it correctly, while the
    // log, faults and afterNext() compare the decoded one.
    request.rawPath = QString::fromLatin1(question < 0 ? target : target.left(question));
    request.path = QUrl::fromPercentEncoding(request.rawPath.toLatin1());
    if (question >= 0) {
        request.rawQuery = QString::fromLatin1(target.mid(question + 1));
        const QUrlQuery query(request.rawQuery);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            request.query.insert(key, value);
    }
    request.receivedAt = QDateTime::currentDateTimeUtc();
    // Set before dispatching, so bytes that arrive during a delayed or withheld answer do not
    // start a second request.
    connection->busy = true;
    dispatch(connection, std::move(request));
}

// The order matters: the request is logged before faults apply, so even one that is dropped or
// left hanging can be found in the log, and a fault with its own status or body keeps the handler
// from running, so the state stays as it was.
void FakeServer::dispatch(Connection* connection, FakeRequest request)
{
    // Fills pathParams before the request is copied into the log.
    const Route* route = findRoute(request.method, request.rawPath, request.pathParams);
    // Noted before the handler runs, because logging out or deleting the account would make the
    // token unknown.
    if (const std::optional<QString> token = request.bearerToken()) {
        if (const std::optional<FakeServerState::Session> session = _state.session(*token); session && _state.user(session->userId))
            request.sessionUserId = session->userId;
    }
    _log.append(request);
    // An index keeps pointing at this entry if more requests are logged before the status is
    // filled in.
    const qsizetype logged = _log.size() - 1;

    const FakeFault* fault = nullptr;
    for (auto& [key, candidate] : _faults) {
        // A count of 2 applies to two matching requests and is then passed over at 0; a negative
        // count is not lowered and applies for good.
        if ((key.first.isEmpty() || key.first == request.method) && key.second == request.path && candidate.times != 0) {
            if (candidate.times > 0)
                --candidate.times;
            fault = &candidate;
            break;
        }
    }

    FakeResponse response;
    // The socket stays open without an answer, so the client has to give up by itself.
    if (fault && fault->hang)
        return;
    if (_unreachable || (fault && fault->dropConnection)) {
        dropConnection(connection);
        return;
    }
    if (fault && (fault->status != 0 || fault->body)) {
        // A fault with only a body answers 200.
        response.status = fault->status != 0 ? fault->status : 200;
        response.body = fault->body.value_or(QByteArray());
        response.contentType = fault->contentType;
    } else if (route) {
        route->handler(request, response);
        const auto after = std::find_if(_afterNext.begin(), _afterNext.end(), [&request](const auto& entry) {
            return entry.first.first == request.method && entry.first.second == request.path;
        });
        if (after != _afterNext.end()) {
            // Moved out and erased before it runs, so the action can itself register another one
            // for the same path.
            const std::function<void()> action = std::move(after->second);
            _afterNext.erase(after);
            action();
        }
    } else {
        response.error(404, QStringLiteral("Not found"), QStringLiteral("NOT_FOUND"));
    }
    // Applies to handler answers as well, so a fault can add headers without replacing the
    // response.
    if (fault)
        response.headers += fault->headers;
    // The handler has already run: the change is made on the server, but the client sees only a
    // broken connection.
    if (fault && fault->dropAnswer) {
        dropConnection(connection);
        return;
    }

    // A delayed answer gets no status in the log.
    if (!fault || fault->delayMs == 0)
        _log[logged].answeredStatus = response.status;
    const int delay = fault ? fault->delayMs : 0;
    QPointer<QSslSocket> socket = connection->socket;
    // Holds copies and finds the connection again by its socket, because the client may have left
    // during the delay and the Connection would then be gone.
    auto deliver = [this, socket, response, request] {
        if (!socket)
            return;
        for (auto& candidate : _connections) {
            if (candidate->socket == socket) {
                if (response.stream)
                    startStream(candidate.get(), response, request);
                else
                    respond(candidate.get(), response);
                return;
            }
        }
    };
    // With the socket as context, the timer's call is dropped when the socket is destroyed.
    // Without a delay the answer is written before dispatch() returns.
    if (delay > 0)
        QTimer::singleShot(delay, socket.data(), deliver);
    else
        deliver();
}

// Other clients of the account see their streams end. Their tokens stop working too, since
// authenticate() needs the user to exist.
void FakeServer::deleteAccount(qint64 userId)
{
    _state.removeUser(userId);
    for (Stream& stream : _streams) {
        if (stream.userId == userId && stream.socket)
            stream.socket->disconnectFromHost();
    }
}

// Each answer closes its connection, which keeps onReadable() to one request per socket.
void FakeServer::respond(Connection* connection, const FakeResponse& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    // Only a 204 without a body goes out with no Content-Type.
    if (!response.body.isEmpty() || response.status != 204)
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    connection->socket->write(out);
    // Closes only after the pending bytes are written, so the answer is not cut short.
    connection->socket->disconnectFromHost();
}

void FakeServer::dropConnection(Connection* connection)
{
    // Unlike disconnectFromHost(), this discards unsent bytes, so the client sees a failure and
    // not an answer.
    if (connection->socket)
        connection->socket->abort();
}

// Sends the headers and the "ready" event, then keeps the socket for later events. There is no
// Content-Length: the body lasts until one side closes.
void FakeServer::startStream(Connection* connection, const FakeResponse& response, const FakeRequest& request)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                     "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // The write can see the client gone: its disconnected handler then drops `connection`
    // at once, so only the socket's own guard is read after it.
    const QPointer<QSslSocket> socket = connection->socket;
    socket->write(out);
    socket->flush();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;

    Stream stream{socket, response.streamUserId, request.clientId(), _streamMode == StreamMode::stall};
    if (stream.stalled) {
        // Listed although it gets no "ready" event, so it counts as open and closeStreams() can
        // end it.
        _streams.push_back(stream);
        return;
    }
    const FakeServerState::User* user = _state.user(response.streamUserId);
    // Gives the client the versions to compare with its own; a user who is gone by now reads as
    // zeros.
    const Json ready = Json{{"vaultUpdatedAt", user ? user->vault.version : 0},
                            {"aiUpdatedAt", user ? user->aiUpdatedAt : 0},
                            {"pendingAiCount", user ? user->pendingAiCount : 0},
                            {"serverTime", QDateTime::currentMSecsSinceEpoch()}};
    writeToStream(stream, "event: ready\ndata: " + QByteArray::fromStdString(ready.dump()) + "\n\n");
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The client gets a proper start and then the end of the stream, and the stream is not listed.
    if (_streamMode == StreamMode::closeAfterReady) {
        if (socket)
            socket->disconnectFromHost();
        return;
    }
    // Listed only after "ready" was written, so no published event can come before it.
    _streams.push_back(stream);
}

// Flushed so that a test need not wait for the next write from the event loop.
void FakeServer::writeToStream(Stream& stream, const QByteArray& bytes)
{
    if (!stream.socket || stream.stalled)
        return;
    stream.socket->write(bytes);
    stream.socket->flush();
}

// Zero or less stops the timer. Before start() a positive interval is only stored, as start() sets
// the timer going.
void FakeServer::setKeepAliveInterval(int ms)
{
    if (ms <= 0) {
        _keepAlive.stop();
        return;
    }
    _keepAlive.setInterval(ms);
    if (_listener)
        _keepAlive.start();
}

void FakeServer::sendKeepAlives()
{
    // A line that begins with a colon is a comment in an event stream: bytes arrive, but no event
    // is raised.
    for (Stream& stream : _streams)
        writeToStream(stream, ":\n\n");
}

void FakeServer::publishEvent(qint64 userId, const QByteArray& event, const Json& data)
{
    // dump() without an indent writes a single line, so one "data:" field holds the whole object.
    const QByteArray frame = "event: " + event + "\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n";
    for (Stream& stream : _streams) {
        if (stream.userId == userId)
            writeToStream(stream, frame);
    }
}

// Goes to every stream of the user, including that of the client that made the change;
// originClientId lets that client recognise it, and is null when the request named none.
void FakeServer::publishVaultChange(qint64 userId, const FakeServerState::Change& change, const QString& originClientId)
{
    Json ids = Json::array();
    for (qint64 id : change.recordIds)
        ids.push_back(id);
    Json data = Json::object();
    data["op"] = str(change.op);
    // Set only for a change to one record: ids [7] give recordId 7, while [7, 8] give null and are
    // found in recordIds.
    data["recordId"] = change.recordIds.size() == 1 ? Json(change.recordIds.front()) : Json(nullptr);
    data["recordIds"] = ids;
    data["prevSyncVersion"] = change.prevSyncVersion;
    data["syncVersion"] = change.syncVersion;
    data["originClientId"] = originClientId.isEmpty() ? Json(nullptr) : Json(str(originClientId));
    publishEvent(userId, "vault_changed", data);
}

void FakeServer::closeStreams()
{
    // Works on a copy with the list already empty, because closing a socket can run the
    // disconnected handler, which erases from _streams.
    const std::vector<Stream> streams = _streams;
    _streams.clear();
    for (const Stream& stream : streams) {
        if (stream.socket)
            stream.socket->disconnectFromHost();
    }
}

// Stalled streams count as well; a socket that is already closing does not.
int FakeServer::openStreamCount() const
{
    int count = 0;
    for (const Stream& stream : _streams) {
        if (stream.socket && stream.socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

// The shared end of the routes that sign a user in. The new token is bound to the client id of the
// request and goes out twice, in the body and as a cookie.
void FakeServer::answerSignIn(const FakeRequest& request, FakeResponse& response, FakeServerState::User& user)
{
    const QString token = _state.issueToken(user.id, request.clientId());
    response.data(Json{{"token", str(token)}, {"user", _state.userJson(user)}});
    response.headers.append({"Set-Cookie", "auth_token=" + token.toUtf8() + "; Path=/; HttpOnly; Secure"});
}

// The order of these calls does not decide which route wins between a fixed path and a capturing
// one; findRoute() does that by counting captures.
void FakeServer::installRoutes()
{
    installAuthRoutes();
    installTotpRoutes();
    installVaultRoutes();
    installStreamRoute();
    _ai->installRoutes();
    // Launch statistics: taken and forgotten; tests read the request log.
    addRoute("POST", QStringLiteral("/api/stats/app-launch"),
             [](FakeRequest&, FakeResponse& response) { response.json(Json{{"success", true}}); });
}

void FakeServer::installAuthRoutes()
{
    addRoute("GET", QStringLiteral("/api/auth/me"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response))
            response.data(_state.userJson(*user));
    });
    addRoute("POST", QStringLiteral("/api/auth/login"), [this](FakeRequest& request, FakeResponse& response) {
        const Json body = request.json();
        FakeServerState::User* user = _state.userByIdentifier(text(body, "identifier"));
        // An unknown account and a wrong password get the same answer, so the client cannot tell
        // them apart.
        if (!user || user->password != text(body, "password")) {
            response.error(401, QStringLiteral("Invalid account or password"), QStringLiteral("INVALID_CREDENTIALS"));
            return;
        }
        answerSignIn(request, response, *user);
    });
    addRoute("POST", QStringLiteral("/api/auth/sms/send"), [this](FakeRequest& request, FakeResponse& response) {
        const Json body = request.json();
        const QString phone = text(body, "phone");
        if (phone.isEmpty()) {
            response.error(400, QStringLiteral("Phone number is required"));
            return;
        }
        _state.sendSmsCode(phone, text(body, "purpose"), body);
        response.data(Json{{"sent", true}});
    });
    addRoute("POST", QStringLiteral("/api/auth/sms/login"), [this](FakeRequest& request, FakeResponse& response) {
        const Json body = request.json();
        const QString phone = text(body, "phone");
        // The code is spent before the account is looked up, so each sign-in needs a new one.
        if (!_state.consumeSmsCode(phone, text(body, "code"))) {
            response.error(400, QStringLiteral("Invalid verification code"), QStringLiteral("INVALID_CODE"));
            return;
        }
        // An unknown phone number is signed up on the spot, with the number as its user name and
        // an empty password.
        FakeServerState::User* user = _state.userByPhone(phone);
        if (!user)
            user = _state.user(_state.addUser(phone, {}, phone));
        answerSignIn(request, response, *user);
    });
    addRoute("GET", QStringLiteral("/api/auth/captcha/config"), [this](FakeRequest&, FakeResponse& response) {
        response.data(_state.captchaConfig);
    });
    addRoute("POST", QStringLiteral("/api/auth/sms/register"), [this](FakeRequest& request, FakeResponse& response) {
        const Json body = request.json();
        const QString phone = text(body, "phone");
        // Checked before the code, so a refused registration does not use the code up.
        if (_state.userByPhone(phone)) {
            response.error(409, QStringLiteral("Phone number already registered"));
            return;
        }
        if (!_state.consumeSmsCode(phone, text(body, "code"))) {
            response.error(400, QStringLiteral("Invalid verification code"), QStringLiteral("INVALID_CODE"));
            return;
        }
        // No token is issued here: the client has to sign in afterwards.
        const qint64 id = _state.addUser(phone, text(body, "password"), phone);
        response.data(Json{{"userId", id}, {"username", str(phone)}, {"email", nullptr}, {"phone", str(phone)},
                           {"message", "Registered"}});
    });
    addRoute("POST", QStringLiteral("/api/auth/password/reset"), [this](FakeRequest& request, FakeResponse& response) {
        const Json body = request.json();
        const QString phone = text(body, "phone");
        FakeServerState::User* user = _state.userByPhone(phone);
        // As in registration, the account is checked first and an unknown one leaves the code
        // unspent.
        if (!user) {
            response.error(404, QStringLiteral("Account not found"));
            return;
        }
        if (!_state.consumeSmsCode(phone, text(body, "code"))) {
            response.error(400, QStringLiteral("Invalid verification code"), QStringLiteral("INVALID_CODE"));
            return;
        }
        user->password = text(body, "newPassword");
        // A reset also signs the user in, with a new token.
        answerSignIn(request, response, *user);
    });
    addRoute("POST", QStringLiteral("/api/auth/password/change"), [this](FakeRequest& request, FakeResponse& response) {
        FakeServerState::User* user = authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        // The presence of the key decides, not its value: an empty oldPassword is still compared
        // with the password, and only a body without the key falls back to a code sent to the
        // account's own phone.
        const bool hasOld = body.is_object() && body.contains("oldPassword");
        const bool ok = hasOld ? text(body, "oldPassword") == user->password
                               : _state.consumeSmsCode(user->phone, text(body, "smsCode"));
        if (!ok) {
            response.error(400, hasOld ? QStringLiteral("Old password is incorrect")
                                       : QStringLiteral("Invalid verification code"));
            return;
        }
        user->password = text(body, "newPassword");
        response.data(Json{{"changed", true}});
    });
    addRoute("POST", QStringLiteral("/api/auth/account/delete"), [this](FakeRequest& request, FakeResponse& response) {
        FakeServerState::User* user = authenticate(request, response);
        if (!user)
            return;
        if (text(request.json(), "password") != user->password) {
            response.error(403, QStringLiteral("Password is incorrect"));
            return;
        }
        // The user pointer must not be used after this; the answer below does without it.
        deleteAccount(user->id);
        response.data(Json{{"deleted", true}});
    });
    addRoute("POST", QStringLiteral("/api/auth/logout"), [this](FakeRequest& request, FakeResponse& response) {
        // Logging out without a token succeeds too. Max-Age=0 tells the client to drop the cookie.
        if (const std::optional<QString> token = request.bearerToken())
            _state.revokeToken(*token);
        response.data(Json{{"loggedOut", true}});
        response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("auth_token=; Path=/; Max-Age=0")));
    });
}

void FakeServer::installTotpRoutes()
{
    addRoute("GET", QStringLiteral("/api/totp"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response)) {
            Json list = Json::array();
            for (const Json& record : _state.records(user->id))
                list.push_back(record);
            response.data(list);
        }
    });
    addRoute("GET", QStringLiteral("/api/totp/changes"), [this](FakeRequest& request, FakeResponse& response) {
        // A missing or unreadable "since" is passed on as none, and the state decides what that
        // means.
        if (auto* user = authenticate(request, response))
            response.data(_state.changesSince(*user, sinceOf(request)));
    });
    addRoute("GET", QStringLiteral("/api/totp/sync-check"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response))
            response.data(_state.syncCheck(*user, sinceOf(request)));
    });
    addRoute("GET", QStringLiteral("/api/totp/{id}"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response)) {
            // An id that is not a number turns into 0 and is looked up as such.
            const std::optional<Json> record = _state.record(user->id, request.pathParams.value("id").toLongLong());
            if (record)
                response.data(*record);
            else
                response.error(404, QStringLiteral("Record not found"));
        }
    });
    addRoute("POST", QStringLiteral("/api/totp"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        if (!body.is_object()) {
            response.error(400, QStringLiteral("Invalid record"));
            return;
        }
        FakeServerState::Change change;
        const Json record = _state.createRecord(user->id, body, &change);
        response.data(record);
        // The event is written to the streams while the handler runs, and dispatch() delivers the
        // answer afterwards. A client may therefore hear of its own change before its request is
        // answered.
        publishVaultChange(user->id, change, request.clientId());
    });
    addRoute("POST", QStringLiteral("/api/totp/batch"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        // The request body is a bare array, while the answer wraps the stored records in an
        // object. One event covers the whole batch.
        if (!body.is_array()) {
            response.error(400, QStringLiteral("Invalid records"));
            return;
        }
        FakeServerState::Change change;
        const Json stored = _state.createRecords(user->id, body, &change);
        response.data(Json{{"records", stored}});
        publishVaultChange(user->id, change, request.clientId());
    });
    addRoute("PUT", QStringLiteral("/api/totp/{id}"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        FakeServerState::Change change;
        const std::optional<Json> record =
            _state.updateRecord(user->id, request.pathParams.value("id").toLongLong(), request.json(), &change);
        // Without a record nothing has changed, so no event is published.
        if (!record) {
            response.error(404, QStringLiteral("Record not found"));
            return;
        }
        response.data(*record);
        publishVaultChange(user->id, change, request.clientId());
    });
    addRoute("DELETE", QStringLiteral("/api/totp/{id}"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        FakeServerState::Change change;
        if (!_state.deleteRecord(user->id, request.pathParams.value("id").toLongLong(), &change)) {
            response.error(404, QStringLiteral("Record not found"));
            return;
        }
        // The version is read after the deletion, so the client gets the one that now holds.
        response.data(Json{{"deleted", true}, {"vaultUpdatedAt", user->vault.version}});
        publishVaultChange(user->id, change, request.clientId());
    });
}

void FakeServer::installVaultRoutes()
{
    addRoute("GET", QStringLiteral("/api/vault/security-info"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response))
            response.data(_state.securityInfo(*user));
    });
    addRoute("POST", QStringLiteral("/api/vault/setup-encryption"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        FakeServerState::Vault& vault = user->vault;
        // Refused before the body is looked at, so a second setup cannot overwrite the salts and
        // hashes in use.
        if (vault.isEncrypted) {
            response.error(409, QStringLiteral("Vault encryption is already enabled"));
            return;
        }
        const Json body = request.json();
        // All five are checked before the first is stored, so a refused request leaves the vault
        // as it was. The loop also proves that the body is an object, which value() below needs:
        // it throws on other types.
        for (const char* key : {"vaultSalt", "vaultAuthHash", "recoverySalt", "recoveryAuthHash", "recoveryEncryptedKey"}) {
            if (text(body, key).isEmpty()) {
                response.error(400, QStringLiteral("Missing ") + QString::fromLatin1(key));
                return;
            }
        }
        vault.vaultSalt = text(body, "vaultSalt");
        vault.vaultAuthHash = text(body, "vaultAuthHash");
        vault.recoverySalt = text(body, "recoverySalt");
        vault.recoveryAuthHash = text(body, "recoveryAuthHash");
        vault.recoveryEncryptedKey = text(body, "recoveryEncryptedKey");
        vault.vaultKdfIterations = body.value("vaultKdfIterations", 60000);
        vault.isEncrypted = true;
        FakeServerState::Change change;
        // The records are replaced in the same request that switches encryption on, so no client
        // can fetch the old ones from an encrypted vault. The version in the answer is read after
        // this.
        _state.replaceAllRecords(*user, body.value("initialEncryptedRecords", Json::array()),
                                 QStringLiteral("vault_rekeyed"), &change);
        response.data(Json{{"vaultUpdatedAt", vault.version}});
        publishVaultChange(user->id, change, request.clientId());
    });
    addRoute("POST", QStringLiteral("/api/vault/verify-password"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response)) {
            const QString hash = text(request.json(), "vaultAuthHash");
            // A wrong hash is an ordinary 200 with valid = false. An empty hash and a vault
            // without encryption also give false.
            response.data(Json{{"valid", user->vault.isEncrypted && !hash.isEmpty() && hash == user->vault.vaultAuthHash}});
        }
    });
    addRoute("POST", QStringLiteral("/api/vault/disable-encryption"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        FakeServerState::Vault& vault = user->vault;
        const Json body = request.json();
        if (!vault.isEncrypted) {
            response.error(409, QStringLiteral("Vault encryption is not enabled"));
            return;
        }
        const QString vaultHash = text(body, "vaultAuthHash");
        const QString recoveryHash = text(body, "recoveryAuthHash");
        // Either hash is enough. The checks for empty keep a missing field from matching an empty
        // stored value.
        if (!((!vaultHash.isEmpty() && vaultHash == vault.vaultAuthHash)
              || (!recoveryHash.isEmpty() && recoveryHash == vault.recoveryAuthHash))) {
            response.error(403, QStringLiteral("Vault password is incorrect"));
            return;
        }
        vault.isEncrypted = false;
        // The iteration count is left alone, since the next setup writes it anew.
        vault.vaultSalt.clear();
        vault.vaultAuthHash.clear();
        vault.recoverySalt.clear();
        vault.recoveryAuthHash.clear();
        vault.recoveryEncryptedKey.clear();
        FakeServerState::Change change;
        // A missing list is handed on as an empty array.
        _state.replaceAllRecords(*user, body.value("decryptedRecords", Json::array()), QStringLiteral("vault_disabled"),
                                 &change);
        response.data(Json{{"vaultUpdatedAt", vault.version}});
        publishVaultChange(user->id, change, request.clientId());
    });
    addRoute("POST", QStringLiteral("/api/vault/reset-with-recovery"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = authenticate(request, response);
        if (!user)
            return;
        FakeServerState::Vault& vault = user->vault;
        const Json body = request.json();
        if (!vault.isEncrypted) {
            response.error(409, QStringLiteral("Vault encryption is not enabled"));
            return;
        }
        // Only the recovery hash opens this route; the vault password is not asked for.
        if (text(body, "recoveryAuthHash") != vault.recoveryAuthHash) {
            response.error(403, QStringLiteral("Recovery key is incorrect"));
            return;
        }
        // The recovery values are replaced along with the password's, so the next reset is checked
        // against the new recovery hash.
        vault.vaultSalt = text(body, "newVaultSalt");
        vault.vaultAuthHash = text(body, "newVaultAuthHash");
        vault.recoverySalt = text(body, "newRecoverySalt");
        vault.recoveryAuthHash = text(body, "newRecoveryAuthHash");
        vault.recoveryEncryptedKey = text(body, "newRecoveryEncryptedKey");
        vault.vaultKdfIterations = body.value("vaultKdfIterations", 60000);
        FakeServerState::Change change;
        _state.replaceAllRecords(*user, body.value("reEncryptedRecords", Json::array()), QStringLiteral("vault_rekeyed"),
                                 &change);
        response.data(Json{{"vaultUpdatedAt", vault.version}});
        publishVaultChange(user->id, change, request.clientId());
    });
}

void FakeServer::installStreamRoute()
{
    addRoute("GET", QStringLiteral("/api/events/stream"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = authenticate(request, response)) {
            // Only marks the response; dispatch() then calls startStream(), which writes the
            // headers and the first event. When authentication fails the mark stays unset and the
            // 401 goes out as a normal answer.
            response.stream = true;
            response.streamUserId = user->id;
        }
    });
}
