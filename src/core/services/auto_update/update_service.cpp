/*
 * Checks the server for a newer build, downloads its installer and hands it to the system. init
 * starts a delayed check; checkForUpdates asks the server and either stops at noUpdate, reuses an
 * installer already on disk or awaits _startSilentDownload, and restartAndInstall takes over from
 * readyToRestart. The steps share _status, _info and _error: the status decides which call may
 * run, and _info carries the installer's path and expected digest from the download to the start.
 * Before touching the service after a wait, the code tests a QPointer, because the service may
 * have been destroyed meanwhile.
 */
#include "core/services/auto_update/update_service.h"

#include "config/app_config.h"
#include "core/api/api_client.h"
#include "core/api/api_download.h"
#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/auto_update/update_policy.h"
#include "core/utils/app_exception.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "core/utils/program_runner.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace {
void logLine(const QString& text)
{
    qDebug().noquote() << QStringLiteral("[UpdateService] ") + text;
}

QString pickUtf8(const char* zh, const char* en)
{
    return AppLocaleState::pick(QString::fromUtf8(zh), QString::fromUtf8(en));
}

// Brings the server's digest to the form that sha256OfFile returns, lower case without outer
// whitespace; a missing digest becomes an empty string.
QString normalizedDigest(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed().toLower();
}

QString platformParameter()
{
    if (PlatformUtils::isMacOS())
        return QStringLiteral("macos");
    if (PlatformUtils::isAndroid())
        return QStringLiteral("android");
    if (PlatformUtils::isLinux())
        return QStringLiteral("linux");
    if (PlatformUtils::isWindows())
        return QStringLiteral("windows");
    if (PlatformUtils::isIOS())
        return QStringLiteral("ios");
    // A system that matches none of the checks above is sent under its own platform name, so the
    // server still gets a value.
    return PlatformUtils::platformName();
}

QString integrityFailedText()
{
    return pickUtf8("本地安装包完整性校验失败，请重新检查更新",
                    "Local installer integrity check failed. Please check for updates again.");
}
} // namespace

UpdateService::UpdateService(UpdateServiceOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options))
{
}

UpdateService::~UpdateService() = default;

UpdateService& UpdateService::instance()
{
    // Lives for the process; its timer and downloads may outlast any screen.
    static UpdateService* service = new UpdateService();
    return *service;
}

void UpdateService::setStatus(UpdateStatus status)
{
    // The signal goes out only on a change, so listeners are not called twice for the same state.
    if (_status == status)
        return;
    _status = status;
    emit statusChanged();
}

void UpdateService::setProgress(double progress)
{
    _progress = progress;
    emit progressChanged();
}

void UpdateService::setInfo(std::optional<UpdateInfo> info)
{
    _info = std::move(info);
    emit infoChanged();
}

void UpdateService::setStateForTesting(UpdateStatus status, double progress, std::optional<UpdateInfo> info)
{
    // The status goes last, so a listener of statusChanged already finds the new info and
    // progress.
    setInfo(std::move(info));
    setProgress(progress);
    setStatus(status);
}

void UpdateService::setError(std::optional<QString> error)
{
    // Read with the status it comes with (failed, or a new check), which is announced.
    _error = std::move(error);
}

void UpdateService::fail(const QString& text)
{
    // The text is set first, because setStatus emits the signal on which listeners read it.
    setError(text);
    setStatus(UpdateStatus::failed);
}

QString UpdateService::updatesFolder() const
{
    if (!_options.updatesFolder.isEmpty())
        return _options.updatesFolder;
    // An empty result means that no data folder is known; ensureUpdatesFolder turns that into an
    // exception, cleanupStaleFiles into doing nothing.
    const QString base = AppStorageOptions::platformDefault().applicationSupportFolder;
    return base.isEmpty() ? QString() : base + QStringLiteral("/updates");
}

QString UpdateService::ensureUpdatesFolder() const
{
    const QString folder = updatesFolder();
    if (folder.isEmpty())
        throw AppException(QStringLiteral("No data folder for updates"));
    if (!QDir().mkpath(folder))
        throw AppException(QStringLiteral("Cannot create the updates folder"));
    // Only this user may put an installer where the app will open it from.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

bool UpdateService::isValidSha256Hex(const std::optional<QString>& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    // Checks length and alphabet, not the value: 64 hex digits are the 32 bytes of a SHA-256.
    // Whitespace around them is tolerated here and cut again by normalizedDigest.
    return text && pattern.match(text->trimmed()).hasMatch();
}

// The name comes from the server and becomes part of a path, so it may hold no separator, no
// double dot and no leading dot, and must end in a known installer extension. Anything else is
// replaced: ../setup.exe with version code 42 gives update_42.pkg, while App-2.1.EXE is kept as
// written.
QString UpdateService::sanitizeInstallerFileName(const QString& name, qint64 versionCode)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    static const char* const extensions[] = {".apk", ".dmg", ".pkg", ".exe", ".msix", ".zip", ".deb", ".tar.gz", ".tgz"};
    const QString trimmed = name.trimmed();
    bool ok = !trimmed.isEmpty() && !trimmed.contains(QLatin1String("..")) && !trimmed.contains(QLatin1Char('/'))
        && !trimmed.contains(QLatin1Char('\\')) && allowed.match(trimmed).hasMatch()
        && !trimmed.startsWith(QLatin1Char('.'));
    if (ok) {
        const QString lower = trimmed.toLower();
        ok = false;
        for (const char* extension : extensions)
            ok = ok || lower.endsWith(QLatin1String(extension));
    }
    return ok ? trimmed : QStringLiteral("update_") + QString::number(versionCode) + QStringLiteral(".pkg");
}

// Accepts a full address or a path on the server and returns only https addresses. Text without
// http or https in front is joined to the base with exactly one slash, so a base ending in a slash
// and the path /files/a.exe do not produce two.
QString UpdateService::resolveVerifiedDownloadUrl(const QString& url, const QString& baseUrl)
{
    QString address = url.trimmed();
    if (address.isEmpty())
        throw AppException(QStringLiteral("Download URL is empty"));
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        QString base = baseUrl.isEmpty() ? AppConfig::websiteUrl() : baseUrl;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        while (address.startsWith(QLatin1Char('/')))
            address.remove(0, 1);
        address = base + QLatin1Char('/') + address;
    }
    // StrictMode refuses malformed addresses instead of repairing them. An http address gets this
    // far only to be refused with its own message.
    const QUrl parsed(address, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
        if (parsed.scheme().toLower() == QLatin1String("https"))
            return parsed.toString();
        throw AppException(QStringLiteral("Insecure non-HTTPS update URL rejected"));
    }
    throw AppException(QStringLiteral("Invalid update URL"));
}

std::optional<QString> UpdateService::sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file through the device in pieces, so a large installer is not held in memory.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

void UpdateService::init(std::shared_ptr<ApiClient> apiClient)
{
    if (_initialized)
        return;
    // Set before the checks below, so a later call does nothing even when this one found no server
    // or a test run.
    _initialized = true;
    const bool testRun = _options.isTestRun ? _options.isTestRun() : qEnvironmentVariableIsSet("QD_TEST_BINARY_DIR");
    if (testRun)
        return;
    std::function<void()> work;
    if (UpdatePolicy::isInAppUpdateEnabled()) {
        if (!canCheck(apiClient.get()))
            return;
        // The callback shares ownership of the client until the timer is gone. The returned task
        // is dropped; a QCoro task starts at once and runs on without its handle.
        work = [this, apiClient] { checkForUpdates(apiClient); };
    } else {
        work = [this] { cleanupStaleFiles(); };
    }
    if (_options.timerFactory) {
        _initTimer = _options.timerFactory(_options.initDelay, std::move(work));
    } else {
        // The timer has no parent; _initTimer owns it, and destroying the service cancels a check
        // that has not started yet.
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, std::move(work));
        timer->start(_options.initDelay);
        _initTimer.reset(timer);
    }
}

void UpdateService::cleanupStaleFiles()
{
    // Removes the whole folder with everything in it. By default this is a subfolder of the data
    // folder, so the app data stored beside it stays.
    const QString folder = updatesFolder();
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return;
    if (!QDir(folder).removeRecursively())
        logLine(QStringLiteral("Cleanup stale update files failed: could not remove ") + folder);
}

bool UpdateService::_isRejected(const UpdateInfo& info)
{
    // A record that is absent, unreadable or of the wrong shape counts as no rejection. Version
    // code and digest must both match, so a rebuilt package under the same version code is offered
    // again.
    try {
        QFile file(updatesFolder() + QStringLiteral("/rejected_update.json"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const Json record = JsonReader::parse(file.readAll().toStdString());
        if (!record.is_object())
            return false;
        const JsonReader reader(record);
        return reader.optInt({"versionCode"}) == info.latestVersionCode
            && reader.optString({"sha256"}).value_or(QString()).toLower() == normalizedDigest(info.sha256);
    } catch (...) {
        return false;
    }
}

std::optional<QString> UpdateService::_findExistingReadyFile(const UpdateInfo& info)
{
    // Without a valid digest there is nothing to compare a file with. The name below is built
    // exactly as in _startSilentDownload; a difference would make each check download again.
    if (!isValidSha256Hex(info.sha256))
        return std::nullopt;
    const QString path =
        updatesFolder() + QLatin1Char('/') + sanitizeInstallerFileName(info.fileName, info.latestVersionCode);
    const QFileInfo file(path);
    if (!file.exists() || file.size() <= 0)
        return std::nullopt;
    // A file that cannot be read yields an empty optional, which never equals the digest, so it is
    // downloaded again like a damaged one.
    if (sha256OfFile(path) != normalizedDigest(info.sha256))
        return std::nullopt;
    return path;
}

bool UpdateService::canCheck(const ApiClient* apiClient)
{
    return apiClient && !apiClient->isOffline();
}

QCoro::Task<void> UpdateService::checkForUpdates(std::shared_ptr<ApiClient> apiClient)
{
    if (!UpdatePolicy::isInAppUpdateEnabled() || !canCheck(apiClient.get()))
        co_return;
    // A running download or a ready installer is never disturbed, and two checks would write
    // the same temporary file.
    if (_status == UpdateStatus::downloading || _status == UpdateStatus::readyToRestart
        || _status == UpdateStatus::checking)
        co_return;
    // The status changes before the first wait, so a second call made while the request is running
    // returns at the test above.
    setStatus(UpdateStatus::checking);
    setError(std::nullopt);
    QPointer<UpdateService> self(this);
    try {
        ApiClient::QueryParameters query;
        query.insert(QStringLiteral("platform"), platformParameter());
        query.insert(QStringLiteral("versionName"), QString::fromLatin1(AppConfig::versionName));
        query.insert(QStringLiteral("versionCode"), QString::number(AppConfig::versionCode));
        query.insert(QStringLiteral("channel"), QString::fromLatin1(AppConfig::updateChannel));
        auto request = apiClient->get(QStringLiteral("/api/app/check-update"), query);
        const Json body = co_await std::move(request);
        if (!self)
            co_return;
        const auto success = body.find("success");
        const auto data = body.find("data");
        // An answer without success set to true, or without data, means no update rather than an
        // error; data of the wrong kind does fail.
        if (success == body.end() || !success->is_boolean() || !success->get<bool>() || data == body.end()
            || data->is_null()) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (!data->is_object())
            throw AppException(QStringLiteral("Unexpected update answer"));
        const UpdateInfo info = UpdateInfo::fromJson(*data);
        // Stored before the decisions below, so the version and notes can be shown even when
        // nothing is downloaded.
        setInfo(info);
        if (!info.hasUpdate || info.isStoreChannel) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (_isRejected(info)) {
            logLine(QStringLiteral("Skip rejected update package v") + QString::number(info.latestVersionCode));
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (!info.silentDownload || !info.downloadUrl || info.downloadUrl->isEmpty()) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        // Packages are never rejected where the app updates itself (Windows, Linux).
        if (const std::optional<QString> ready = _findExistingReadyFile(info)) {
            setInfo(info.copyWith(*ready));
            setStatus(UpdateStatus::readyToRestart);
            co_return;
        }
        auto download = _startSilentDownload(apiClient, info);
        co_await std::move(download);
    } catch (...) {
        if (!self)
            co_return;
        const QString text = ErrorText::of(std::current_exception());
        logLine(QStringLiteral("Check update error: ") + text);
        fail(text);
    }
}

QCoro::Task<void> UpdateService::_startSilentDownload(std::shared_ptr<ApiClient> apiClient, UpdateInfo info)
{
    if (!isValidSha256Hex(info.sha256)) {
        logLine(QStringLiteral("Missing or invalid SHA256 for silent update; aborting."));
        fail(pickUtf8("更新包缺少有效的完整性校验摘要，已拒绝下载",
                      "Update package is missing a valid SHA-256 digest."));
        co_return;
    }
    setStatus(UpdateStatus::downloading);
    setProgress(0.0);
    QPointer<UpdateService> self(this);
    QString tempPath;
    try {
        const QString folder = ensureUpdatesFolder();
        const QString finalPath =
            folder + QLatin1Char('/') + sanitizeInstallerFileName(info.fileName, info.latestVersionCode);
        // The download goes to a .tmp name and gets the final one only after the digest matched,
        // so a partial file never appears under the installer's name. The leftover of an
        // interrupted download is removed first.
        tempPath = finalPath + QStringLiteral(".tmp");
        QFile::remove(tempPath);
        if (!info.downloadUrl || info.downloadUrl->isEmpty())
            throw AppException(QStringLiteral("Download URL is empty"));
        const QString base = apiClient->baseUrl().isEmpty()
            ? (_options.websiteUrl.isEmpty() ? AppConfig::websiteUrl() : _options.websiteUrl)
            : apiClient->baseUrl();
        const QUrl url(resolveVerifiedDownloadUrl(*info.downloadUrl, base));
        auto download = ApiDownload::download(*apiClient, url, tempPath, [self](qint64 received, qint64 total) {
            // Without a known total there is no fraction to show. 50 of 200 bytes give 0.25, and
            // the clamp holds the value at 1.0 when more arrives than was announced. The callback
            // keeps the QPointer and not this, so a late call finds it null once the service is
            // gone.
            if (self && total > 0)
                self->setProgress(std::clamp(double(received) / double(total), 0.0, 1.0));
        });
        co_await std::move(download);
        if (!self)
            co_return;

        const QString expected = normalizedDigest(info.sha256);
        const QString actual = sha256OfFile(tempPath).value_or(QString());
        // A file that could not be read has an empty digest here and fails like a changed one.
        if (actual != expected) {
            logLine(QStringLiteral("SHA256 mismatch! Expected: ") + expected + QStringLiteral(", actual: ") + actual);
            QFile::remove(tempPath);
            fail(pickUtf8("更新包哈希完整性校验失败，已自动废弃重试",
                          "Update package checksum verification failed. Please retry."));
            co_return;
        }
        // QFile::rename does not overwrite, so an earlier installer of the same name has to go
        // first.
        if (QFileInfo::exists(finalPath) && !QFile::remove(finalPath))
            throw AppException(QStringLiteral("Cannot replace the earlier installer"));
        if (!QFile::rename(tempPath, finalPath))
            throw AppException(QStringLiteral("Cannot move the installer into place"));
        QFile::setPermissions(finalPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The path goes in before the status, because restartAndInstall needs localFilePath as
        // soon as readyToRestart is announced.
        setInfo(info.copyWith(finalPath));
        setStatus(UpdateStatus::readyToRestart);
        setProgress(1.0);
    } catch (...) {
        if (!self)
            co_return;
        const QString text = ErrorText::of(std::current_exception());
        logLine(QStringLiteral("Download failed: ") + text);
        fail(text);
    }
}

QCoro::Task<void> UpdateService::restartAndInstall()
{
    if (_status != UpdateStatus::readyToRestart || !_info || !_info->localFilePath)
        co_return;
    QPointer<UpdateService> self(this);
    try {
        // Copied, since _info may be replaced while the Linux branch waits.
        const QString path = *_info->localFilePath;
        if (!QFileInfo::exists(path)) {
            fail(integrityFailedText());
            co_return;
        }
        if (!isValidSha256Hex(_info->sha256)) {
            QFile::remove(path);
            fail(integrityFailedText());
            co_return;
        }
        // Checked again just before the hand-off: the file may have changed since the download.
        if (sha256OfFile(path) != normalizedDigest(_info->sha256)) {
            QFile::remove(path);
            fail(integrityFailedText());
            co_return;
        }
        setStatus(UpdateStatus::installing);
        if (PlatformUtils::isWindows()) {
            // Detached, so the installer keeps running after this process ends; success means only
            // that it started.
            if (!QProcess::startDetached(path, {}))
                throw AppException(pickUtf8("无法启动安装程序", "Could not start the installer."));
            PlatformUtils::exitApp();
            co_return;
        }
        if (PlatformUtils::isLinux()) {
            // No package is installed from inside the app on Linux: the desktop opens the file
            // with the user's package tool, and the app leaves only when that worked.
            auto run = ProgramRunner::run(QStringLiteral("xdg-open"), {path});
            const std::optional<int> exitCode = co_await std::move(run);
            if (!self)
                co_return;
            // An empty optional also differs from 0, so a run without an exit code counts as a
            // failure too.
            if (exitCode != 0) {
                fail(AppLocaleState::pick(QStringLiteral("无法打开下载的安装包，请手动安装：") + path,
                                          QStringLiteral("Could not open the downloaded installer. Please install it yourself: ")
                                              + path));
                co_return;
            }
            PlatformUtils::exitApp();
            co_return;
        }
        throw AppException(QStringLiteral("In-app updates are not available on this system"));
    } catch (...) {
        if (!self)
            co_return;
        const QString text = ErrorText::of(std::current_exception());
        logLine(QStringLiteral("Restart and install error: ") + text);
        fail(text);
    }
}
