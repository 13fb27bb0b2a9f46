#include "widgets/placeholder_fit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// From the field's edge to the hint: the focus ring (three pixels in) and as much again.
constexpr int ringClearance = 7;
} // namespace

PlaceholderFit::PlaceholderFit(QLineEdit* edit, double floorPixels)
    : QObject(edit), _edit(edit), _usual(edit->font()), _floorPixels(floorPixels), _twoLines(new QLabel(edit))
{
    _twoLines->setObjectName(edit->objectName() + QStringLiteral("_hint"));
    _twoLines->setTextFormat(Qt::PlainText);
    _twoLines->setWordWrap(true);
    _twoLines->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _twoLines->setAttribute(Qt::WA_TransparentForMouseEvents);
    // In the colour the field draws its one-line hint in, from the field's palette as it
    // changes (a label inside a field would take the field's text colour).
    _twoLines->setForegroundRole(QPalette::PlaceholderText);
    _twoLines->hide();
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
    // A hint set since the last fit replaces the one kept.
    if (!_edit->placeholderText().isEmpty())
        _hint = _edit->placeholderText();
    QStyleOptionFrame option;
    option.initFrom(_edit);
    const QRect contents = _edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, _edit);
    // The line edit's own side margins and the buttons inside it (a clear button, an eye).
    double room = contents.width() - _edit->textMargins().left() - _edit->textMargins().right() - 4;
    for (const QWidget* side : _edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (side != _twoLines && side->isVisibleTo(_edit))
            room -= side->width() + 2;
    }
    // Point sizes, in steps of half a pixel.
    constexpr double pointsPerPixel = 72.0 / 96.0;
    const bool empty = _edit->text().isEmpty();
    QFont font = _usual;
    bool fits = !empty;
    for (double size = _usual.pointSizeF(); empty && size >= _floorPixels * pointsPerPixel; size -= 0.5 * pointsPerPixel) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(_hint) <= room) {
            fits = true;
            break;
        }
    }
    if (_edit->font() != font)
        _edit->setFont(font);
    // Still too long at the floor: the hint on two lines in the field's place.
    const bool twoLines = empty && !fits && !_hint.isEmpty();
    _edit->setPlaceholderText(twoLines ? QString() : _hint);
    if (twoLines) {
        _twoLines->setFont(font);
        _twoLines->setText(_hint);
        // Where the field's text starts, clear of the field's edge; the field grows to hold both
        // lines clear of the focus ring on its edge.
        const int left = qMax(ringClearance, contents.left() + _edit->textMargins().left() + 4);
        const int width = qMax(0, qMin(int(room) - 4, _edit->width() - left - ringClearance));
        const int textHeight = _twoLines->heightForWidth(width);
        if (!_heldMinimumHeight)
            _heldMinimumHeight = _edit->minimumHeight();
        const int needed = textHeight + 2 * ringClearance;
        if (_edit->minimumHeight() < needed)
            _edit->setMinimumHeight(qMin(needed, _edit->maximumHeight()));
        _twoLines->setGeometry(left, (_edit->height() - textHeight) / 2, width, textHeight);
    } else if (_heldMinimumHeight) {
        _edit->setMinimumHeight(*_heldMinimumHeight);
        _heldMinimumHeight.reset();
    }
    _twoLines->setVisible(twoLines);
}

bool PlaceholderFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && event->type() == QEvent::Resize)
        refit();
    return QObject::eventFilter(watched, event);
}
