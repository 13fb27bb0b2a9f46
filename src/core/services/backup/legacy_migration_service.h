#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AppStorage;
class LegacyStoreReader;
class LocalVaultRepository;
class SecurityService;
class SettingsRepository;

struct MigrationResult
{
    // None when the import ran or had nothing to do.
    std::optional<QString> error;
};

// Imports the entries and settings of a 1.x installation once, at start-up. Never blocks the
// start: every failure is caught.
class LegacyMigrationService
{
public:
    static constexpr const char* markerKey = "qd_totp_migrated_from_v1";

    static LegacyMigrationService& instance();
    LegacyMigrationService(AppStorage& storage, SecurityService& security, std::unique_ptr<LegacyStoreReader> reader);

    QCoro::Task<MigrationResult> migrateIfNeeded(SettingsRepository& settings, LocalVaultRepository& vault);
    // The records of a 1.x entries text; empty when blank, not an array, or on any failure.
    static QList<TotpRecord> parseLegacyEntriesJson(const QString& text);

private:
    AppStorage& _storage;
    SecurityService& _security;
    std::unique_ptr<LegacyStoreReader> _reader;
};
