#include "widgets/inline_message.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int iconSize = 18;
constexpr double radius = 10;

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
    }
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
    }
    return AppIcon::InfoOutline;
}
} // namespace

InlineMessage::InlineMessage(Kind kind, QWidget* parent)
    : QFrame(parent), _kind(kind), _icon(new QLabel(this)), _label(new QLabel(this))
{
    setObjectName(QStringLiteral("inline_message"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    _icon->setFixedSize(iconSize, iconSize);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _label->setObjectName(QStringLiteral("inline_message_text"));
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_label, 1);
    refresh();
}

void InlineMessage::setKind(Kind kind)
{
    _kind = kind;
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
    setText(text.value_or(QString()));
    setVisible(text.has_value() && !text->isEmpty());
}

void InlineMessage::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refresh();
}

void InlineMessage::refresh()
{
    const QColor strong = AppColors::of(this, strongRole(_kind));
    _icon->setPixmap(AppIcons::icon(iconOf(_kind), strong, iconSize).pixmap(iconSize, iconSize));
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, strong);
    _label->setPalette(pal);
    // The font's families follow the language (Han forms), so it is set again on a change.
    _label->setFont(AppFonts::ui(13));
    update();
}

void InlineMessage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, AppColors::of(this, softRole(_kind)));
}
