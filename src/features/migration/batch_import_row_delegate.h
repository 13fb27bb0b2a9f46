#pragma once

#include <QStyledItemDelegate>

class BatchImportSelection;

// Paints one preview row: check box, brand tile, title with the kind, folder and duplicate
// badges, and a line with the subtitle and the code's settings or the credential kind.
class BatchImportRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 76; // 68 for the card, 8 between cards

    BatchImportRowDelegate(const BatchImportSelection* selection, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The kind badge and the second line of a record, in the current language.
    static QString kindBadge(const QWidget* context, qsizetype record, const BatchImportSelection& selection);
    static QString secondLine(const QWidget* context, qsizetype record, const BatchImportSelection& selection);

private:
    const BatchImportSelection* _selection;
};
