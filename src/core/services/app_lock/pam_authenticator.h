#pragma once

#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>

// The answer of one password check.
struct PamCheckResult
{
    enum class Outcome {
        verified,
        // The password was wrong (or the account refused).
        refused,
        // PAM asked something a password prompt cannot answer (a user name, a one-time code).
        unanswerable,
        // PAM could not run the check: no configuration, a missing module, an unknown user.
        unavailable,
    };
    Outcome outcome = Outcome::unavailable;
    int pamCode = 0;
    // Information and error messages PAM's modules sent during the check, in order.
    QStringList messages;
    // Why PAM could not run, in PAM's words; empty otherwise.
    QString detail;
    // The thread that talked to PAM (never the UI thread).
    Qt::HANDLE thread = nullptr;
};

// Which PAM service checks the password, and for whom.
struct PamAuthenticatorOptions
{
    // The app's service file; without it PAM falls back to "other".
    QString service = QStringLiteral("quendrel-totp");
    // A folder of service files read instead of the system's; only tests set it.
    QString configDir;
    // Only tests name a user; otherwise it is the user the process runs as.
    QString user;
};

// Verifies the password of the logged-in user through PAM. Each check runs on the
// authenticator's one worker thread, so PAM's delay after a failure never blocks the window.
class PamAuthenticator
{
public:
    using Options = PamAuthenticatorOptions;

    explicit PamAuthenticator(Options options = {});
    ~PamAuthenticator();
    PamAuthenticator(const PamAuthenticator&) = delete;
    PamAuthenticator& operator=(const PamAuthenticator&) = delete;

    const Options& options() const { return _options; }
    // The user whose password is checked; empty when the system names none.
    QString userName() const;

    // Why PAM cannot start a transaction for the user, or none when it can.
    std::optional<QString> startError() const;

    // Checks the password on the worker thread; the password is wiped once PAM is done with it.
    QCoro::Task<PamCheckResult> check(SecretBytes password);

    // The name of the user the process runs as, from the system's user database.
    static QString loggedInUser();

private:
    Options _options;
    QThreadPool _worker;
};
