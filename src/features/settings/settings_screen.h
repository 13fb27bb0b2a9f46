#pragma once

#include "core/models/totp_record.h"
#include "core/services/platform/app_orientation_mode.h"
#include "features/device/device_services.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class AppLocalizations;
class CenteredListView;
class ListTile;
class QLabel;
class SectionHeader;
class SettingsAccountCard;
class SettingsOperations;
class StatusPill;
class ToggleSwitch;

// The settings page: the account card, then the security, appearance, data, services and
// account cards, then the footer. Every setting is stored by the service that owns it; the
// page keeps only the app-lock values it read and redraws from the session at every change.
// Every handler checks after each wait that the page is still shown before it touches it.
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

    // The seven auto-lock choices, in seconds, in the picker's order.
    static const QList<int>& autoLockChoices();

    // The operations stay the caller's (or the page's, when they have no parent). The app
    // lock, clipboard, sharing and device tiles take what they use of `devices`.
    SettingsScreen(SettingsOperations* operations, const DeviceServices& devices, Pages pages = {},
                   QWidget* parent = nullptr);

    bool isDetectingBiometric() const { return _isDetectingBiometric; }
    bool isBiometricEnabled() const { return _isBiometricEnabled; }
    int autoLockTimeoutSeconds() const { return _autoLockTimeoutSeconds; }
    QString biometricLabel() const { return _biometricLabel; }
    bool isClipboardAutoClearEnabled() const { return _isClipboardAutoClearEnabled; }

    // Reads the four app-lock values in order; a failed read leaves the defaults.
    QCoro::Task<void> loadBiometricSettings();
    QCoro::Task<void> toggleBiometric(bool value);
    QCoro::Task<void> showAutoLockDialog();
    void lockNow();
    QCoro::Task<void> setClipboardAutoClear(bool enabled);
    void openAiAgents();
    QCoro::Task<void> handleVaultEncryptionTap();
    QCoro::Task<void> openVaultHealth();

    QCoro::Task<void> showThemePicker();
    QCoro::Task<void> showLocalePicker();
    QCoro::Task<void> showOrientationPicker();
    static QString orientationLabel(AppOrientationMode mode, const AppLocalizations& texts);

    QCoro::Task<void> handleExportBackup();
    QCoro::Task<void> exportEncryptedBackup();
    QCoro::Task<void> exportPlaintextCsv();
    QCoro::Task<void> handleImportBackup();
    QCoro::Task<void> handleImportFromThirdParty();
    QCoro::Task<void> handleRefreshRecords();
    QCoro::Task<void> handleClearLocalData();

    QCoro::Task<void> handleChangePassword();
    QCoro::Task<void> handleConfirmLogout();
    QCoro::Task<void> handleConfirmDeleteAccount();

    void retranslate();

protected:
    // Escape leaves the page, as the back button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildSecurityCard(QWidget* card);
    void buildAppearanceCard(QWidget* card);
    void buildDataCard(QWidget* card);
    void buildServicesCard(QWidget* card);
    void buildAccountCard(QWidget* card);
    QWidget* buildFooter();
    ListTile* addTile(QWidget* card, const char* name, AppIcon icon, AppColorRole color);
    void refresh();
    QCoro::Task<void> refreshBiometricLabel();
    QCoro::Task<void> refreshAuthGuard();
    void pushPage(const std::function<QWidget*()>& page);
    // An info toast with the prompt and a "Login" action that opens the sign-in page.
    void askToSignIn(const QString& prompt);
    void popToRoot();
    void showNotAvailable();
    // The share-sheet anchor: the page in global coordinates, none when not laid out.
    std::optional<QRectF> anchor() const;
    void showSavedToast(const QString& text, const QString& path);

    QPointer<SettingsOperations> _operations;
    DeviceServices _devices;
    Pages _pages;

    bool _isDetectingBiometric = true;
    bool _isBiometricEnabled = false;
    int _autoLockTimeoutSeconds = 0;
    QString _biometricLabel;
    bool _isClipboardAutoClearEnabled = true;

    AppButton* _back;
    QLabel* _title;
    CenteredListView* _list;
    SettingsAccountCard* _accountCard;
    QList<SectionHeader*> _headers;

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

    QLabel* _productName = nullptr;
    QLabel* _developerLine = nullptr;
    QLabel* _filingLine = nullptr;
    QLabel* _brandTag = nullptr;
};
