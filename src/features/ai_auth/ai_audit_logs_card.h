#pragma once

#include "core/models/ai_auth_request_info.h"

#include <QWidget>

// The recent audit entries of the AI agents page, one row each with its status, or an empty
// state.
class AiAuditLogsCard : public QWidget
{
    Q_OBJECT
public:
    explicit AiAuditLogsCard(const QList<AiAuthRequestInfo>& entries, QWidget* parent = nullptr);
};
