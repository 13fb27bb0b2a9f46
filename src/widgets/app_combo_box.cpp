/*
 * Paints the closed combo box entirely by itself and leaves the items, the popup list and the
 * input handling to QComboBox. Painting goes from the box to the arrow, the icon and the text,
 * each step narrowing the room left for the next. Fonts are set in refreshLook alone, which runs
 * at construction and again when the palette or the language changes.
 */
#include "widgets/app_combo_box.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/painted_text_probe.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

namespace {
constexpr double comboRadius = 12;
constexpr int arrowSize = 22;
constexpr int itemIconSize = 18;
constexpr int paddingLeft = 14;
constexpr int paddingRight = 8;
} // namespace

AppComboBox::AppComboBox(QWidget* parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(fieldHeight);
    setIconSize(QSize(itemIconSize, itemIconSize));
    refreshLook();
}

QSize AppComboBox::sizeHint() const
{
    return QSize(QComboBox::sizeHint().width() + arrowSize, fieldHeight);
}

QSize AppComboBox::minimumSizeHint() const
{
    // Room for the paddings, the arrow and 48 pixels of content: 14 + 8 + 22 + 48 = 92. Longer
    // text is elided when painted.
    return QSize(paddingLeft + paddingRight + arrowSize + 48, fieldHeight);
}

void AppComboBox::refreshLook()
{
    // Setting a font raises FontChange, which changeEvent does not answer with another refresh, so
    // the two do not loop.
    setFont(AppFonts::ui(15));
    if (QAbstractItemView* list = view())
        list->setFont(AppFonts::ui(15));
    update();
}

void AppComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    const double width = focused ? 1.5 : 1.0;
    // A pen is centred on its path, so the box shrinks by half the pen width (0.75 when focused)
    // to keep the border from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.setPen(QPen(focused ? AppColors::of(this, AppColorRole::Accent) : AppColors::of(this, AppColorRole::CardBorder),
                        width));
    painter.drawRoundedRect(box, comboRadius, comboRadius);

    const QColor accent = AppColors::of(this, AppColorRole::Accent);
    QRect content = rect().adjusted(paddingLeft, 0, -paddingRight, 0);
    // QRect::right() is left + width - 1, hence the + 1. In a widget 200 wide, content ends at 191
    // and the arrow covers 170 to 191.
    const QRect arrow(content.right() - arrowSize + 1, (height() - arrowSize) / 2, arrowSize, arrowSize);
    AppIcons::paint(painter, AppIcon::ArrowDropDown, arrow, isEnabled() ? accent : AppColors::of(this, AppColorRole::MutedText));
    content.setRight(arrow.left() - 6);

    // With nothing selected, only the box and the arrow are drawn.
    if (currentIndex() < 0)
        return;
    const QIcon icon = itemIcon(currentIndex());
    if (!icon.isNull()) {
        const QRect iconRect(content.left(), (height() - itemIconSize) / 2, itemIconSize, itemIconSize);
        icon.paint(&painter, iconRect);
        content.setLeft(iconRect.right() + 11);
    }
    const QString text = currentText();
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Reports the full text, not the elided one, along with the room it had.
    PaintedTextProbe::report(this, text, QRectF(content), font());
}

void AppComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    // The language matters because AppFonts orders its families by it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refreshLook();
}

void AppComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    update();
}

void AppComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    update();
}
