#pragma once

#include "features/records/record_operations.h"

#include <QPointer>

class ClipboardGuardService;
class SessionController;

// The record operations of every screen that changes records, on the session controller.
class ControllerRecordOperations : public RecordOperations
{
public:
    // `clipboard` takes the sensitive copies.
    ControllerRecordOperations(SessionController& controller, ClipboardGuardService& clipboard);

    QCoro::Task<void> saveRecord(TotpRecord record) override;
    QCoro::Task<void> deleteRecord(qint64 id) override;
    QCoro::Task<void> archiveRecord(qint64 id) override;
    QCoro::Task<void> unarchiveRecord(qint64 id) override;
    QCoro::Task<void> toggleFavoriteRecord(qint64 id) override;
    QCoro::Task<bool> copySensitive(QString text) override;
    std::optional<QString> errorMessage() const override;

private:
    SessionController& session() const;

    QPointer<SessionController> _controller;
    ClipboardGuardService& _clipboard;
};
