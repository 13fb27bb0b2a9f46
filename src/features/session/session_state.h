#pragma once

#include "core/models/auth_user.h"
#include "core/services/platform/app_orientation_mode.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The frame's theme choice.
enum class SessionThemeMode { system, light, dark };

// What the session knows at a moment: the signed-in user, the flags every screen shows (busy,
// syncing, offline, vault locked), the last error and the one-shot sync message, the display
// settings, and the flags by which the session's parts keep out of each other's way. The
// controller owns the one value and shows it read-only; each part changes the fields its
// operations own.
struct SessionState
{
    bool isBootstrapping = true;
    bool isBusy = false;
    bool isSyncing = false;
    // A sign-in hand-over reads, merges and uploads the records itself; a sync asked for
    // meanwhile (the event stream's ready event, a vault event) would push the same pending
    // rows a second time, so it waits and runs once after the hand-over.
    bool isHandingOver = false;
    bool syncAfterHandOver = false;
    // Event handlers started in the background and not yet finished.
    int eventHandlersRunning = 0;
    bool isOffline = false;
    bool hasEnteredOfflineMode = false;
    bool isVaultLocked = false;
    std::optional<QString> errorMessage;
    QString lastIdentifier;
    std::optional<AuthUser> user;
    SessionThemeMode themeMode = SessionThemeMode::system;
    AppOrientationMode orientationMode = AppOrientationMode::system;
    std::optional<QString> locale;
    std::optional<QString> syncMessage;
    // The last SMS send: when and to which phone.
    std::optional<QDateTime> smsSentAt;
    std::optional<QString> smsPhone;
    // Set by a "vault_rekeyed" event: nothing is uploaded under the held key until the
    // server's vault parameters have been read again.
    bool vaultParamsUnconfirmed = false;
    // Moves on whenever the server's refusal of a session settles a deletion of the account
    // asked here and never answered: the account is gone, as the user asked.
    int deletionsSettled = 0;

    // The user's end-to-end flag; false when signed out.
    bool vaultEncrypted() const { return user && user->isVaultEncrypted; }
    // The user's language choice when set, else the system's.
    bool isZh() const;
};
