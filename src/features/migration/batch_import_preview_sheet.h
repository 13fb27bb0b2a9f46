#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"
#include "core/utils/import/import_parse_result.h"
#include "features/migration/batch_import_config.h"
#include "features/migration/batch_import_selection.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class AppButton;
class BatchImportListModel;
class ChoiceChip;
class OptionTile;
class QLabel;
class QListView;

// The look at parsed records before anything touches the vault: every record with its kind,
// folder and a mark when the vault already holds it, check boxes, a category filter, and the
// choice between merging and replacing. Returns the choice; imports nothing itself. The
// header also lists what the importer left out and, for a multi-code export, which code this is.
class BatchImportPreviewSheet : public QWidget
{
    Q_OBJECT
public:
    // A list longer than `preparedAtOnce` is prepared on the import worker first (the sheet
    // opens when that is done); a shorter one at once.
    static QCoro::Task<std::optional<BatchImportConfig>> show(QWidget* context, QList<TotpRecord> existingRecords,
                                                              QList<TotpRecord> records, QString sourceName,
                                                              ImportNotes notes = {},
                                                              std::optional<ImportBatchPosition> batch = std::nullopt);

    // What the sheet reads of every record, made once before it opens: the selection with each
    // record's category, and the duplicate marks against the vault. No widget is touched, so
    // a long list is made off the UI thread.
    struct Rows
    {
        BatchImportSelection selection;
        QList<bool> duplicates;
    };
    static Rows prepare(const QList<TotpRecord>& existingRecords, QList<TotpRecord> records);
    // Well under a frame's work on the UI thread.
    static constexpr qsizetype preparedAtOnce = 2000;

    BatchImportPreviewSheet(const QList<TotpRecord>& existingRecords, QList<TotpRecord> records, QString sourceName,
                            ImportNotes notes, std::optional<ImportBatchPosition> batch, bool landscape,
                            QWidget* parent = nullptr);
    BatchImportPreviewSheet(Rows rows, QString sourceName, ImportNotes notes, std::optional<ImportBatchPosition> batch,
                            bool landscape, QWidget* parent = nullptr);
    ~BatchImportPreviewSheet() override;

    const BatchImportSelection& selection() const { return _selection; }
    bool isDuplicate(qsizetype record) const { return _duplicates[record]; }
    QListView* listView() const { return _list; }
    void retranslate();

    // One line per importer note, at most `limit`, then how many more there are.
    static QString notesText(const ImportNotes& notes, int limit = 5);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFilter(ImportCategoryFilter filter);
    void toggleRow(const QModelIndex& index);
    void refreshCounts();

    BatchImportSelection _selection;
    QList<bool> _duplicates;
    QString _sourceName;
    ImportNotes _notes;
    std::optional<ImportBatchPosition> _batch;
    BatchImportListModel* _model = nullptr;
    QListView* _list = nullptr;
    QList<ChoiceChip*> _chips;
    AppButton* _selectAll = nullptr;
    QLabel* _selectedCount = nullptr;
    OptionTile* _mergeTile = nullptr;
    OptionTile* _overwriteTile = nullptr;
    AppButton* _confirm = nullptr;
};
