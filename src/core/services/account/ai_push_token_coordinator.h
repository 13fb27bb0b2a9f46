#pragma once

#include <QCoro/QCoroTask>
#include <memory>

class ApiClient;

// The AI notification push token of this device. Desktop systems upload none, so there is
// nothing to unregister; a platform with push tokens overrides unregisterCurrentToken.
class AiPushTokenCoordinator
{
public:
    static AiPushTokenCoordinator& instance();
    // Replaces the process-wide coordinator; null restores the default. Not owned.
    static void setInstance(AiPushTokenCoordinator* coordinator);

    virtual ~AiPushTokenCoordinator() = default;

    // Forgets the bound token and asks the server to drop it (at most 2 seconds). Never fails.
    virtual QCoro::Task<void> unregisterCurrentToken(std::shared_ptr<ApiClient> apiClient);
};
