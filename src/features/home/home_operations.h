#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class EmptyVaultGuideOperations;
class HomeFlowOperations;
class QuickFillOperations;
class RescuePromptOperations;
class QWidget;

// What the home screen reads of the session (its flags and records) and what the view itself
// starts: the manual sync, the folder rename, the unlock dialog, the log-out and the cold-start
// rescue check. It signals every change. The record operations and the capture run on
// flowOperations().
class HomeOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    // Signed in, the account's vault end-to-end encrypted and its key not held.
    virtual bool isVaultLocked() const = 0;
    // Signed out over records sealed under an account's end-to-end key and nothing readable:
    // closed, not empty, until that account signs in and unlocks (or the data is cleared).
    virtual bool hasSignedOutSealedRecords() const = 0;
    // Records the device holds and does not show: sealed under another account's end-to-end
    // key, or under a key the vault no longer has. Said beside the readable ones, never hidden.
    virtual int sealedRecordCount() const { return 0; }
    // Of those, while signed in, the ones kept for other accounts.
    virtual int keptForOtherAccountsCount() const { return 0; }
    // Of those, the ones sealed under their account's key; the rest are plain vaults' records.
    virtual int sealedForOtherAccountsCount() const { return 0; }
    // Of those, the device's own records kept apart from the account ("Load New Account Only").
    virtual int devicesOwnKeptApartCount() const { return 0; }
    virtual bool isBusy() const = 0;
    virtual bool isSyncing() const = 0;
    virtual bool isOffline() const = 0;
    virtual int pendingSyncCount() const = 0;
    virtual bool isZh() const = 0;
    // The one-shot sync message; taking it clears it.
    virtual std::optional<QString> takeSyncMessage() = 0;

    virtual QList<TotpRecord> activeRecords() const = 0;
    // Every decrypted record, archived ones too.
    virtual QList<TotpRecord> allRecords() const = 0;

    virtual QCoro::Task<void> renameFolder(QString oldName, QString newName) = 0;
    virtual QCoro::Task<void> refreshRecords() = 0;
    virtual QCoro::Task<void> logout() = 0;
    // The unlock dialog; true after an unlock or reset.
    virtual QCoro::Task<bool> unlockVault(QWidget* context, bool recoveryMode) = 0;
    // The cold-start rescue check (the session decides whether there is anything to offer);
    // true when the rescue prompt is to be shown now.
    virtual QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown) = 0;

    // What the record operations and the capture flow call; they live as long as this object.
    virtual HomeFlowOperations& flowOperations() = 0;
    // What the empty-vault guide's imports and restore run on.
    virtual EmptyVaultGuideOperations& guideOperations() = 0;
    // What the quick-fill palette opened from the home runs on; none where it cannot open.
    virtual QuickFillOperations* quickFillOperations() { return nullptr; }
    // What the cold-start rescue prompt runs on; null where it is not offered.
    virtual RescuePromptOperations* rescuePromptOperations() { return nullptr; }

signals:
    void changed();
};
