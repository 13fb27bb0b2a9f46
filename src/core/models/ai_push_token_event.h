#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// A push token the platform reported for AI request notices.
struct AiPushTokenEvent
{
    // Trimmed and lower-cased, never empty.
    QString platform;
    // Trimmed, never empty.
    QString deviceToken;
    // "sandbox" or "prod".
    QString pushEnv;
    std::optional<QString> deviceName;
};

Q_DECLARE_METATYPE(AiPushTokenEvent)
