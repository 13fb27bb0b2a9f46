#pragma once

#include "features/legal/legal_document.h"

#include <QCoro/QCoroTask>

class QWidget;

// The user agreement (terms of service), version 2.0.0, in Chinese and English.
// Read-only: closing or confirming stores nothing.
class UserAgreementDialog
{
public:
    UserAgreementDialog() = delete;

    static constexpr const char* zhPath = "/terms.html";
    static constexpr const char* enPath = "/en/terms";

    static QCoro::Task<void> show(QWidget* context);
    static LegalDocument document(bool zh);
};
