/*
 * Stands in for the operations behind the quick fill palette: the test sets the records, the lock
 * state and the answers, and the fake notes each text it is asked to copy or type. The notes are
 * taken whatever the answer is, so a failed copy or typing still shows what was attempted.
 */
#pragma once

#include "features/quickfill/quick_fill_operations.h"

#include <QCoro/QCoroTimer>
#include <QPair>
#include <QStringList>

// The session, clipboards and typing bridge as the palette sees them.
class FakeQuickFillOperations : public QuickFillOperations
{
public:
    QList<TotpRecord> records;
    bool locked = false;
    bool copyLands = true;
    bool plainLands = true;
    bool autoTypeOptIn = false;
    bool autoTypeSupported = true;
    bool typeAnswer = true;
    QStringList sensitive;
    QStringList plain;
    QList<QPair<QString, QString>> typed;
    int unlocks = 0;

    QList<TotpRecord> activeRecords() const override { return records; }
    bool isVaultLocked() const override { return locked; }
    QCoro::Task<bool> copySensitive(QString text) override
    {
        sensitive << text;
        co_return copyLands;
    }
    bool copyPlain(const QString& text) override
    {
        plain << text;
        return plainLands;
    }
    QCoro::Task<bool> isAutoTypeEnabled() override { co_return autoTypeOptIn; }
    QCoro::Task<DesktopAutofillCapabilities> getCapabilities() override
    {
        // Capabilities other than typing keep their default values.
        DesktopAutofillCapabilities caps;
        caps.autoTypeSupported = autoTypeSupported;
        co_return caps;
    }
    QCoro::Task<bool> performAutoType(QString username, QString password) override
    {
        typed.append({username, password});
        co_return typeAnswer;
    }
    // The unlock dialog stays open while this is set.
    bool holdUnlock = false;
    // Looks at holdUnlock every 5 ms, so the test ends the wait by clearing it. The locked flag is
    // left as it is; a test that wants an open vault sets it itself.
    QCoro::Task<void> unlockVault(QWidget*) override
    {
        ++unlocks;
        while (holdUnlock)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
};
