/*
 * Settles on one identifier by trying sources in a fixed order: the machine id file, the stored
 * device_id file, then a fresh UUID saved for later starts. An empty string from the read helpers
 * means "try the next source", while an empty optional from read() means failure.
 */
#include "device_identifier.h"

#include "config/app_config.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace {
QString firstWord(const QByteArray& content)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Skipping empty parts makes leading whitespace harmless: "\nabc\n" gives "abc", and a blank
    // file gives an empty string.
    const QStringList words = QString::fromUtf8(content).split(whitespace, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

QString readFirstWord(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return firstWord(file.read(4096));
}
} // namespace

DeviceIdentifier::Sources DeviceIdentifier::defaultSources()
{
    Sources sources;
    sources.machineIdFile = QStringLiteral("/etc/machine-id");
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty())
        sources.dataFolder = base + QStringLiteral("/quendrel-totp");
    return sources;
}

std::optional<QString> DeviceIdentifier::read(const Sources& sources)
{
    const QString machineId = readFirstWord(sources.machineIdFile);
    // systemd writes "uninitialized" until first boot completes.
    if (!machineId.isEmpty() && machineId != QLatin1String("uninitialized"))
        return machineId;

    // With nowhere to save an identifier, a configured fallback is returned instead of a failure.
    if (sources.dataFolder.isEmpty())
        return QString::fromLatin1(AppConfig::deviceIdFallbackNoDataFolder);

    if (!QDir().mkpath(sources.dataFolder)) {
        qWarning() << "[DeviceId] Cannot create" << sources.dataFolder;
        return std::nullopt;
    }
    QFile::setPermissions(sources.dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = sources.dataFolder + QStringLiteral("/device_id");
    const QString stored = readFirstWord(path);
    if (!stored.isEmpty())
        return stored;

    const QUuid uuid = QUuid::createUuid();
    const QString id = uuid.isNull() ? QString::fromLatin1(AppConfig::deviceIdFallbackNoGuid)
                                     : uuid.toString(QUuid::WithoutBraces).toLower();
    // QSaveFile writes a temporary file and renames it on commit, so an interrupted write cannot
    // leave a truncated id that later reads would accept.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[DeviceId] Cannot write" << path;
        return std::nullopt;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(id.toLatin1());
    // commit() also fails if the earlier write() failed, so this one check covers both.
    if (!file.commit()) {
        qWarning() << "[DeviceId] Cannot write" << path;
        return std::nullopt;
    }
    return id;
}
