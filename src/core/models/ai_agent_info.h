#pragma once

#include "core/utils/json_reader.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

// One AI agent the user bound, as the server describes it.
class AiAgentInfo
{
public:
    qint64 id = 0;
    QString agentName;
    // The visible start of the agent's token.
    QString tokenPrefix;
    QStringList allowedScopes;
    QStringList blockedDomains;
    QString status = QStringLiteral("active");

    bool isActive() const { return status == QLatin1String("active"); }

    // "id" must be a JSON number (7.0 reads as 7); texts must be text or null; a list that is
    // not a JSON array reads as empty. A wrong kind throws FormatException.
    static AiAgentInfo fromJson(const Json& object);

    // Each element of a JSON array in its text form; anything else gives an empty list.
    static QStringList textList(const Json* value);
};

Q_DECLARE_METATYPE(AiAgentInfo)
