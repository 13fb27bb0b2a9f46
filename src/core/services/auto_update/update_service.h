#pragma once

#include "core/services/auto_update/update_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;

enum class UpdateStatus { idle, checking, noUpdate, downloading, readyToRestart, installing, failed };

// Where the updater keeps its files and how it is started; tests point it elsewhere.
struct UpdateServiceOptions
{
    // The "updates" folder; empty: "updates" under the app's data folder.
    QString updatesFolder;
    // The maker's web address, the base of relative download addresses when the API has none.
    QString websiteUrl;
    std::chrono::milliseconds initDelay{3000};
    // One-shot timers (the handle cancels when destroyed); null: QTimer.
    std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)> timerFactory;
    // True under the test runner: init then does nothing more.
    std::function<bool()> isTestRun;
};

// The in-app updater of the desktop: after the home screen opens it asks the server for a
// newer build, downloads the installer silently into the "updates" folder, checks its
// SHA-256 against the server's and offers to restart into it. Every failure ends in the
// `failed` status with a text; nothing is thrown to a caller.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    explicit UpdateService(UpdateServiceOptions options = {}, QObject* parent = nullptr);
    ~UpdateService() override;

    // The process's updater; screens are handed it.
    static UpdateService& instance();

    UpdateStatus status() const { return _status; }
    double progress() const { return _progress; }
    const std::optional<UpdateInfo>& info() const { return _info; }
    const std::optional<QString>& error() const { return _error; }

    // Once per process: the first check 3 s later (or, where updating is off, the removal
    // of what an earlier build left). Without a server there is no check to schedule.
    void init(std::shared_ptr<ApiClient> apiClient);
    // Does nothing without a server (see canCheck): the status stays as it was.
    QCoro::Task<void> checkForUpdates(std::shared_ptr<ApiClient> apiClient);
    // Whether there is anything to ask: a client with a server address. A build without one
    // has no update check at all, which is not a failure.
    static bool canCheck(const ApiClient* apiClient);
    // Checks the ready installer again and hands it over; the app ends only when that worked.
    QCoro::Task<void> restartAndInstall();

    // Tests show a state without a server: status, progress and info, each announced.
    void setStateForTesting(UpdateStatus status, double progress, std::optional<UpdateInfo> info);

    static QString resolveVerifiedDownloadUrl(const QString& url, const QString& baseUrl = {});
    static QString sanitizeInstallerFileName(const QString& name, qint64 versionCode);
    static bool isValidSha256Hex(const std::optional<QString>& text);
    QString updatesFolder() const;

signals:
    void statusChanged();
    void progressChanged();
    void infoChanged();

private:
    void setStatus(UpdateStatus status);
    void setProgress(double progress);
    void setInfo(std::optional<UpdateInfo> info);
    void setError(std::optional<QString> error);
    void fail(const QString& text);
    QString ensureUpdatesFolder() const;
    std::optional<QString> _findExistingReadyFile(const UpdateInfo& info);
    bool _isRejected(const UpdateInfo& info);
    QCoro::Task<void> _startSilentDownload(std::shared_ptr<ApiClient> apiClient, UpdateInfo info);
    void cleanupStaleFiles();
    static std::optional<QString> sha256OfFile(const QString& path);

    UpdateServiceOptions _options;
    UpdateStatus _status = UpdateStatus::idle;
    double _progress = 0.0;
    std::optional<UpdateInfo> _info;
    std::optional<QString> _error;
    bool _initialized = false;
    std::unique_ptr<QObject> _initTimer;
};
