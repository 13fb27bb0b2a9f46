/*
 * Keeps one event stream open for its counted users and turns the bytes into queued signals.
 * _connectOnce creates an Attempt and opens its stream; the status goes to _onResponse, chunks go
 * to _onData, and parsed lines pass through _onLine to _handleFrame. Timeouts, bad bytes, unwanted
 * statuses and the end of the body meet in _endAttempt, which schedules the next try, while stop()
 * and a 401 end without one. Stream callbacks carry a raw Attempt pointer and compare it with
 * _attempt before using it, so late ones do nothing.
 */
#include "core/api/unified_realtime_client.h"

#include "core/api/api_client.h"
#include "core/api/network_realtime_stream.h"
#include "core/utils/format_exception.h"
#include "core/utils/one_shot_timer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>

// The state of one connection try. Destroying it cancels both timers through their handles but
// does not close the stream, so closeStream comes first.
struct UnifiedRealtimeClient::Attempt
{
    QPointer<RealtimeStream> stream;
    std::unique_ptr<QObject> connectTimer;
    std::unique_ptr<QObject> watchdog;
    EventStreamParser parser;
    bool lineArrived = false;
};

namespace {

void closeStream(RealtimeStream* stream, QObject* receiver)
{
    if (!stream)
        return;
    // Disconnected before closing, so nothing the stream emits from here on reaches the receiver.
    QObject::disconnect(stream, nullptr, receiver, nullptr);
    stream->close();
    // It may be the sender of the signal being handled.
    stream->deleteLater();
}

} // namespace

UnifiedRealtimeClient& UnifiedRealtimeClient::instance()
{
    // The application object owns the client. The QPointer turns null when the client is deleted
    // with it, so no dead pointer is returned.
    static QPointer<UnifiedRealtimeClient> client;
    if (!client)
        client = new UnifiedRealtimeClient({}, QCoreApplication::instance());
    return *client;
}

UnifiedRealtimeClient::UnifiedRealtimeClient(Dependencies dependencies, QObject* parent)
    : QObject(parent), _timers(std::move(dependencies.timers)), _openStream(std::move(dependencies.openStream))
{
    if (!_timers)
        _timers = &OneShotTimer::start;
    if (!_openStream)
        _openStream = [](const RealtimeStreamRequest& request) { return new NetworkRealtimeStream(request); };
}

UnifiedRealtimeClient::~UnifiedRealtimeClient()
{
    _running = false;
    _closeActiveConnection();
}

void UnifiedRealtimeClient::retain(std::shared_ptr<ApiClient> apiClient)
{
    // The user counts even if start does nothing for want of a token, so a release is still due.
    ++_refCount;
    start(std::move(apiClient));
}

void UnifiedRealtimeClient::release()
{
    if (_refCount > 0)
        --_refCount;
    if (_refCount == 0)
        stop();
}

void UnifiedRealtimeClient::start(std::shared_ptr<ApiClient> apiClient)
{
    if (!apiClient)
        return;
    const std::optional<QString>& token = apiClient->authToken();
    if (!token || token->isEmpty())
        return;
    // While running, only the ApiClient is swapped: the open stream keeps the token it was opened
    // with, and the next attempt reads the new one.
    _apiClient = std::move(apiClient);
    if (_running)
        return;
    _running = true;
    _reconnectAttempt = 0;
    _connectOnce();
}

void UnifiedRealtimeClient::stop()
{
    _running = false;
    _apiClient.reset();
    _closeActiveConnection();
}

void UnifiedRealtimeClient::ensureConnected(std::shared_ptr<ApiClient> apiClient)
{
    if (apiClient)
        _apiClient = apiClient;
    if (!_running) {
        start(std::move(apiClient));
        return;
    }
    // A pending reconnect keeps its delay; this call does not shorten a 30-second wait.
    if (!_connected && !_connecting && !_attempt && !_reconnectTimer)
        _connectOnce();
}

void UnifiedRealtimeClient::_closeActiveConnection()
{
    _reconnectTimer.reset();
    if (_attempt) {
        closeStream(_attempt->stream, this);
        _attempt.reset();
    }
    _connecting = false;
    _connected = false;
}

// The slot is captured by reference, so it must stay in place while the timer can fire. The slots
// used are members of this client or of the heap-allocated Attempt, whose destruction cancels the
// timer too. The callback may destroy the slot, so nothing touches it afterwards.
void UnifiedRealtimeClient::_arm(std::unique_ptr<QObject>& slot, std::chrono::milliseconds delay,
                                 std::function<void()> callback)
{
    slot.reset();
    slot = _timers(delay, [&slot, callback = std::move(callback)] {
        // The slot holds this timer while it can fire (re-arming or dropping it cancels it).
        // Let go of it first, so the callback may end whatever owns the slot.
        if (QObject* fired = slot.release())
            fired->deleteLater();
        callback();
    });
}

void UnifiedRealtimeClient::_connectOnce()
{
    if (!_running || _connecting || _attempt)
        return;
    const std::optional<QString> token = _apiClient ? _apiClient->authToken() : std::nullopt;
    // Without a token or base URL the client keeps checking at the slow delays, so one that
    // appears later is picked up without another start.
    if (!token || token->isEmpty() || _apiClient->baseUrl().isEmpty()) {
        _scheduleReconnect();
        return;
    }

    _connecting = true;
    _attempt = std::make_unique<Attempt>();
    Attempt* attempt = _attempt.get();

    RealtimeStreamRequest request;
    request.url = QUrl(_apiClient->baseUrl() + QLatin1String(streamPath));
    request.headers = {
        {"authorization", QByteArrayLiteral("Bearer ") + token->toUtf8()},
        {"accept", "text/event-stream"},
        {"X-Client-Id", _apiClient->clientId().toUtf8()},
    };
    request.sslConfiguration = _apiClient->sslConfiguration();

    // Armed before opening, so it covers the whole wait for a status; after a 200 the watchdog
    // takes over.
    _arm(attempt->connectTimer, connectTimeout, [this, attempt] {
        _printReconnect(QStringLiteral("connection timed out"));
        _endAttempt(attempt);
    });
    RealtimeStream* stream = _openStream(request);
    if (!stream) {
        _printReconnect(QStringLiteral("could not open the stream"));
        _endAttempt(attempt);
        return;
    }
    attempt->stream = stream;
    connect(stream, &RealtimeStream::responseReceived, this, [this, attempt](int status) { _onResponse(attempt, status); });
    connect(stream, &RealtimeStream::dataReceived, this, [this, attempt](const QByteArray& bytes) { _onData(attempt, bytes); });
    connect(stream, &RealtimeStream::finished, this, [this, attempt](const QString& error) { _onFinished(attempt, error); });
}

void UnifiedRealtimeClient::_onResponse(Attempt* attempt, int status)
{
    if (_attempt.get() != attempt)
        return;
    attempt->connectTimer.reset();
    // 401: the server no longer takes this sign-in, and retrying cannot change that. The
    // stream stays off; its users hear why. Every other status (a 403 from a proxy or a rate
    // limiter among them) is a failed attempt, retried after the back-off.
    if (status == 401) {
        // Stopping comes before the signal, so a receiver that starts the client again is not
        // undone. The attempt is gone after this call.
        stop();
        emit refused(status);
        return;
    }
    if (status != 200) {
        // The body of any other answer is not read.
        _endAttempt(attempt);
        return;
    }
    _connected = true;
    // A 200 is enough to return to the first delay: if no line follows within 45 seconds, the next
    // try comes after 1 second.
    _reconnectAttempt = 0;
    attempt->parser.reset();
    _arm(attempt->watchdog, watchdogTimeout, [this, attempt] { _endAttempt(attempt); });
}

void UnifiedRealtimeClient::_onData(Attempt* attempt, const QByteArray& bytes)
{
    if (_attempt.get() != attempt || !_connected)
        return;
    // The parser calls _onLine from inside feed, so handling a line must not end the attempt.
    // Queued signals in _handleFrame keep receivers from doing so.
    const bool ok = attempt->parser.feed(bytes, [this, attempt](const QString& line) { _onLine(attempt, line); });
    if (!ok) {
        _printReconnect(QStringLiteral("invalid UTF-8 or an over-long line in the event stream"));
        _endAttempt(attempt);
    }
}

void UnifiedRealtimeClient::_onFinished(Attempt* attempt, const QString& error)
{
    if (_attempt.get() != attempt)
        return;
    // Only a clean end delivers an unterminated last line; after an error it is dropped. Both
    // cases lead to a reconnect.
    if (!error.isEmpty()) {
        _printReconnect(error);
    } else if (_connected
               && !attempt->parser.finish([this, attempt](const QString& line) { _onLine(attempt, line); })) {
        _printReconnect(QStringLiteral("the event stream ended inside a character"));
    }
    _endAttempt(attempt);
}

void UnifiedRealtimeClient::_onLine(Attempt* attempt, const QString& line)
{
    attempt->lineArrived = true;
    // Only a complete line restarts the 45 seconds; bytes of an unfinished one do not.
    _arm(attempt->watchdog, watchdogTimeout, [this, attempt] { _endAttempt(attempt); });
    if (std::optional<EventStreamParser::Frame> frame = attempt->parser.takeLine(line))
        _handleFrame(frame->event, frame->data);
}

void UnifiedRealtimeClient::_endAttempt(Attempt* attempt)
{
    if (!attempt || _attempt.get() != attempt)
        return;
    const bool fast = attempt->lineArrived;
    _connecting = false;
    _connected = false;
    closeStream(attempt->stream, this);
    _attempt.reset();
    if (_running)
        _scheduleReconnect(fast);
}

void UnifiedRealtimeClient::_scheduleReconnect(bool fast)
{
    if (!_running)
        return;
    _reconnectTimer.reset();
    // Slow delays walk the table and stay at its end: index 0 waits 1 second and becomes 1, index
    // 4 waits 30 seconds and stays 4. A fast reconnect waits 300 ms and leaves the index alone.
    const std::chrono::milliseconds delay = fast ? fastReconnectDelay : reconnectDelays[static_cast<size_t>(_reconnectAttempt)];
    if (!fast && _reconnectAttempt < static_cast<int>(reconnectDelays.size()) - 1)
        ++_reconnectAttempt;
    _arm(_reconnectTimer, delay, [this] {
        if (_running)
            _connectOnce();
    });
}

void UnifiedRealtimeClient::_printReconnect(const QString& error) const
{
    if (_running)
        qDebug().noquote() << QStringLiteral("统一 SSE 通道重连中: ") + error;
}

bool UnifiedRealtimeClient::_isOwnOrigin(const std::optional<QString>& originClientId) const
{
    // An event without an origin id cannot be matched, so it counts as foreign and is delivered.
    if (!originClientId || !_apiClient)
        return false;
    return *originClientId == _apiClient->clientId();
}

std::optional<UnifiedRealtimeClient::Event> UnifiedRealtimeClient::parseFrame(const std::optional<QString>& eventName,
                                                                              const QString& data)
{
    if (data.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = data.toUtf8();
    const Json json = JsonReader::parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    // JSON of another kind, such as an array, gives no event, just like a missing or unknown name.
    if (!json.is_object())
        return std::nullopt;
    if (!eventName)
        return std::nullopt;
    if (*eventName == QLatin1String("ready"))
        return UnifiedReadyEvent::fromJson(json);
    if (*eventName == QLatin1String("vault_changed"))
        return UnifiedVaultChangedEvent::fromJson(json);
    if (*eventName == QLatin1String("ai_changed"))
        return UnifiedAiChangedEvent::fromJson(json);
    return std::nullopt;
}

void UnifiedRealtimeClient::_handleFrame(const std::optional<QString>& eventName, const QString& data)
{
    std::optional<Event> event;
    // A bad frame costs only itself; the connection stays up and reading goes on.
    try {
        event = parseFrame(eventName, data);
    } catch (const FormatException& error) {
        qDebug().noquote() << QStringLiteral("解析统一 SSE 事件失败: ") + error.message();
        return;
    }
    if (!event)
        return;
    // Delivered from the event loop: receivers may stop or restart the stream without
    // pulling the connection out from under the reader.
    if (const auto* ready = std::get_if<UnifiedReadyEvent>(&*event)) {
        // The event is copied, as the local one is gone when the call runs. Calls already queued
        // still arrive after stop(), but not after the client is destroyed.
        QMetaObject::invokeMethod(this, [this, e = *ready] { emit readyReceived(e); }, Qt::QueuedConnection);
    } else if (const auto* vault = std::get_if<UnifiedVaultChangedEvent>(&*event)) {
        if (_isOwnOrigin(vault->originClientId))
            return;
        QMetaObject::invokeMethod(this, [this, e = *vault] { emit vaultChanged(e); }, Qt::QueuedConnection);
    } else if (const auto* ai = std::get_if<UnifiedAiChangedEvent>(&*event)) {
        if (_isOwnOrigin(ai->originClientId))
            return;
        QMetaObject::invokeMethod(this, [this, e = *ai] { emit aiChanged(e); }, Qt::QueuedConnection);
    }
}
