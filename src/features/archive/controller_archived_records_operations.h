#pragma once

#include "features/archive/archived_records_operations.h"

#include <QPointer>

class SessionController;

// The archived records screen's operations on the session controller.
class ControllerArchivedRecordsOperations : public ArchivedRecordsOperations
{
    Q_OBJECT
public:
    explicit ControllerArchivedRecordsOperations(SessionController& controller, QObject* parent = nullptr);

    QList<TotpRecord> archivedRecords() const override;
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
};
