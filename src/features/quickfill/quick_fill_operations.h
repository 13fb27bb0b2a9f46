#pragma once

#include "core/models/totp_record.h"
#include "core/services/bridges/desktop_autofill_capabilities.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

class QWidget;

// What the quick-fill palette needs: the records and the vault lock, the two clipboards, the
// typing bridge and the unlock dialog. It signals every change of the session.
class QuickFillOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<TotpRecord> activeRecords() const = 0;
    // Signed in, the account's vault end-to-end encrypted and its key not held.
    virtual bool isVaultLocked() const = 0;
    // A secret through the sensitive clipboard; true when it landed.
    virtual QCoro::Task<bool> copySensitive(QString text) = 0;
    // A user name through the plain clipboard; true when the clipboard reads it back.
    virtual bool copyPlain(const QString& text) = 0;
    virtual QCoro::Task<bool> isAutoTypeEnabled() = 0;
    virtual QCoro::Task<DesktopAutofillCapabilities> getCapabilities() = 0;
    virtual QCoro::Task<bool> performAutoType(QString username, QString password) = 0;
    virtual QCoro::Task<void> unlockVault(QWidget* context) = 0;

signals:
    void changed();
};
