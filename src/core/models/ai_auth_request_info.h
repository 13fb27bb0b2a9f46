#pragma once

#include "core/utils/json_reader.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// One credential request of an AI agent; also one row of the audit log.
class AiAuthRequestInfo
{
public:
    QString id;
    std::optional<QString> agentName;
    // The site the agent wants a credential for.
    QString targetDomain;
    // The account the agent expects; a matching hint.
    std::optional<QString> accountHint;
    // "account", "password", "totp_code", "notes" (others are kept as sent).
    QStringList requestedScopes;
    // The agent's task context.
    QString reason;
    // Base64 of the agent's one-time P-256 public key.
    QString ephemeralPubKey;
    std::optional<QString> matchCode;
    bool matchCodeRequired = false;
    QStringList matchCodeOptions;
    // "PENDING", "APPROVED", "REJECTED", "EXPIRED", "CONSUMED", in whatever case the server wrote.
    QString status = QStringLiteral("PENDING");
    std::optional<QString> requestIp;
    std::optional<QDateTime> createdAt;

    bool requiresMatchCode() const { return matchCodeRequired || !matchCodeOptions.isEmpty(); }

    // Every text key must be text or null, "agentId" a number when present; a wrong kind
    // throws FormatException. An unparsable "createdAt" reads as none.
    static AiAuthRequestInfo fromJson(const Json& object);
};

Q_DECLARE_METATYPE(AiAuthRequestInfo)
