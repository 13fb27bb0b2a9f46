/*
 * Brings entries and settings left by a 1.x store into the current vault, once. migrateIfNeeded
 * checks a stored marker, opens the old store through the reader, turns its entry text into
 * records with parseLegacyEntriesJson, and merges those the vault lacks. Theme, language, lock
 * timeout and biometric flag follow as best effort, after the entries. The marker is written last,
 * so an exception from the vault leaves it unset and the next call starts over; the duplicate
 * check keeps such a repeat from adding an entry twice.
 */
#include "core/services/backup/legacy_migration_service.h"

#include "core/repositories/local_vault_repository.h"
#include "core/repositories/settings_repository.h"
#include "core/services/storage/app_storage.h"
#include "core/services/backup/legacy_store_reader.h"
#include "core/services/app_lock/security_service.h"
#include "core/utils/json_input.h"

#include <QDateTime>
#include <QDebug>

#include <stdexcept>

namespace {
// Takes the first key whose value is present and not null. An empty string counts as present, so
// it hides the second key. A value that is not a string comes back as its JSON text: 123 gives
// "123".
std::optional<QString> textAt(const Json& object, const char* first, const char* second = nullptr)
{
    for (const char* key : {first, second}) {
        if (!key)
            continue;
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            continue;
        if (it->is_string())
            return JsonReader::toQString(*it);
        return QString::fromStdString(it->dump()); // the value's text form
    }
    return std::nullopt;
}

// Absent and null both mean none, which lets callers apply a default; a value of another kind,
// even "6" in quotes, throws.
std::optional<double> numberOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return it->get<double>();
}

// A missing time becomes the current time, while one of the wrong kind or out of range throws.
QDateTime timeOf(const Json& object, const char* key)
{
    const std::optional<double> ms = numberOf(object, key);
    if (!ms)
        return QDateTime::currentDateTime();
    // The 1.x times are milliseconds; anything beyond ±8.64e15 is not a date.
    if (*ms > 8.64e15 || *ms < -8.64e15)
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*ms));
}

// Half of the duplicate key: "jbsw y3dp" and "JBSWY3DP" compare equal. The stored secret itself is
// not changed.
QString secretKey(const TotpRecord& record)
{
    return record.secret().value_or(QString()).remove(QLatin1Char(' ')).toUpper();
}

QString nameKey(const TotpRecord& record)
{
    return record.name().trimmed().toLower();
}
} // namespace

LegacyMigrationService& LegacyMigrationService::instance()
{
    static LegacyMigrationService service(AppStorage::instance(), SecurityService::instance(), std::make_unique<LegacyStoreReader>());
    return service;
}

LegacyMigrationService::LegacyMigrationService(AppStorage& storage, SecurityService& security,
                                               std::unique_ptr<LegacyStoreReader> reader)
    : _storage(storage), _security(security), _reader(std::move(reader))
{
}

// The batch is all or nothing for wrongly typed numbers and times: one such entry throws, and the
// catch drops the records already read. Entries that are no object, or lack a name or secret, are
// merely skipped.
QList<TotpRecord> LegacyMigrationService::parseLegacyEntriesJson(const QString& text)
{
    QList<TotpRecord> records;
    if (text.trimmed().isEmpty())
        return records;
    try {
        const std::string utf8 = text.toStdString();
        if (JsonInput::isTooDeep(utf8))
            return records;
        const Json list = Json::parse(utf8);
        if (!list.is_array())
            return records;
        // One clock reading for the whole batch: ids stay one apart and never cross into the
        // next millisecond's range.
        const qint64 idBase = QDateTime::currentMSecsSinceEpoch() * 1000;
        for (const Json& entry : list) {
            if (!entry.is_object())
                continue;
            const QString name = textAt(entry, "username", "name").value_or(QString()).trimmed();
            const QString secret = textAt(entry, "secret").value_or(QString()).remove(QLatin1Char(' ')).trimmed();
            // Read before the name and secret check, so a bad number or time fails the batch even
            // in an entry that would be skipped.
            const std::optional<double> digits = numberOf(entry, "digits");
            const std::optional<double> period = numberOf(entry, "period");
            const QDateTime createdAt = timeOf(entry, "createdAt");
            const QDateTime updatedAt = timeOf(entry, "updatedAt");
            if (name.isEmpty() || secret.isEmpty())
                continue;
            TotpRecordFields fields;
            // The offset counts accepted records, so skipped entries leave no gap: a clock reading
            // of 1700000000000 gives 1700000000000000, then 1700000000000001.
            fields.id = idBase + records.size();
            fields.name = name;
            const QString issuer = textAt(entry, "serviceProvider", "issuer").value_or(QString()).trimmed();
            if (!issuer.isEmpty())
                fields.issuer = issuer;
            fields.secret = secret;
            // Only 8 is kept; 7, or no value, becomes 6.
            fields.digits = digits && *digits == 8 ? 8 : 6;
            // A period of 5 becomes 10, 300 becomes 120, and a missing one 30.
            fields.period = static_cast<int>(std::clamp(period ? JsonReader::truncate(*period) : qint64(30), qint64(10), qint64(120)));
            fields.algorithm = parseTotpAlgorithm(textAt(entry, "algorithm").value_or(QStringLiteral("SHA1")));
            const QString icon = textAt(entry, "icon", "iconKey").value_or(QString()).trimmed();
            if (!icon.isEmpty())
                fields.iconKey = icon;
            // Either key is enough, but only a JSON true counts; 1 or "true" leaves the entry
            // unarchived.
            fields.isArchived = entry.value("isArchived", Json()) == Json(true) || entry.value("is_archived", Json()) == Json(true);
            fields.createdAt = createdAt;
            fields.updatedAt = updatedAt;
            records.append(TotpRecord(std::move(fields)));
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("解析 1.x 遗留数据失败: ") + QString::fromUtf8(e.what());
        records.clear();
    }
    return records;
}

// The coroutine holds both repositories by reference across its suspensions, so they must outlive
// the returned task.
QCoro::Task<MigrationResult> LegacyMigrationService::migrateIfNeeded(SettingsRepository& settings, LocalVaultRepository& vault)
{
    try {
        // Once the import has completed it never runs again: the row store drains the record
        // cache at every load, so the cache cannot tell whether the 1.x entries came in.
        if (_storage.getBoolSync(QString::fromLatin1(markerKey)).value_or(false))
            co_return MigrationResult{};

        // With no old store to open there is nothing to import, so the marker is set at once and
        // later calls stop at the check above.
        if (!_reader || !_reader->open()) {
            _storage.setBoolSync(QString::fromLatin1(markerKey), true);
            co_return MigrationResult{};
        }

        std::optional<QString> entriesText = _reader->getString(QStringLiteral("@totp_entries"));
        // The second key is read only when the first is absent or empty; a text of "[]" is not
        // empty and stops the fallback.
        if (!entriesText || entriesText->isEmpty())
            entriesText = _reader->getString(QStringLiteral("totp_entries"));
        if (entriesText && !entriesText->isEmpty()) {
            const QList<TotpRecord> parsed = parseLegacyEntriesJson(*entriesText);
            if (!parsed.isEmpty()) {
                QList<TotpRecord> merged = co_await vault.readRecords();
                // Seeded with the vault's records and extended as entries are added, so it also
                // catches repeats within the old list. The vault's copy wins. The issuer plays no
                // part, and the same secret under another name is kept as a separate record.
                QSet<QString> seen;
                for (const TotpRecord& record : merged)
                    seen.insert(secretKey(record) + QLatin1Char('\n') + nameKey(record));
                int added = 0;
                for (const TotpRecord& record : parsed) {
                    const QString key = secretKey(record) + QLatin1Char('\n') + nameKey(record);
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                    merged.append(record);
                    ++added;
                }
                if (added > 0) {
                    // Receives the whole list, existing records first, not just the additions.
                    co_await vault.saveRecords(merged);
                    qInfo().noquote() << QStringLiteral("成功自动迁移 ") + QString::number(added)
                            + QStringLiteral(" 条 1.x TOTP 记录至本地离线保险库！");
                }
            }
        }

        // A failure here ends only this block: values saved before it stay, and the biometric step
        // and the marker still follow.
        try {
            const std::optional<QString> settingsText = _reader->getString(QStringLiteral("@totp_settings"));
            if (settingsText && !settingsText->isEmpty()) {
                const Json object = Json::parse(settingsText->toStdString());
                if (object.is_object()) {
                    const auto theme = object.find("theme");
                    if (theme != object.end() && theme->is_string()) {
                        const QString mode = JsonReader::toQString(*theme);
                        // Any other mode leaves the current theme as it is.
                        if (mode == QLatin1String("light") || mode == QLatin1String("dark") || mode == QLatin1String("system"))
                            co_await settings.saveThemeMode(mode);
                    }
                    const std::optional<QString> language = textAt(object, "language");
                    if (language && !language->isEmpty()) {
                        // Matches by prefix, so "zh-CN" is saved as "zh" and "en-US" as "en";
                        // other languages change nothing.
                        if (language->startsWith(QLatin1String("zh")))
                            co_await settings.saveLocale(QStringLiteral("zh"));
                        else if (language->startsWith(QLatin1String("en")))
                            co_await settings.saveLocale(QStringLiteral("en"));
                    }
                    const auto timeout = object.find("autoLockTimeout");
                    if (timeout != object.end() && timeout->is_number())
                        co_await _security.setAutoLockTimeoutSeconds(static_cast<int>(JsonReader::truncate(timeout->get<double>())));
                }
            }
        } catch (const std::exception&) {
            // settings are best effort
        }

        try {
            const std::optional<QString> authText = _reader->getString(QStringLiteral("@totp_auth_state"));
            if (authText && !authText->isEmpty()) {
                const Json object = Json::parse(authText->toStdString());
                // Can only switch biometrics on; a false or missing flag leaves the present
                // setting.
                if (object.is_object() && object.value("isBiometricEnabled", Json()) == Json(true))
                    co_await _security.setBiometricEnabled(true);
            }
        } catch (const std::exception&) {
        }

        _storage.setBoolSync(QString::fromLatin1(markerKey), true);
        co_return MigrationResult{};
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("执行 1.x 遗留数据迁移异常 (非阻断): ") + text + QStringLiteral("\n");
        // The error goes back to the caller as text in the result instead of being thrown on.
        co_return MigrationResult{text};
    }
}
