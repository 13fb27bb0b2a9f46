#pragma once

#include "core/api/event_stream_parser.h"
#include "core/api/realtime_stream.h"
#include "core/models/unified_ai_changed_event.h"
#include "core/models/unified_ready_event.h"
#include "core/models/unified_vault_changed_event.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ApiClient;

// The one long-lived connection to the server's event stream "/api/events/stream", shared by
// the session (vault changes, ready) and the AI authorisation listener (AI changes, ready).
// Users retain and release it; the connection exists while one of them wants it and a bearer
// token is known. It reconnects by itself: 300 ms after losing a connection that carried
// lines, otherwise after 1, 2, 5, 15 and then every 30 seconds; 45 seconds without a line
// (comments included) count as a lost connection; a refused sign-in (401) stops it until a
// user starts it again, while any other status is retried. Events from this
// installation's own writes (same client id) are dropped.
//
// Events reach the signals' receivers asynchronously, in arrival order; a receiver connected
// later gets no earlier events. Everything runs on the UI thread.
class UnifiedRealtimeClient : public QObject
{
    Q_OBJECT
public:
    // A single-shot timer: the callback runs once after the delay unless the returned handle
    // is destroyed first.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds delay, std::function<void()> callback)>;
    // Opens one streaming request; the client owns the stream and closes it. Null = failed.
    using StreamOpener = std::function<RealtimeStream*(const RealtimeStreamRequest& request)>;

    struct Dependencies
    {
        TimerFactory timers;       // empty: QTimer
        StreamOpener openStream;   // empty: NetworkRealtimeStream
    };

    using Event = std::variant<UnifiedReadyEvent, UnifiedVaultChangedEvent, UnifiedAiChangedEvent>;

    static constexpr std::array<std::chrono::milliseconds, 5> reconnectDelays{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
        std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds fastReconnectDelay{300};
    static constexpr std::chrono::milliseconds watchdogTimeout{45000};
    static constexpr std::chrono::milliseconds connectTimeout{10000};
    static constexpr const char* streamPath = "/api/events/stream";

    // The process-wide client (real timers and network).
    static UnifiedRealtimeClient& instance();

    explicit UnifiedRealtimeClient(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~UnifiedRealtimeClient() override;

    // One more user, then start.
    void retain(std::shared_ptr<ApiClient> apiClient);
    // One user less (never below 0); with none left, stop.
    void release();
    // Without a bearer token nothing happens; otherwise remember the client and, when not
    // running, run and connect.
    void start(std::shared_ptr<ApiClient> apiClient);
    // Closes everything; an attempt in progress ends without reconnecting. The user count
    // stays as it is.
    void stop();
    // Remember the client; start when not running; connect now when running but idle (no
    // connection, no attempt, no reconnect pending). Called on every return to the foreground.
    void ensureConnected(std::shared_ptr<ApiClient> apiClient);

    int refCount() const { return _refCount; }
    bool isRunning() const { return _running; }
    // A 200 answer is being read.
    bool isConnected() const { return _connected; }
    bool isConnecting() const { return _connecting; }
    bool hasPendingReconnect() const { return _reconnectTimer != nullptr; }
    // Index into reconnectDelays of the next slow reconnect.
    int reconnectAttempt() const { return _reconnectAttempt; }

    // One data frame under its event name: the event it carries, or none for an empty frame
    // or an event name nobody follows. Fails with FormatException when the data is not a JSON
    // object or a field has the wrong kind.
    static std::optional<Event> parseFrame(const std::optional<QString>& eventName, const QString& data);

signals:
    void readyReceived(const UnifiedReadyEvent& event);
    void vaultChanged(const UnifiedVaultChangedEvent& event);
    void aiChanged(const UnifiedAiChangedEvent& event);
    // The server refused the stream's sign-in (status 401); the stream has stopped.
    void refused(int status);

private:
    struct Attempt;

    void _closeActiveConnection();
    void _connectOnce();
    void _scheduleReconnect(bool fast = false);
    void _handleFrame(const std::optional<QString>& eventName, const QString& data);

    void _onResponse(Attempt* attempt, int status);
    void _onData(Attempt* attempt, const QByteArray& bytes);
    void _onFinished(Attempt* attempt, const QString& error);
    void _onLine(Attempt* attempt, const QString& line);
    // End of an attempt: closes its stream and, while running, schedules the next one.
    void _endAttempt(Attempt* attempt);
    void _printReconnect(const QString& error) const;
    // Arms a timer into slot; when it fires the slot lets go of it before the callback runs.
    void _arm(std::unique_ptr<QObject>& slot, std::chrono::milliseconds delay, std::function<void()> callback);
    bool _isOwnOrigin(const std::optional<QString>& originClientId) const;

    TimerFactory _timers;
    StreamOpener _openStream;
    std::shared_ptr<ApiClient> _apiClient;
    int _refCount = 0;
    bool _running = false;
    bool _connected = false;
    bool _connecting = false;
    int _reconnectAttempt = 0;
    std::unique_ptr<Attempt> _attempt;
    std::unique_ptr<QObject> _reconnectTimer;
};
