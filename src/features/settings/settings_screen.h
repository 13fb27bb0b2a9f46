#pragma once

#include "core/models/totp_record.h"
#include "features/device/device_services.h"
#include "features/security/app_lock_settings_flow.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppLocalizations;
class AppearanceSettingsFlow;
class BackupTransferFlow;
class CenteredListView;
class ListTile;
class PageBar;
class PasskeyProviderTile;
class QLabel;
class SectionHeader;
class SettingsAccountCard;
class SettingsOperations;
class StatusPill;
class ToggleSwitch;

// The settings page: the account card, then the security, appearance, data, services and
// account cards, then the footer. Every setting is stored by the service that owns it; the
// app-lock settings and the backup export and import run in flows of their own, and the page
// redraws from the session and the app-lock flow at every change.
// Every handler checks after each wait that the page is still open before it touches it.
// The page may be kept when closed and opened again (reopen()): it then reads the session and
// the app lock again and starts at the top, as a new page would.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxContentWidth = 720;

    using ExportCallback = std::function<QCoro::Task<void>()>;
    // Pages and dialogs that other parts of the app provide. One that is not given shows the
    // "Not available yet" notice; the log-out question falls back to the plain confirmation.
    struct Pages
    {
        std::function<QWidget*()> signIn;
        std::function<QWidget*()> archived;
        std::function<QWidget*()> aiAgents;
        // The encryption tile of a signed-in user: the set-up dialog, or the management sheet
        // of an encrypted vault.
        std::function<QCoro::Task<void>(QWidget* context)> vaultEncryption;
        // The health check, given whether the vault is encrypted and every record.
        std::function<QCoro::Task<void>(QWidget* context, bool isVaultEncrypted, QList<TotpRecord> records)>
            vaultHealth;
        // Each answers true when the user went through with it.
        std::function<QCoro::Task<bool>(QWidget* context, QString accountLabel)> confirmLogout;
        std::function<QCoro::Task<bool>(QWidget* context)> changePassword;
        std::function<QCoro::Task<bool>(QWidget* context, ExportCallback exportBackup)> clearData;
        std::function<QCoro::Task<bool>(QWidget* context)> deleteAccount;
    };

    // The operations stay the caller's (or the page's, when they have no parent). The app
    // lock, clipboard, sharing and device tiles take what they use of `devices`.
    SettingsScreen(SettingsOperations* operations, const DeviceServices& devices, Pages pages = {},
                   QWidget* parent = nullptr);

    // Whether the page is open: not closed and kept by its navigator.
    bool isOpen() const;
    // Readies a page closed earlier to be shown again: the list at the top, the session's
    // state, the app lock's values and the passkey provider's status read again. False when it
    // cannot be shown again: it is open, its operations are gone, or the language or the theme
    // changed since it was built in its window or last shown (fonts and colours of its parts
    // follow them only when built).
    bool reopen();

    // The app-lock settings the security card shows and changes.
    AppLockSettingsFlow* appLock() const { return _appLock; }
    bool isDetectingBiometric() const { return _appLock->isDetectingBiometric(); }

    void openAiAgents();
    QCoro::Task<void> handleVaultEncryptionTap();
    QCoro::Task<void> openVaultHealth();

    QCoro::Task<void> handleRefreshRecords();
    QCoro::Task<void> handleClearLocalData();

    QCoro::Task<void> handleChangePassword();
    QCoro::Task<void> handleConfirmLogout();
    QCoro::Task<void> handleConfirmDeleteAccount();

    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSecurityCard(QWidget* card);
    void buildAppearanceCard(QWidget* card);
    void buildDataCard(QWidget* card);
    void buildServicesCard(QWidget* card);
    void buildAccountCard(QWidget* card);
    ListTile* addTile(QWidget* card, const char* name, AppIcon icon, AppColorRole color);
    void refresh();
    void pushPage(const std::function<QWidget*()>& page);
    // An info toast with the prompt and a "Login" action that opens the sign-in page.
    void askToSignIn(const QString& prompt);
    void popToRoot();
    void showNotAvailable();

    QPointer<SettingsOperations> _operations;
    DeviceServices _devices;
    Pages _pages;
    AppLockSettingsFlow* _appLock;
    BackupTransferFlow* _backupTransfer;
    AppearanceSettingsFlow* _appearance;

    PageBar* _bar;
    CenteredListView* _list;
    SettingsAccountCard* _accountCard;
    QList<SectionHeader*> _headers;
    // The language and theme the page was last shown in.
    QString _shownLanguage;
    bool _shownDark = false;

    ListTile* _vaultTile = nullptr;
    StatusPill* _vaultBadge = nullptr;
    ListTile* _healthTile = nullptr;
    ListTile* _aiTile = nullptr;
    ListTile* _biometricTile = nullptr;
    ToggleSwitch* _biometricSwitch = nullptr;
    ListTile* _autoLockTile = nullptr;
    ListTile* _lockNowTile = nullptr;
    ListTile* _clipboardTile = nullptr;
    ToggleSwitch* _clipboardSwitch = nullptr;
    PasskeyProviderTile* _passkeyTile = nullptr;

    ListTile* _themeTile = nullptr;
    ListTile* _languageTile = nullptr;
    ListTile* _orientationTile = nullptr;

    ListTile* _archivedTile = nullptr;
    QLabel* _archivedBadge = nullptr;
    ListTile* _exportTile = nullptr;
    ListTile* _importTile = nullptr;
    ListTile* _migrationTile = nullptr;
    ListTile* _syncTile = nullptr;
    QWidget* _syncSpinner = nullptr;
    ListTile* _clearTile = nullptr;

    ListTile* _agreementTile = nullptr;
    ListTile* _privacyTile = nullptr;
    ListTile* _feedbackTile = nullptr;
    ListTile* _shareTile = nullptr;
    ListTile* _aboutTile = nullptr;

    ListTile* _loginTile = nullptr;
    ListTile* _changePasswordTile = nullptr;
    ListTile* _logoutTile = nullptr;
    ListTile* _deleteAccountTile = nullptr;
};
