/*
 * Joins a search icon, a frameless line edit, a clear button and a shortcut hint into one field
 * that paints its own box and border. Changes of text, focus, palette or style lead to refresh(),
 * which works out from the edit's text and focus what is shown and asks for a repaint.
 * paintEvent() then draws the border, and the hint's outline if the hint is visible.
 */
#include "widgets/search_field.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/editor_fill_clearer.h"
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int iconSize = 20;
constexpr double radius = 12;
} // namespace

SearchField::SearchField(QWidget* parent)
    : QWidget(parent), _icon(new QLabel), _edit(new QLineEdit), _close(new QToolButton), _keyCap(new QLabel)
{
    setObjectName(QStringLiteral("search_field"));
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    _icon->setObjectName(QStringLiteral("search_field_icon"));
    _icon->setFixedSize(iconSize, iconSize);
    // Presses on the icon go through to the field, whose mousePressEvent() moves the focus into
    // the edit.
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_icon, 0, Qt::AlignVCenter);

    // The box draws the field and its focus border; the edit shows only its text.
    FocusRing::markOwnFocus(_edit);
    _edit->setFrame(false);
    _edit->setClearButtonEnabled(false);
    _edit->setFont(AppFonts::ui(14.5));
    EditorFillClearer::install(_edit);
    row->addWidget(_edit, 1);

    _close->setObjectName(QStringLiteral("btn_close_search"));
    _close->setAutoRaise(true);
    _close->setCursor(Qt::PointingHandCursor);
    // A click empties the field and leaves the focus in it; Tab does not stop here, Escape
    // closes the search from the keyboard.
    _close->setFocusPolicy(Qt::NoFocus);
    _close->setIconSize(QSize(18, 18));
    _close->hide();
    row->addWidget(_close, 0, Qt::AlignVCenter);

    _keyCap->setObjectName(QStringLiteral("search_field_key_cap"));
    _keyCap->setTextFormat(Qt::PlainText);
    _keyCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    _keyCap->setAlignment(Qt::AlignCenter);
    _keyCap->setContentsMargins(6, 1, 6, 1);
    _keyCap->hide();
    row->addWidget(_keyCap, 0, Qt::AlignVCenter);
    row->addSpacing(4);

    // textChanged also fires for changes made in code, so clear() and setText() update the button
    // and the hint as typing does.
    connect(_edit, &QLineEdit::textChanged, this, &SearchField::refresh);
    connect(_close, &QToolButton::clicked, this, [this] {
        // Clearing runs refresh() through textChanged, which hides this button, so whoever hears
        // closed() finds the field already empty.
        _edit->clear();
        _edit->setFocus(Qt::OtherFocusReason);
        emit closed();
    });
    // The signal reports focus moves in the whole application. Only those that touch the edit, or
    // leave its state different from the one last drawn, cause a refresh. With this widget as
    // context, the connection ends when it is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == _edit || now == _edit || fieldFocused() != _lastFocused)
            refresh();
    });
    // No signal has fired yet, so this first call sets the icons, colours and visibility.
    refresh();
}

void SearchField::setKeyCap(const QString& keys)
{
    _keyCapText = keys;
    _keyCap->setText(keys);
    refresh();
}

void SearchField::setCloseToolTip(const QString& toolTip)
{
    _close->setToolTip(toolTip);
    // The button shows only an icon, so the tooltip's text also serves as its name for screen
    // readers.
    _close->setAccessibleName(toolTip);
}

bool SearchField::fieldFocused() const
{
    return _edit->hasFocus();
}

// The clear button and the hint are never shown together: the button needs text in the edit, while
// the hint needs an empty, unfocused edit and a hint text that is not empty.
void SearchField::refresh()
{
    const bool focused = fieldFocused();
    // Kept for the focusChanged handler, which compares it with the current state.
    _lastFocused = focused;
    const bool hasText = !_edit->text().isEmpty();
    _close->setVisible(hasText);
    _keyCap->setVisible(!hasText && !focused && !_keyCapText.isEmpty());
    const QColor iconColor = focused ? AppColors::of(this, AppColorRole::Accent)
                                     : AppColors::of(this, AppColorRole::MutedText);
    _icon->setPixmap(AppIcons::icon(AppIcon::Search, iconColor, iconSize).pixmap(iconSize, iconSize));
    _close->setIcon(AppIcons::icon(AppIcon::Close, AppColors::of(this, AppColorRole::MutedText), 18));
    _keyCap->setFont(AppFonts::ui(11.5, QFont::Medium));
    QPalette capPalette = _keyCap->palette();
    capPalette.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    // This changes the label's palette, not the field's, so it does not come back through
    // changeEvent() into refresh().
    _keyCap->setPalette(capPalette);
    update();
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = fieldFocused();
    const double width = focused ? 1.5 : 1.0;
    // A pen is centred on its path, so the box shrinks by half the pen's width, 0.75 a side with
    // focus and 0.5 without, to keep the border from being cut off.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.setPen(QPen(focused ? AppColors::of(this, AppColorRole::Accent) : AppColors::of(this, AppColorRole::CardBorder),
                        width));
    painter.drawRoundedRect(box, radius, radius);
    if (_keyCap->isVisible()) {
        // The key-cap: a small outlined key around the shortcut's name.
        const QRectF cap = QRectF(_keyCap->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Without a brush the box's fill stays visible inside the cap; the label paints its text
        // on top afterwards, as children are drawn after their parent.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::of(this, AppColorRole::Outline), 1));
        painter.drawRoundedRect(cap, 5, 5);
    }
}

void SearchField::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere on the box (the icon, the padding) puts the caret into the field.
    if (event->button() == Qt::LeftButton) {
        _edit->setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps with their colour already in them, so a new palette reaches them only
    // when refresh() renders them again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}
