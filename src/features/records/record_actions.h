#pragma once

#include "core/models/totp_record.h"
#include "features/records/delete_record_dialog.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>

class RecordOperations;
class QWidget;

// The record operations a screen starts, with their toasts and failure texts: save, delete
// after the confirmation, archive with Undo, restore, pin, and the sensitive copies. The home
// and the archived records page share it. A child of its screen, on which it shows its dialogs
// and toasts.
class RecordActions : public QObject
{
    Q_OBJECT
public:
    // `operations` live as long as `owner` (the object that holds them).
    RecordActions(QWidget* screen, RecordOperations* operations, QObject* owner);

    // The save, then "Saved" with the title, or the failure text. True when it was saved and
    // the screen is still there.
    QCoro::Task<bool> persist(TotpRecord record);
    // The confirmation of `kind`, then the delete; `confirmed` runs once the user agreed,
    // before the delete starts.
    QCoro::Task<void> remove(TotpRecord record, DeleteRecordDialog::Kind kind, std::function<void()> confirmed = {});
    // "Archived" with Undo at once, then the archive; `restored` runs once an Undo brought the
    // record back.
    QCoro::Task<void> archive(TotpRecord record, std::function<void()> restored = {});
    QCoro::Task<void> restore(TotpRecord record);
    QCoro::Task<void> toggleFavorite(TotpRecord record);
    // The record's code at `time` (the one on screen), or its password, on the clipboard; the
    // notice only when the copy landed.
    QCoro::Task<void> copyCode(TotpRecord record, QDateTime time);
    QCoro::Task<void> copyPassword(TotpRecord record);
    // The session's error text, else `fallback`.
    QString failureText(const QString& fallback) const;

private:
    QCoro::Task<void> copySecret(QString secret, QString notice, AppIcon icon);
    // Null once the owner is gone.
    RecordOperations* operations() const;

    QWidget* _screen;
    RecordOperations* _operations;
    QPointer<QObject> _owner;
};
