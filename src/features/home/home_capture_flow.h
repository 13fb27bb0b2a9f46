#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/clipboard_import_reader.h"
#include "core/utils/import/import_parse_result.h"
#include "features/device/device_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class HomeOperations;
class RecordActions;
class QWidget;

// How records enter the home: the quick actions, the editor (new or changed, then saved),
// the scanner (a passkey sign-in code, a Google Authenticator export, an authenticator link
// or bare secret), the clipboard and the migration sheet for other apps' exports; after an
// addition, the review nudge. A child of the home screen, over which its pages open.
class HomeCaptureFlow : public QObject
{
    Q_OBJECT
public:
    // `redraw` redraws the home (after an unlock or an import). The editor, the password
    // generator and the review nudge take what they use of `devices`.
    HomeCaptureFlow(QWidget* screen, HomeOperations* operations, RecordActions* records, const DeviceServices& devices,
                    std::function<void()> redraw);

    // The quick-action sheet, then what was chosen in it.
    QCoro::Task<void> showQuickActions();
    QCoro::Task<void> createRecord();
    QCoro::Task<void> editRecord(TotpRecord record);
    // The save with its toast, then the review nudge.
    QCoro::Task<void> persistRecord(TotpRecord record);
    // The review nudge after records were added (a save, an import): the prompt when it is
    // due for the number of active records. At most one prompt at a time.
    QCoro::Task<void> _maybeShowHighlightReview();
    // Other apps' exports: the migration sheet (an unlock first when the vault is locked).
    QCoro::Task<void> _showMigrationSheet();
    // Camera permission, one scanned code, and what it holds: a passkey sign-in code, a
    // Google Authenticator export or an authenticator link / bare secret for the editor.
    QCoro::Task<void> _openScanner();
    QCoro::Task<void> _handleFidoPasskeyQr(QString text);
    // The clipboard's text taken as one authenticator link, an export of another app or a bare
    // secret, whichever reads first; only the final "nothing found" is ever shown. The reading
    // dialog shows first; the text is then fetched from the clipboard without holding the
    // window and read on the import worker, and Cancel drops what either gives.
    QCoro::Task<void> _importFromClipboard();

signals:
    // Signed out over sealed records: only their account can open them, so an addition asks
    // for its sign-in instead.
    void signInRequested();

private:
    // True when the vault is open; else the unlock prompt (signed out over sealed records,
    // the sign-in) runs instead of what was asked.
    QCoro::Task<bool> passVaultLock();
    // The editor (after an unlock when the vault is locked), then the save.
    QCoro::Task<void> editAndPersist(std::optional<TotpRecord> initial);
    // Every folder name of the records in memory, archived ones too, sorted.
    QStringList existingFolders() const;
    // A scanned text that is no passkey code, with the scan's failure rule.
    QCoro::Task<void> takeScannedText(QString text);
    // Preview, import and toast of a Google Authenticator export, then the review nudge.
    // Failures of the import pass to the caller.
    QCoro::Task<void> importGoogleMigration(ImportParseResult parsed);
    // The clipboard's export through its preview; a failure of the import shows as an error.
    QCoro::Task<void> takeClipboardBatch(ClipboardImportReading found);

    QWidget* _screen;
    QPointer<HomeOperations> _operations;
    DeviceServices _devices;
    RecordActions* _records;
    std::function<void()> _redraw;
    bool _reviewPromptOpen = false;
};
