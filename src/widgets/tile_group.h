#pragma once

#include <QFrame>

class QVBoxLayout;

// The rounded, bordered card of a grouped list: its entries one under the other, with a thin
// divider between each two that are shown, indented past their leading icons. Entries that
// are hidden take no room and no divider. When to use: one section of a settings-like list.
class TileGroup : public QFrame
{
    Q_OBJECT
public:
    // `dividerIndent`: where the dividers start, from the left edge.
    explicit TileGroup(int dividerIndent = 66, QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    QVBoxLayout* column() const { return _column; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* _column;
    int _indent;
};
