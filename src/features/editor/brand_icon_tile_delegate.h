#pragma once

#include <QStyledItemDelegate>

// Paints one tile of the icon picker: the brand glyph on its rounded square and the name
// under it; the tile of the current icon key is highlighted in the accent colour.
class BrandIconTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit BrandIconTileDelegate(QObject* parent = nullptr);

    void setCurrentKey(const QString& key) { _currentKey = key; }
    void setDark(bool dark) { _dark = dark; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString _currentKey;
    bool _dark = false;
};
