/*
 * Caches QLabel's answers for a label with text. Each such query runs checkInputs(), which
 * compares the current inputs with those of the last measurement and empties both caches on a
 * difference; after that a kept answer is returned or QLabel is asked once. Empty text goes
 * straight to QLabel.
 */
#include "widgets/wrapped_label.h"

#include <algorithm>

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

void WrappedLabel::checkInputs() const
{
    Inputs now{.text = text(),
               .font = font(),
               .dpi = logicalDpiY(),
               .contentsMargins = contentsMargins(),
               .margin = margin(),
               .indent = indent(),
               .frameWidth = frameWidth(),
               .alignment = alignment(),
               .format = textFormat(),
               .wordWrap = wordWrap(),
               .minimumSize = minimumSize(),
               .maximumWidth = maximumWidth(),
               .direction = layoutDirection()};
    if (now == _measured)
        return;
    _measured = std::move(now);
    _hints.reset();
    _heightCount = 0;
    _nextHeight = 0;
}

QSize WrappedLabel::sizeHint() const
{
    // A label showing a picture or nothing has no text to lay out.
    if (text().isEmpty())
        return QLabel::sizeHint();
    // QLabel's hints follow the style's font, which polishing sets.
    ensurePolished();
    checkInputs();
    if (!_hints)
        _hints = std::pair(QLabel::sizeHint(), QLabel::minimumSizeHint());
    return _hints->first;
}

QSize WrappedLabel::minimumSizeHint() const
{
    if (text().isEmpty())
        return QLabel::minimumSizeHint();
    // Called for its side effect: it fills _hints, so the dereference below has a value.
    sizeHint();
    return _hints->second;
}

int WrappedLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return QLabel::heightForWidth(width);
    checkInputs();
    for (int i = 0; i < _heightCount; ++i) {
        if (_heights.at(i).first == width)
            return _heights.at(i).second;
    }
    const int height = QLabel::heightForWidth(width);
    _heights.at(_nextHeight) = {width, height};
    // The slots form a ring: after six widths the index goes from 5 back to 0 and the seventh
    // width replaces the first, while the count stays at 6.
    _nextHeight = (_nextHeight + 1) % keptHeights;
    _heightCount = std::min(_heightCount + 1, keptHeights);
    return height;
}
