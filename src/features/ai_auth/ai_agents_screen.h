#pragma once

#include "core/models/ai_agent_info.h"
#include "core/models/ai_auth_request_info.h"
#include "core/models/totp_record.h"
#include "core/models/unified_ai_changed_event.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/device/device_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class AiAuthOperations;
class AiSessionOperations;
class CenteredListView;
class PageBar;
class QStackedWidget;

// The management page of the AI credential authorisation: the service switch with its
// metrics, the pending requests, the bound agents (bind, revoke, lift a blocked domain), the
// recent audit entries and the security explanation. Everything shown comes from the server;
// the page keeps nothing between visits. It holds the pending-request listener while shown.
class AiAgentsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxContentWidth = 720;

    // The operations stay the caller's (or the page's, when they have no parent).
    // `devices`: the clipboard for a new token, the lifecycle for refreshes on return, and the
    // consent sheet's verification and sealing.
    AiAgentsScreen(AiAuthOperations* api, const DeviceServices& devices, QList<TotpRecord> records,
                   bool isVaultLocked, AiConsentSheet::UnlockVault unlockVault, QWidget* parent = nullptr);
    ~AiAgentsScreen() override;

    // The page over the session: its AI operations, active records, lock and unlock dialog.
    static AiAgentsScreen* forSession(AiSessionOperations* session, const DeviceServices& devices);

    bool isLoading() const { return _loading; }
    bool isServiceRunning() const { return _serviceRunning; }
    bool startedWithoutAgents() const { return _startedWithoutAgents; }
    std::optional<QString> errorText() const { return _error; }
    const QList<AiAgentInfo>& agents() const { return _agents; }
    const QList<AiAuthRequestInfo>& pending() const { return _pending; }

    QCoro::Task<void> loadAll(bool silent = false);
    QCoro::Task<void> setServiceEnabled(bool enable);
    QCoro::Task<void> showCreateAgentDialog();
    QCoro::Task<void> revokeAgent(AiAgentInfo agent);
    QCoro::Task<void> unblockDomain(AiAgentInfo agent, QString domain);
    QCoro::Task<void> openConsentSheet(AiAuthRequestInfo request);
    void onPendingStreamUpdate(const QList<AiAuthRequestInfo>& requests);
    void onMetadataChanged(const UnifiedAiChangedEvent& event);

    void retranslate();

protected:
    // F5 loads again (Escape leaves the page through its bar).
    void keyPressEvent(QKeyEvent* event) override;
    // Watches the presses on the page and their releases, for the rebuild.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The cards made anew from the state. While a mouse button is held on the page it waits for
    // the release: cards replaced between a press and its release would lose the click (the
    // press on the old card, the release on the new one). A focused control goes on to the one
    // of its name on the new cards.
    void rebuild();
    void rebuildNow();
    QWidget* buildErrorState();

    QPointer<AiAuthOperations> _api;
    DeviceServices _devices;
    QList<TotpRecord> _records;
    bool _isVaultLocked;
    AiConsentSheet::UnlockVault _unlockVault;

    bool _loading = true;
    bool _frozen = false;
    bool _serviceRunning = false;
    bool _startedWithoutAgents = false;
    bool _toggling = false;
    std::optional<QString> _error;
    QList<AiAgentInfo> _agents;
    QList<AiAuthRequestInfo> _pending;
    QList<AiAuthRequestInfo> _auditLogs;
    bool _retained = false;
    // A press on the page not yet released, and a rebuild that waits for its release.
    bool _pressHeld = false;
    bool _rebuildHeld = false;

    PageBar* _bar;
    QStackedWidget* _body;
    QWidget* _spinnerPage;
    QWidget* _errorPage = nullptr;
    CenteredListView* _list;
};
