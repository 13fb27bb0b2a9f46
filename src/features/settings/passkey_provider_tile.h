#pragma once

#include "core/models/totp_record.h"
#include "core/services/bridges/native_passkey_status.h"
#include "core/services/platform/app_lifecycle.h"
#include "features/device/device_services.h"
#include "widgets/list_tile.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class AppButton;
class QLabel;
class QuickFillOperations;
class SettingsOperations;
class StatusPill;

// The "System AutoFill & Passkeys" entry. On Windows and Linux it advertises desktop quick
// fill and opens its options; elsewhere it shows whether the system uses the app as its
// autofill and passkey provider, the counts handed over, and a way into the system settings
// (or the troubleshooting notice when the system has not bound the passkey provider). The
// status is read when the tile is made and again each time the app returns to the front.
class PasskeyProviderTile : public ListTile
{
    Q_OBJECT
public:
    // What a tap does, chosen at every refresh.
    enum class Action { none, desktopOptions, openSystemSettings, romDesyncHelp };

    // `devices`: the passkey bridge, the quick-fill service and the lifecycle (a return to the
    // foreground reads the status again).
    PasskeyProviderTile(SettingsOperations* operations, const DeviceServices& devices, QWidget* parent = nullptr);

    static int countActivePasswords(const QList<TotpRecord>& active);
    static int countActivePasskeys(const QList<TotpRecord>& active);

    Action action() const { return _action; }
    QCoro::Task<void> refreshStatus();
    QCoro::Task<void> showDesktopQuickFillOptions();
    QCoro::Task<void> showRomDesyncDialog();
    void retranslate();
    // Recomputes the content from the last status and the session's records.
    void refresh();

private:
    void onTap();

    QPointer<SettingsOperations> _operations;
    DeviceServices _devices;
    std::optional<NativePasskeyStatus> _status;
    Action _action = Action::none;
    QWidget* _statusLine;
    StatusPill* _pill;
    QLabel* _counts;
    AppButton* _chip;
};
