#include "widgets/placeholder_fit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

PlaceholderFit::PlaceholderFit(QLineEdit* edit, double floorPixels)
    : QObject(edit), _edit(edit), _usual(edit->font()), _floorPixels(floorPixels)
{
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &PlaceholderFit::refit);
}

PlaceholderFit* PlaceholderFit::install(QLineEdit* edit, double floorPixels)
{
    auto* fit = new PlaceholderFit(edit, floorPixels);
    fit->refit();
    return fit;
}

void PlaceholderFit::refit()
{
    QStyleOptionFrame option;
    option.initFrom(_edit);
    const QRect contents = _edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, _edit);
    // The line edit's own side margins and the buttons inside it (a clear button, an eye).
    double room = contents.width() - _edit->textMargins().left() - _edit->textMargins().right() - 4;
    for (const QWidget* side : _edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (side->isVisibleTo(_edit))
            room -= side->width() + 2;
    }
    // Point sizes, in steps of half a pixel.
    constexpr double pointsPerPixel = 72.0 / 96.0;
    QFont font = _usual;
    for (double size = _usual.pointSizeF(); size > _floorPixels * pointsPerPixel && _edit->text().isEmpty();
         size -= 0.5 * pointsPerPixel) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(_edit->placeholderText()) <= room)
            break;
    }
    if (_edit->font() != font)
        _edit->setFont(font);
}

bool PlaceholderFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && event->type() == QEvent::Resize)
        refit();
    return QObject::eventFilter(watched, event);
}
