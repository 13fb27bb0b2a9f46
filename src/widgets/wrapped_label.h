#pragma once

#include <QLabel>
#include <QMargins>
#include <array>
#include <optional>
#include <utility>

// A word-wrapped label that lays its text out once. Box layouts ask a wrapped label for its
// size hints and its height at a few widths again and again while a page is built and laid
// out (each nested row, each pass, each time something above changes), and QLabel shapes the
// whole text for every answer, five times for its size hints. The answers are kept until the
// text, the font or anything else they depend on changes, so it sizes exactly as a QLabel
// would. When to use: a wrapped line of a row or card that a page builds many of (a tile's
// subtitle, a card's caption).
class WrappedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // Everything QLabel's sizes are computed from.
    struct Inputs
    {
        QString text;
        QFont font;
        int dpi = 0;
        QMargins contentsMargins;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = false;
        QSize minimumSize;
        int maximumWidth = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Inputs&) const = default;
    };
    // Drops the answers kept when an input changed since they were taken.
    void checkInputs() const;

    static constexpr int keptHeights = 6;
    mutable Inputs _measured;
    // QLabel's size hint and minimum size hint.
    mutable std::optional<std::pair<QSize, QSize>> _hints;
    // Widths and their heights, the oldest replaced first.
    mutable std::array<std::pair<int, int>, keptHeights> _heights{};
    mutable int _heightCount = 0;
    mutable int _nextHeight = 0;
};
