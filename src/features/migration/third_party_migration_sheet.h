#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"
#include "core/utils/import/import_parse_result.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class MigrationOperations;

// The sheet's choice, in the order of its tiles.
enum class ThirdPartyMigrationAction { importFile, googleAuthQr, migrationGuide };

// The door for accounts from other apps: a file of any supported format, a Google
// Authenticator export code, or the migration guide. Each flow goes through the batch
// preview and answers how many records it added (0 when nothing was imported); it ends
// silently with 0 when the screen that started it is gone after a wait.
class ThirdPartyMigrationSheet : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<int> show(QWidget* context, MigrationOperations* operations);
    static QCoro::Task<int> importWithAutoDetector(QWidget* context, MigrationOperations* operations);
    static QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context, MigrationOperations* operations);
    // Preview, import and toast for the records of a Google Authenticator export. Failures of
    // the import pass to the caller.
    static QCoro::Task<int> importGoogleMigration(QWidget* context, MigrationOperations* operations,
                                                  ImportParseResult parsed);
    // Preview, import and toast for records another flow detected. Failures of the import
    // pass to the caller.
    static QCoro::Task<int> processDetectedImport(QWidget* context, MigrationOperations* operations,
                                                  QList<TotpRecord> records, QString sourceName,
                                                  ImportNotes notes = {},
                                                  std::optional<ImportBatchPosition> batch = std::nullopt);

    explicit ThirdPartyMigrationSheet(bool landscape, QWidget* parent = nullptr);
    void retranslate();
};
