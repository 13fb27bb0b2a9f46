#pragma once

#include "core/models/ai_push_token_event.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class AiAuthApiService;
class AiLocalNotificationService;
class ApiClient;

// Uploads the platform's AI push token to the server once per signed-in token, platform,
// device token, environment and language, and withdraws it at log-out. Tokens come only from
// the notice service's native side, so on the desktop systems nothing is ever uploaded and
// unregisterCurrentToken just clears the state. Failures are logged and never surface.
class AiPushTokenCoordinator : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds unregisterTimeout{2000};

    static AiPushTokenCoordinator& instance();

    // Null notices: the process-wide notice service.
    explicit AiPushTokenCoordinator(AiLocalNotificationService* notices = nullptr, QObject* parent = nullptr);
    ~AiPushTokenCoordinator() override;

    // For a client with a bearer token: binds it, asks for remote push and uploads the last
    // reported token.
    QCoro::Task<void> bind(std::shared_ptr<ApiClient> client);
    // Uploads the last reported token when a client with a token is bound.
    QCoro::Task<void> syncIfBound();
    // Forgets the bound client; the last upload is kept.
    void unbind();
    // Forgets the bound token and asks the server to drop it (at most 2 seconds). Never fails.
    virtual QCoro::Task<void> unregisterCurrentToken(std::shared_ptr<ApiClient> apiClient);

    QCoro::Task<void> _uploadIfNeeded(AiPushTokenEvent event);
    std::unique_ptr<AiAuthApiService> _apiFor(std::shared_ptr<ApiClient> client) const;

    const std::optional<QString>& lastUploadedKey() const { return _lastUploadedKey; }
    bool hasBoundClient() const { return _boundClient != nullptr; }

signals:
    void _unregisterSettled();

private:
    AiLocalNotificationService& notices() const;
    std::optional<QString> uploadKey(const AiPushTokenEvent& event) const;

    AiLocalNotificationService* _notices;
    std::shared_ptr<ApiClient> _boundClient;
    bool _subscribed = false;
    std::optional<QString> _lastUploadedKey;
    std::optional<AiPushTokenEvent> _lastUploadedEvent;
    bool _uploading = false;
};
