#pragma once

#include "features/home/empty_vault_guide_operations.h"

#include <QCoro/QCoroTimer>
#include <QPair>
#include <QTimer>

#include <stdexcept>

// The app as the empty vault guide sees it: every call answers what the test set and is
// counted. A restore waits while `holdRestore` is set and `released` is not, looking again every
// 5 ms: a test that releases it waits for `restoresEnded` before the fake goes.
class FakeEmptyVaultGuideOperations : public EmptyVaultGuideOperations
{
public:
    int imported = 0;
    bool restored = false;
    bool holdRestore = false;
    bool released = false;
    int restoresEnded = 0;
    // The picked file; none: cancelled. `pickFails` throws instead, as an empty file does.
    std::optional<InspectedBackup> picked;
    std::optional<QString> pickFails;
    // The rescue restore's answer for the picked text; none: no rescue copy of this device.
    std::optional<bool> rescueRestored;
    int calls = 0;
    int picks = 0;
    QStringList rescueTexts;
    QList<QPair<QList<TotpRecord>, bool>> imports;

    QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget*) override
    {
        ++calls;
        co_return imported;
    }
    QCoro::Task<int> importFromThirdPartyApps(QWidget*) override
    {
        ++calls;
        co_return imported;
    }
    QCoro::Task<bool> restoreFromSystemBackupFile() override
    {
        ++calls;
        while (holdRestore && !released) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(5);
            co_await wait;
        }
        ++restoresEnded;
        co_return restored;
    }
    QCoro::Task<std::optional<InspectedBackup>> pickBackupFile(QWidget*) override
    {
        ++picks;
        if (pickFails)
            throw std::runtime_error(pickFails->toStdString());
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<InspectedBackup> answer = picked;
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString text) override
    {
        rescueTexts.append(text);
        const std::optional<bool> answer = rescueRestored;
        co_return answer;
    }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override
    {
        imports.append({records, merge});
        co_return int(records.size());
    }
};
