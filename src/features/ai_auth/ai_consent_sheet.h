#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AiAuthOperations;
class AppButton;
class ButtonBusySpinner;
class ChoiceChip;
class InlineMessage;
class OptionTile;
class PlainLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SurfaceBox;

// Where the user decides one credential request of an AI agent: who asks, for which site, why
// and for which fields; the records that fit the site, best first; the match code when the
// server asks for it; how long the grant lasts. Approving asks for the device authentication
// first and then seals the chosen record's fields to the agent's key; rejecting (and blocking
// the site for that agent) needs no authentication. A locked vault is unlocked first.
//
// Every handler checks after each wait that the sheet is still open.
class AiConsentSheet : public QWidget
{
    Q_OBJECT
public:
    using UnlockVault = std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()>;

    static constexpr double maxWidth = 560;
    static constexpr const char* grantModeOnce = "once";
    static constexpr const char* grantModeTask = "task_15m";

    AiConsentSheet(AiAuthOperations* api, bool isVaultLocked, UnlockVault onUnlockVault, AiAuthRequestInfo request,
                   QList<TotpRecord> records, QWidget* parent = nullptr);

    // The request as the server returned it after a decision; none when closed otherwise.
    static QCoro::Task<std::optional<AiAuthRequestInfo>> show(QWidget* context, AiAuthOperations* api,
                                                              bool isVaultLocked, UnlockVault onUnlockVault,
                                                              AiAuthRequestInfo request, QList<TotpRecord> records);

    // The two-digit codes offered: the server's own, or the agent's code among two derived
    // from it, sorted; empty when there is no code.
    static QStringList resolveMatchCodeOptions(const AiAuthRequestInfo& request);
    static bool isHighRiskScope(const QString& scope);
    // The instant in local time as "hh:mm:ss".
    static QString formatLocalHms(const QDateTime& instant);

    const QList<TotpRecord>& matchedRecords() const { return _matchedRecords; }
    const QStringList& matchCodeOptions() const { return _matchCodeOptions; }
    std::optional<qint64> selectedRecordId() const;
    QString grantMode() const { return _grantMode; }
    std::optional<QString> selectedMatchCode() const { return _selectedMatchCode; }
    bool isBusy() const { return _busy; }
    bool isVaultLocked() const { return _isVaultLocked; }
    std::optional<QString> errorText() const { return _error; }

    void selectRecord(qint64 id);
    void setGrantMode(const QString& mode);
    // None clears the choice.
    void selectMatchCode(std::optional<QString> code);

    QCoro::Task<void> handleApprove();
    QCoro::Task<void> handleReject(bool block);
    QCoro::Task<void> handleUnlockVault();

    void retranslate();

private:
    bool isOpen() const;
    void finish(std::optional<AiAuthRequestInfo> result);
    void recomputeMatches();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void rebuildCredentialArea();
    void refresh();

    QPointer<AiAuthOperations> _api;
    UnlockVault _onUnlockVault;
    AiAuthRequestInfo _request;
    // The requested scopes as they will be sealed; the chips and the warning show these.
    QStringList _scopes;
    QList<TotpRecord> _records;
    QList<TotpRecord> _matchedRecords;
    QStringList _matchCodeOptions;
    bool _isVaultLocked;
    std::optional<TotpRecord> _selected;
    QString _grantMode = QString::fromLatin1(grantModeOnce);
    std::optional<QString> _selectedMatchCode;
    bool _busy = false;
    std::optional<QString> _error;

    QLabel* _title;
    PlainLabel* _agentChip;
    QToolButton* _close;
    QLabel* _reasonHeader;
    PlainLabel* _reason;
    PlainLabel* _target;
    PlainLabel* _meta;
    QWidget* _scopeRow;
    InlineMessage* _highRisk;
    QLabel* _credentialLabel;
    QVBoxLayout* _credentialBox;
    InlineMessage* _lockedTip;
    AppButton* _unlock;
    InlineMessage* _noMatch;
    QList<OptionTile*> _recordTiles;
    QWidget* _matchCodeBox;
    QLabel* _matchCodeHint;
    QLabel* _matchCodePrompt;
    QList<ChoiceChip*> _codeChips;
    ChoiceChip* _modeOnce;
    ChoiceChip* _modeTask;
    InlineMessage* _errorBox;
    AppButton* _rejectAndBlock;
    AppButton* _reject;
    AppButton* _approve;
    ButtonBusySpinner* _approveSpinner = nullptr;
};
