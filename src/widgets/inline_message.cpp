/*
 * Turns a message's kind into a strong colour for icon and text, a soft colour for the fill and a
 * default icon, and lays the two labels out in a row. The setters for kind, icon and font store
 * their value and call refresh(), which rebuilds the look from the stored fields; palette and
 * language changes take the same path. Only the fill goes another way, as a role handed to
 * SurfaceBox.
 */
#include "widgets/inline_message.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int iconSize = 18;

AppColorRole strongRole(InlineMessage::Kind kind)
{
    switch (kind) {
    case InlineMessage::Kind::Error:
        return AppColorRole::Error;
    case InlineMessage::Kind::Warning:
        return AppColorRole::Warning;
    case InlineMessage::Kind::Info:
        return AppColorRole::Info;
    case InlineMessage::Kind::Success:
        return AppColorRole::Success;
    case InlineMessage::Kind::Accent:
        return AppColorRole::Accent;
    }
    // With no default label above, a compiler that checks enum switches can report a kind added
    // later; a value outside the enum ends here.
    return AppColorRole::Error;
}

AppColorRole softRole(InlineMessage::Kind kind)
{
    switch (kind) {
    case InlineMessage::Kind::Error:
        return AppColorRole::ErrorSoft;
    case InlineMessage::Kind::Warning:
        return AppColorRole::WarningSoft;
    case InlineMessage::Kind::Info:
        return AppColorRole::InfoSoft;
    case InlineMessage::Kind::Success:
        return AppColorRole::SuccessSoft;
    case InlineMessage::Kind::Accent:
        return AppColorRole::AccentSoft;
    }
    return AppColorRole::ErrorSoft;
}

AppIcon iconOf(InlineMessage::Kind kind)
{
    switch (kind) {
    case InlineMessage::Kind::Error:
        return AppIcon::ErrorOutline;
    case InlineMessage::Kind::Warning:
        return AppIcon::WarningTriangle;
    case InlineMessage::Kind::Info:
        return AppIcon::InfoOutline;
    case InlineMessage::Kind::Success:
        return AppIcon::CheckCircle;
    case InlineMessage::Kind::Accent:
        return AppIcon::InfoOutline;
    }
    return AppIcon::InfoOutline;
}
} // namespace

InlineMessage::InlineMessage(Kind kind, QWidget* parent)
    : SurfaceBox(softRole(kind), std::nullopt, parent), _kind(kind), _icon(new QLabel(this)), _label(new QLabel(this))
{
    setObjectName(QStringLiteral("inline_message"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    _icon->setFixedSize(iconSize, iconSize);
    // Keeps the icon beside the first line when the text wraps to several.
    row->addWidget(_icon, 0, Qt::AlignTop);
    _label->setObjectName(QStringLiteral("inline_message_text"));
    _label->setWordWrap(true);
    // QLabel's default format guesses from the content and would render text that looks like HTML.
    _label->setTextFormat(Qt::PlainText);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_label, 1);
    refresh();
}

void InlineMessage::setKind(Kind kind)
{
    _kind = kind;
    // refresh() does not touch the fill, so a new kind has to pass it on here.
    setFill(softRole(kind));
    refresh();
}

void InlineMessage::setIcon(std::optional<AppIcon> icon)
{
    // An override outlasts later setKind() calls; std::nullopt brings the kind's own icon back.
    _iconOverride = icon;
    refresh();
}

void InlineMessage::setTextFont(double pixels, QFont::Weight weight)
{
    _textPixels = pixels;
    _textWeight = weight;
    refresh();
}

QString InlineMessage::text() const
{
    return _label->text();
}

void InlineMessage::setText(const QString& text)
{
    _label->setText(text);
}

void InlineMessage::showText(const std::optional<QString>& text)
{
    // No value also clears the old text, so text() never returns a message that is no longer
    // shown. An empty string hides the widget just as no value does.
    setText(text.value_or(QString()));
    setVisible(text.has_value() && !text->isEmpty());
}

void InlineMessage::changeEvent(QEvent* event)
{
    SurfaceBox::changeEvent(event);
    // refresh() sets the label's palette, not this widget's, so it does not set off another
    // PaletteChange here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refresh();
}

void InlineMessage::refresh()
{
    const QColor strong = AppColors::of(this, strongRole(_kind));
    // The colour is baked into the pixmap, which therefore has to be made again whenever the kind
    // or palette changes.
    _icon->setPixmap(AppIcons::icon(_iconOverride.value_or(iconOf(_kind)), strong, iconSize).pixmap(iconSize, iconSize));
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, strong);
    _label->setPalette(pal);
    // The font's families follow the language (Han forms), so it is set again on a change.
    _label->setFont(AppFonts::ui(_textPixels, _textWeight));
}
