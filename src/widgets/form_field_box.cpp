/*
 * Builds an input box from a framed row (prefix icon, label over editor, suffixes) and an error
 * label under it. The frame only holds the parts; paintEvent draws the fill and border on the box
 * itself, behind them, using the frame's geometry. Part of the state lives in the child widgets:
 * whether the error and the label are hidden decides the border colour, the answer of error() and
 * the padding. setLabel, setPrefixIcon and setError end in a refresh or repaint, and palette,
 * language and editor font changes lead back to the same refresh methods.
 */
#include "widgets/form_field_box.h"

#include "widgets/focus_ring.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/editor_fill_clearer.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int prefixIconSize = 20;
constexpr int suffixIconSize = 20;
constexpr double radius = 12;
} // namespace

// The parts start without a parent; adding them to the layouts hands them to the box or its frame.
// A null editor leaves a box with just the label, icon and suffixes.
FormFieldBox::FormFieldBox(QWidget* editor, QWidget* parent)
    : QWidget(parent), _editor(editor), _frame(new QWidget), _prefix(new QLabel), _label(new QLabel),
      _texts(new QVBoxLayout), _suffixes(new QHBoxLayout), _error(new QLabel)
{
    setObjectName(QStringLiteral("form_field_box"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* row = new QHBoxLayout(_frame);
    row->setContentsMargins(12, 5, 6, 5);
    row->setSpacing(10);
    _prefix->setFixedSize(prefixIconSize, prefixIconSize);
    _prefix->hide();
    row->addWidget(_prefix, 0, Qt::AlignVCenter);

    _texts->setSpacing(0);
    _label->setTextFormat(Qt::PlainText);
    _label->setObjectName(QStringLiteral("form_field_label"));
    _label->hide();
    _texts->addWidget(_label);
    if (_editor) {
        // The box draws the field and its focus frame; the editor shows only its text. An
        // editor made of parts (a prefix before a line edit) has its text parts treated alike.
        for (QWidget* part : textParts(_editor)) {
            FocusRing::markOwnFocus(part);
            if (auto* line = qobject_cast<QLineEdit*>(part))
                line->setFrame(false);
            if (auto* area = qobject_cast<QAbstractScrollArea*>(part))
                area->setFrameShape(QFrame::NoFrame);
            EditorFillClearer::install(part);
        }
        _texts->addWidget(_editor);
        _singleLineEditor = qobject_cast<QLineEdit*>(_editor) || qobject_cast<QLabel*>(_editor);
        // Read before refreshLineHeights fixes the height: that call overwrites the minimum, so a
        // later reading would keep the box from shrinking with a smaller font.
        _editorMinimumHeight = _editor->minimumHeight();
        // Its height follows its font, which the caller may set after handing it over.
        _editor->installEventFilter(this);
    }
    row->addLayout(_texts, 1);
    _suffixes->setSpacing(0);
    row->addLayout(_suffixes);
    column->addWidget(_frame);

    _error->setObjectName(QStringLiteral("form_field_error"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setContentsMargins(12, 0, 12, 0);
    _error->hide();
    column->addWidget(_error);

    // The frame follows the focus of anything inside it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Both ends count: a box that loses the focus must drop its accent border just as one that
        // gains it must draw it.
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)) || old == this || now == this)
            update();
    });
    refreshLook();
}

void FormFieldBox::setLabel(const QString& label)
{
    _label->setText(label);
    _label->setVisible(!label.isEmpty());
    refreshLineHeights();
}

QString FormFieldBox::label() const
{
    return _label->text();
}

void FormFieldBox::setPrefixIcon(std::optional<AppIcon> icon)
{
    _prefixIcon = icon;
    _prefix->setVisible(icon.has_value());
    refreshLook();
}

void FormFieldBox::addSuffix(QWidget* widget)
{
    // The suffix row lies in the frame, so the widget becomes a descendant of the frame, which is
    // where refreshLook looks for buttons to recolour.
    _suffixes->addWidget(widget, 0, Qt::AlignVCenter);
}

void FormFieldBox::setError(const std::optional<QString>& error)
{
    // An empty string is still an error: the line shows without text and the border takes the
    // error colour. Only nullopt clears it.
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    update();
}

std::optional<QString> FormFieldBox::error() const
{
    // Not isVisible(), which is also false while the box or its window is not shown and would lose
    // an error set before that.
    if (_error->isHidden())
        return std::nullopt;
    return _error->text();
}

void FormFieldBox::setClickable(bool clickable)
{
    _clickable = clickable;
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The editor lets the mouse through, so a click on the value reaches the box by way of the
    // frame.
    if (_editor && clickable)
        _editor->setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool FormFieldBox::hasFocusInside() const
{
    // The box itself counts, since a clickable one holds the focus. A separate window opened from
    // inside does not, as isAncestorOf stops at window borders.
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

QToolButton* FormFieldBox::iconButton(AppIcon icon, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(suffixIconSize, suffixIconSize));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    setButtonIcon(button, icon);
    return button;
}

void FormFieldBox::setButtonIcon(QToolButton* button, AppIcon icon)
{
    button->setIcon(AppIcons::icon(icon, AppColors::of(button, AppColorRole::Accent), suffixIconSize));
    // The icon is drawn in the accent colour of the moment, so its number is kept for refreshLook
    // to draw it again. A button without this property keeps the icon it has.
    button->setProperty("appIcon", int(icon));
}

QRect FormFieldBox::frameRect() const
{
    return _frame->geometry();
}

void FormFieldBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocusInside();
    const bool failed = !_error->isHidden();
    const double width = focused ? 2.0 : 1.0;
    // The pen is centred on its path, so the box shrinks by half the width to keep the outer edge
    // on the frame: focused, 2 / 2 = 1 inward; otherwise 0.5.
    const QRectF box = QRectF(frameRect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QColor fill = palette().color(QPalette::AlternateBase);
    painter.setBrush(fill);
    // An error wins over the focus in colour, but the width still shows the focus: a failed box
    // being edited has a border 2 wide in the error colour.
    QColor border = failed ? AppColors::of(this, AppColorRole::Error)
                    : focused ? AppColors::of(this, AppColorRole::Accent)
                              : AppColors::of(this, AppColorRole::CardBorder);
    painter.setPen(QPen(border, width));
    painter.drawRoundedRect(box, radius, radius);
}

void FormFieldBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release on the error line, or after dragging out of the frame, is no click.
    if (_clickable && event->button() == Qt::LeftButton && frameRect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FormFieldBox::keyPressEvent(QKeyEvent* event)
{
    if (_clickable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormFieldBox::changeEvent(QEvent* event)
{
    // Icons are pixmaps in a fixed colour and the label palettes hold set colours, so neither
    // follows a new palette by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refreshLook();
    QWidget::changeEvent(event);
}

QList<QWidget*> FormFieldBox::textParts(QWidget* editor)
{
    QList<QWidget*> parts{editor};
    for (QWidget* child : editor->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractScrollArea*>(child))
            parts.append(child);
    }
    return parts;
}

bool FormFieldBox::eventFilter(QObject* watched, QEvent* event)
{
    // Setting a height raises no font change, so this cannot call itself again.
    if (watched == _editor && event->type() == QEvent::FontChange)
        refreshLineHeights();
    return QWidget::eventFilter(watched, event);
}

void FormFieldBox::refreshLineHeights()
{
    // A hidden label takes no room, so 3 is added to the frame's 5 above and below the value, 8 on
    // each side.
    const bool captioned = !_label->isHidden();
    _label->setFixedHeight(AppFonts::lineHeight(_label->font()));
    // Without the label the value sits in the middle of the same padding.
    _texts->setContentsMargins(0, captioned ? 0 : 3, 0, captioned ? 0 : 3);
    // With a minimum of 40, a line height of 22 gives 40 and one of 48 gives 48. Other editors,
    // such as text areas, keep their own sizing.
    if (_editor && _singleLineEditor)
        _editor->setFixedHeight(qMax(AppFonts::lineHeight(_editor->font()), _editorMinimumHeight));
}

void FormFieldBox::refreshLook()
{
    const QColor accent = AppColors::of(this, AppColorRole::Accent);
    if (_prefixIcon)
        _prefix->setPixmap(AppIcons::icon(*_prefixIcon, accent, prefixIconSize).pixmap(prefixIconSize, prefixIconSize));
    _label->setFont(AppFonts::ui(12, QFont::Medium));
    QPalette labelPalette = _label->palette();
    labelPalette.setColor(QPalette::WindowText, accent);
    _label->setPalette(labelPalette);
    _error->setFont(AppFonts::ui(12));
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::Error));
    _error->setPalette(errorPalette);
    for (QToolButton* button : _frame->findChildren<QToolButton*>()) {
        const QVariant icon = button->property("appIcon");
        if (icon.isValid())
            setButtonIcon(button, AppIcon(icon.toInt()));
    }
    // Comes after the fonts are set, because the label's height is measured from its font.
    refreshLineHeights();
    update();
}
