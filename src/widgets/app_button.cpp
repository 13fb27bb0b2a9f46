/*
 * Measures and paints a push button whose label shrinks when space is short. Setters store state
 * and request a new layout or repaint; paintEvent draws the variant's frame, then the focus ring,
 * then icon and label. label() undoes the "&" escaping of the button's text, and both measuring
 * and painting use its result. sizeHint, labelArea and placement share the same room and icon
 * space, so at its hinted width a button has space for the label at full size. Setting a variant
 * also resets the padding, so custom padding has to come afterwards.
 */
#include "widgets/app_button.h"

#include "widgets/focus_ring.h"
#include "widgets/app_colors.h"
#include "widgets/dashed_border_painter.h"
#include "widgets/painted_text_probe.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The smallest size a label shrinks to before it would no longer be read comfortably.
constexpr double minimumPointSize = 7;
constexpr int iconGap = 6;
constexpr double disabledOpacity = 0.45;
// A label keeps at least this far from the sides and from the top and bottom, clear of the
// focus ring drawn inside the edge (a link's ring would cross its first and last letters).
constexpr int ringRoomSide = 7;
constexpr int ringRoomTop = 4;

// An icon-only button keeps its padding as given. With a label the ring room is the lower limit: a
// link's padding of 4 and 2 becomes 7 and 4.
int appButtonRoom(int padding, int ringRoom, const QString& label)
{
    return label.isEmpty() ? padding : qMax(padding, ringRoom);
}

QFont shrunk(QFont font, double pointSize)
{
    font.setPointSizeF(pointSize);
    return font;
}
} // namespace

AppButton::AppButton(Variant variant, QWidget* parent) : QPushButton(parent), _variant(variant)
{
    FocusRing::markOwnFocus(this);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Narrower than its size hint when space is short: the label shrinks instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyVariantDefaults();
}

AppButton::AppButton(Variant variant, const QString& label, QWidget* parent) : AppButton(variant, parent)
{
    setLabel(label);
}

void AppButton::setVariant(Variant variant)
{
    // Setting the same variant again changes nothing, so padding from setPadding survives; a real
    // change overwrites it through applyVariantDefaults.
    if (_variant == variant)
        return;
    _variant = variant;
    applyVariantDefaults();
    updateGeometry();
    update();
}

void AppButton::applyVariantDefaults()
{
    switch (_variant) {
    case Variant::Primary:
    case Variant::Outlined:
    case Variant::Danger:
    case Variant::Success:
    case Variant::Warning:
    case Variant::Info:
    case Variant::Dashed:
        _paddingH = 16;
        _paddingV = 10;
        break;
    case Variant::Text:
        _paddingH = 12;
        _paddingV = 8;
        break;
    case Variant::Link:
        _paddingH = 4;
        _paddingV = 2;
        break;
    }
}

QString AppButton::escapeMnemonic(QString label)
{
    // QPushButton reads a single "&" in its text as a shortcut mark, so "Save & Go" is stored as
    // "Save && Go".
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void AppButton::setLabel(const QString& label)
{
    setText(escapeMnemonic(label));
    // Takes the unescaped label, so that assistive tools do not get a doubled "&".
    setAccessibleName(label);
    updateGeometry();
}

QString AppButton::label() const
{
    // "&&" is a literal "&"; a single "&" only marks a shortcut and is not drawn.
    const QString source = text();
    QString shown;
    shown.reserve(source.size());
    // "A && B" gives "A & B" and "&Save" gives "Save". The extra step of i skips the second "&" of
    // a pair, which would otherwise be looked at as a mark of its own; a lone "&" at the end is
    // dropped.
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source.at(i) == QLatin1Char('&')) {
            if (i + 1 < source.size() && source.at(i + 1) == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += source.at(i);
    }
    return shown;
}

void AppButton::setAppIcon(std::optional<AppIcon> icon, IconPosition position)
{
    _icon = icon;
    _iconPosition = position;
    updateGeometry();
    update();
}

void AppButton::setIconPixels(int size)
{
    _iconPixels = qMax(0, size);
    updateGeometry();
    update();
}

void AppButton::setIconCovered(bool covered)
{
    // A repaint is enough: iconSpace does not look at this flag, so the label stays where it is.
    _iconCovered = covered;
    update();
}

bool AppButton::isFilled(Variant variant)
{
    switch (variant) {
    case Variant::Primary:
    case Variant::Danger:
    case Variant::Success:
    case Variant::Warning:
    case Variant::Info:
        return true;
    case Variant::Outlined:
    case Variant::Text:
    case Variant::Link:
    case Variant::Dashed:
        break;
    }
    return false;
}

void AppButton::setOutlineColor(std::optional<AppColorRole> role)
{
    _outlineColor = role;
    update();
}

void AppButton::setCornerRadius(double radius)
{
    _radius = radius;
    update();
}

void AppButton::setPadding(int horizontal, int vertical)
{
    _paddingH = qMax(0, horizontal);
    _paddingV = qMax(0, vertical);
    updateGeometry();
    update();
}

int AppButton::iconSpace() const
{
    // A 16 px icon takes 22 beside a label and 16 alone; the gap exists only between two things.
    return _icon ? _iconPixels + (label().isEmpty() ? 0 : iconGap) : 0;
}

QRect AppButton::labelArea() const
{
    // Uses the same room as sizeHint. If the two differed, a button at its hinted width could
    // shrink its label for no reason.
    const int side = appButtonRoom(_paddingH, ringRoomSide, label());
    const int top = appButtonRoom(_paddingV, ringRoomTop, label());
    return rect().adjusted(side, top, -side, -top);
}

QFont AppButton::fittedFont() const
{
    const QString shown = label();
    const int available = qMax(0, labelArea().width() - iconSpace());
    QFont font = this->font();
    double size = font.pointSizeF();
    // Goes down in half points until the label fits, so 15 tries 14.5, then 14. qMax makes the
    // last step land on 7 exactly (7.3 goes to 7, not 6.8), and the loop ends there whether or not
    // the label fits.
    while (size > minimumPointSize && QFontMetrics(font).horizontalAdvance(shown) > available) {
        size = qMax(minimumPointSize, size - 0.5);
        font = shrunk(font, size);
    }
    return font;
}

QColor AppButton::foreground() const
{
    if (isFilled(_variant))
        return AppColors::of(this, AppColorRole::OnAccent);
    if (_variant == Variant::Link || _variant == Variant::Dashed)
        return AppColors::of(this, AppColorRole::Accent);
    // The Active group is named on purpose: a disabled button would otherwise take the palette's
    // disabled colour and then be dimmed again by the painter's opacity.
    return palette().color(QPalette::Active, QPalette::WindowText);
}

// A 100 px label with a 16 px icon and padding of 16 gives 100 + 22 + 32 = 154 wide. The height
// takes the taller of text line and icon, so adding a small icon does not make the button grow.
QSize AppButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width =
        metrics.horizontalAdvance(label()) + iconSpace() + 2 * appButtonRoom(_paddingH, ringRoomSide, label());
    const int height =
        qMax(metrics.height(), _icon ? _iconPixels : 0) + 2 * appButtonRoom(_paddingV, ringRoomTop, label());
    return QSize(width, height);
}

QSize AppButton::minimumSizeHint() const
{
    // Narrower than the label at full size: the label shrinks to fit.
    const QFontMetrics metrics(shrunk(font(), qMin(font().pointSizeF(), minimumPointSize)));
    // The height comes from the full-size font, so a button squeezed in width keeps its height
    // while its label shrinks.
    return QSize(metrics.horizontalAdvance(label()) + iconSpace() + 2 * appButtonRoom(_paddingH, ringRoomSide, label()),
                 sizeHint().height());
}

void AppButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LanguageChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
        updateGeometry();
        update();
        break;
    default:
        break;
    }
}

void AppButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // A checked button looks the same as one held down.
    const bool down = isDown() || isChecked();
    // The half pixel inset puts the 1 px outline on whole pixels and keeps it from being cut off
    // at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, _radius, _radius);

    switch (_variant) {
    case Variant::Primary:
        painter.fillPath(shape, AppColors::of(this, down ? AppColorRole::AccentPressed : AppColorRole::Accent));
        break;
    case Variant::Danger:
    case Variant::Success:
    case Variant::Warning:
    case Variant::Info: {
        const AppColorRole role = _variant == Variant::Danger ? AppColorRole::Error
            : _variant == Variant::Success                    ? AppColorRole::Success
            : _variant == Variant::Warning                    ? AppColorRole::Warning
                                                              : AppColorRole::Info;
        const QColor fill = AppColors::of(this, role);
        painter.fillPath(shape, down ? fill.darker(112) : fill);
        break;
    }
    case Variant::Outlined:
        // The pressed fill goes first so that the outline stays on top of it.
        if (down)
            painter.fillPath(shape, AppColors::of(this, AppColorRole::PressedOverlay));
        painter.setPen(QPen(AppColors::of(this, _outlineColor.value_or(AppColorRole::Outline)), 1));
        painter.drawPath(shape);
        break;
    case Variant::Text:
        if (down)
            painter.fillPath(shape, AppColors::of(this, AppColorRole::PressedOverlay));
        break;
    case Variant::Link:
        break;
    case Variant::Dashed: {
        painter.fillPath(shape, AppColors::of(this, AppColorRole::AccentSoft));
        if (down)
            painter.fillPath(shape, AppColors::of(this, AppColorRole::PressedOverlay));
        DashedBorderPainter border;
        border.color = AppColors::of(this, AppColorRole::Accent);
        border.color.setAlphaF(AppColors::isDark(palette()) ? 0.45 : 0.6);
        border.radius = _radius;
        border.paint(painter, QRectF(rect()));
        break;
    }
    }
    // A ring only when the focus came from the keyboard, as native buttons do: in the label's
    // colour inside a filled button, in the accent around the others.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(
            QPen(AppColors::of(this, isFilled(_variant) ? AppColorRole::OnAccent : AppColorRole::Accent), 2.5));
        painter.setBrush(Qt::NoBrush);
        // The ring's centre line lies 2.5 px inside the edge and its pen is 2.5 wide, so it covers
        // 1.25 to 3.75 px, within the 4 px kept free above a label. Taking 2 off the radius keeps
        // its corners parallel to the frame's; qMax stops a small radius from going negative.
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), qMax(0.0, _radius - 2), qMax(0.0, _radius - 2));
    }

    const QString shown = label();
    const QFont font = fittedFont();
    const QColor color = foreground();
    // Must be measured with the fitted font, not the button's own, or the text box would not match
    // the text drawn in it.
    const Placement placed = placement(QFontMetrics(font));
    const QRect area = labelArea();
    if (_icon && !_iconCovered)
        AppIcons::paint(painter, *_icon, placed.icon, color);
    if (!shown.isEmpty()) {
        painter.setFont(font);
        painter.setPen(color);
        // Drawn without Qt::TextShowMnemonic, so an "&" in the unescaped label appears as a plain
        // character.
        painter.drawText(placed.text, Qt::AlignCenter | Qt::TextSingleLine, shown);
        // The box the label may use: the width left beside the icon, the full height.
        PaintedTextProbe::report(this, shown,
                                 QRectF(area.left(), rect().top(), qMax(0, area.width() - iconSpace()), rect().height()),
                                 font);
    }
}

AppButton::Placement AppButton::placement(const QFontMetrics& metrics) const
{
    const QString shown = label();
    const QRect area = labelArea();
    // Capped at the width beside the icon, so that the text box does not run past the label area
    // when even the smallest font is too wide.
    const int textWidth = shown.isEmpty() ? 0 : qMin(metrics.horizontalAdvance(shown), area.width() - iconSpace());
    const int total = textWidth + iconSpace();
    // Icon, gap and text are centred as one group. In a button 200 wide with padding 16, a 100 px
    // label and a 16 px icon total 122, so x is 16 + (168 - 122) / 2 = 39. A leading icon sits at
    // 39 with the text at 61; a trailing one puts the text at 39 and the icon at 145. Content
    // wider than the area starts at its left edge.
    int x = area.left() + qMax(0, (area.width() - total) / 2);
    Placement placed;
    if (_icon && _iconPosition == IconPosition::Leading) {
        // QRect::center() yields a whole pixel, so the added 0.5 aims at the middle of that pixel.
        placed.icon = QRectF(x, area.center().y() - _iconPixels / 2.0 + 0.5, _iconPixels, _iconPixels);
        x += _iconPixels + (shown.isEmpty() ? 0 : iconGap);
    }
    // Spans the full button height, not just the label area, so the text has the whole height to
    // be centred in.
    placed.text = QRect(x, rect().top(), textWidth, rect().height());
    if (_icon && _iconPosition == IconPosition::Trailing)
        placed.icon = QRectF(x + textWidth + (shown.isEmpty() ? 0 : iconGap),
                             area.center().y() - _iconPixels / 2.0 + 0.5, _iconPixels, _iconPixels);
    return placed;
}

QRectF AppButton::iconRect() const
{
    // Takes the same path as paintEvent, so a widget laid over this rectangle covers the painted
    // icon even when the label has shrunk.
    return placement(QFontMetrics(fittedFont())).icon;
}
