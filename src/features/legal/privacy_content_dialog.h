#pragma once

#include "features/legal/legal_document.h"

#include <QCoro/QCoroTask>

class QWidget;

// The privacy policy, version 2.0.0, in Chinese and English. Read-only: closing or
// confirming stores nothing.
class PrivacyContentDialog
{
public:
    PrivacyContentDialog() = delete;

    static constexpr const char* zhPath = "/privacy";
    static constexpr const char* enPath = "/privacy/en";

    // Opens over `context` and completes when the dialog closes.
    static QCoro::Task<void> show(QWidget* context);
    static LegalDocument document(bool zh);
};
