/*
 * Declares the settings operations that sit between the page and a session controller owned
 * elsewhere. The object owns the helpers for the backup and migration flows, and it keeps the
 * device services for operations it makes later.
 */
#pragma once

#include "features/device/device_services.h"
#include "features/settings/settings_operations.h"

#include <QPointer>
#include <memory>

class ControllerMigrationOperations;
class OverlayFileDialogs;
class SessionController;

// The settings page's operations on the session controller.
class ControllerSettingsOperations : public SettingsOperations
{
    Q_OBJECT
public:
    // Of `devices`: the app's own rescue copy the backup flows restore from, the quick-fill
    // palette's clipboard and autofill, the QR scanner's services for the migration flows.
    ControllerSettingsOperations(SessionController& controller, const DeviceServices& devices,
                                 QObject* parent = nullptr);
    ~ControllerSettingsOperations() override;

    std::optional<AuthUser> user() const override;
    bool isOffline() const override;
    bool isSyncing() const override;
    bool isVaultLocked() const override;
    SessionThemeMode themeMode() const override;
    std::optional<QString> locale() const override;
    AppOrientationMode orientationMode() const override;
    RecordCounts recordCounts() const override;
    QList<TotpRecord> allRecords() const override;
    QList<TotpRecord> activeRecords() const override;

    QCoro::Task<void> setThemeMode(SessionThemeMode mode) override;
    QCoro::Task<void> setLocale(std::optional<QString> languageCode) override;
    QCoro::Task<void> setOrientationMode(AppOrientationMode mode) override;

    void lockVault() override;
    QCoro::Task<void> refreshRecords() override;
    std::optional<QString> syncMessage() const override;
    void clearSyncMessage() override;
    std::optional<QString> errorMessage() const override;
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override;
    QCoro::Task<void> logout() override;

    BackupRestoreService& backups(QWidget* context) override;
    MigrationOperations& migration() override;
    FeedbackOperations* feedback() override;
    QuickFillOperations* quickFill() override;
    std::shared_ptr<ApiClient> apiClient() const override;

private:
    // The controller for commands that cannot go on without one; plain reads test _controller
    // themselves.
    SessionController& session() const;

    // Turns null by itself when the controller is destroyed, so it has to be tested before use.
    QPointer<SessionController> _controller;
    // A copy, because quickFill() needs the clipboard and autofill services after the constructor
    // has returned.
    DeviceServices _devices;
    // Must stay declared before _backups, which is built on it: members are initialised in this
    // order and destroyed in reverse, so the service goes before its dialogs.
    std::unique_ptr<OverlayFileDialogs> _dialogs;
    std::unique_ptr<BackupRestoreService> _backups;
    std::unique_ptr<ControllerMigrationOperations> _migration;
    // This and _quickFill stay null until first asked for and are made with this object as their
    // parent, so they need no delete here.
    FeedbackOperations* _feedback = nullptr;
    QuickFillOperations* _quickFill = nullptr;
};
