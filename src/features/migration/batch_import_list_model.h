#pragma once

#include <QAbstractListModel>
#include <QList>

class BatchImportSelection;

// The preview's rows under the current filter, one row per record; the view paints them
// (only the rows on screen are ever asked for).
class BatchImportListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RecordIndexRole = Qt::UserRole + 1, DuplicateRole };

    BatchImportListModel(const BatchImportSelection* selection, const QList<bool>* duplicates, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The record position of a row.
    qsizetype recordAt(int row) const { return _all ? row : _rows[row]; }
    // Re-reads the rows after the filter changed.
    void refreshRows();
    // Repaints every row after selection flags changed.
    void refreshFlags();

private:
    const BatchImportSelection* _selection;
    const QList<bool>* _duplicates;
    // Every record, in order: no list of positions is made for the first filter.
    bool _all = true;
    QList<qsizetype> _rows;
};
