#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class AppLockSettingsOperations;
class ClipboardGuardService;
class QWidget;
class SecurityService;

// The app-lock settings of the settings page: the biometric lock switch with its questions and
// verification, the auto-lock picker, "Lock now" and the clipboard auto-clear. It keeps the
// values it read and signals every change; its dialogs and toasts show over `view`, and it ends
// with it. The operations stay the caller's and outlive it; the security service holds the lock
// settings and verifies, the clipboard service holds the auto-clear.
class AppLockSettingsFlow : public QObject
{
    Q_OBJECT
public:
    AppLockSettingsFlow(AppLockSettingsOperations* operations, SecurityService& security,
                        ClipboardGuardService& clipboard, QWidget* view);

    bool isDetectingBiometric() const { return _isDetectingBiometric; }
    bool isBiometricEnabled() const { return _isBiometricEnabled; }
    int autoLockTimeoutSeconds() const { return _autoLockTimeoutSeconds; }
    QString biometricLabel() const { return _biometricLabel; }
    bool isClipboardAutoClearEnabled() const { return _isClipboardAutoClearEnabled; }

    // Reads the four app-lock values in order; a failed read leaves the defaults.
    QCoro::Task<void> loadBiometricSettings();
    // The method's name in the view's language.
    QCoro::Task<void> refreshBiometricLabel();
    // The app lock's guard rereads the stored settings.
    QCoro::Task<void> refreshAuthGuard();
    QCoro::Task<void> toggleBiometric(bool value);
    QCoro::Task<void> showAutoLockDialog();
    // Leaves the page, then locks the open encrypted vault and the app lock, each when on.
    void lockNow();
    QCoro::Task<void> setClipboardAutoClear(bool enabled);
    // With the app lock on, clearing the local data takes a verification first; true when it
    // may go on (a refusal is said in a toast).
    QCoro::Task<bool> verifyBeforeClearingData();

signals:
    void changed();

private:
    AppLockSettingsOperations* _operations;
    SecurityService& _security;
    ClipboardGuardService& _clipboard;
    QWidget* _view;

    bool _isDetectingBiometric = true;
    bool _isBiometricEnabled = false;
    int _autoLockTimeoutSeconds = 0;
    QString _biometricLabel;
    bool _isClipboardAutoClearEnabled = true;
};
