#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/vault_health_service.h"
#include "widgets/app_colors.h"
#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

class AppButton;
class BusySpinner;
class IconSquare;
class QLabel;
class QVBoxLayout;
class SurfaceBox;
class VaultHealthOperations;

// The vault's health check: a score, a summary and one row per check, with Self-Heal to
// rewrite the device-bound rescue copy and check again. It examines the records taken when it
// opened; results that arrive after it closed are dropped.
class VaultHealthDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 440;
    static constexpr int spinnerAreaHeight = 180;

    VaultHealthDialog(VaultHealthOperations* operations, bool vaultEncrypted, QList<TotpRecord> records,
                      QWidget* parent = nullptr);

    // Completes when the dialog closes.
    static QCoro::Task<void> show(QWidget* context, VaultHealthOperations* operations, bool vaultEncrypted,
                                  QList<TotpRecord> records);

    // Green from 85, amber from 60, red below.
    static AppColorRole scoreRole(int score);
    // Any count above zero or a rescue copy out of step (where one is kept); the encryption
    // row does not count.
    static bool needsAttention(const VaultHealthReport& report);

    bool isLoading() const { return _loading; }
    bool isHealing() const { return _healing; }
    const std::optional<VaultHealthReport>& report() const { return _report; }

    QCoro::Task<void> runCheck();
    QCoro::Task<void> handleSelfHeal();

private:
    void retranslate();
    void refresh();
    void rebuildRows();

    VaultHealthOperations* _operations;
    bool _vaultEncrypted;
    QList<TotpRecord> _records;
    std::optional<VaultHealthReport> _report;
    bool _loading = true;
    bool _healing = false;

    QWidget* _spinnerArea = nullptr;
    QWidget* _reportArea = nullptr;
    QWidget* _reportScroll = nullptr;
    SurfaceBox* _summary = nullptr;
    IconSquare* _summaryIcon = nullptr;
    QLabel* _headline = nullptr;
    QLabel* _countLine = nullptr;
    SurfaceBox* _scoreBadge = nullptr;
    QLabel* _scoreValue = nullptr;
    QLabel* _scoreLabel = nullptr;
    QVBoxLayout* _rows = nullptr;
    AppButton* _closeButton = nullptr;
    AppButton* _healButton = nullptr;
    BusySpinner* _healSpinner = nullptr;
};
