#pragma once

#include "features/quickfill/quick_fill_list_model.h"

#include <QStyledItemDelegate>
#include <optional>

// Paints a palette row (title, user name, action pills, the highlight) and finds the pill
// under a click with the same geometry it paints with.
class QuickFillRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setDark(bool dark) { _dark = dark; }

    // The pills' boxes in a row's rectangle, right to left from the row's right edge, in the
    // pills' order.
    static QList<QRect> pillRects(const QRect& rowRect, const QuickFillRow& row, const QFont& font);
    static std::optional<QuickFillAction> pillAt(const QRect& rowRect, const QuickFillRow& row, const QFont& font,
                                                 const QPoint& point);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void pillClicked(int row, QuickFillAction action);
    void rowClicked(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool _dark = false;
};
