/*
 * Lays out a card as one column of header, body and button row, with a slot for a hairline on
 * either side of the body. Three refreshers keep it consistent: refreshHeader() decides which
 * header parts show, refreshLook() renews fonts, colours and texts, and applyPadding() derives the
 * margins from the sections that are present. refreshHeader() ends in applyPadding(), because a
 * header that comes or goes shifts the body's margins. A palette or language change runs
 * refreshLook() again.
 */
#include "widgets/dialog_card.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/rounded_clip_effect.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int headerIconSize = 28;
constexpr int closeIconSize = 20;

// Only holds a place one pixel high in the layout; the card paints the line at this widget's
// geometry in paintEvent().
QWidget* hairline()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->hide();
    return line;
}
} // namespace

DialogCard::DialogCard(QWidget* parent)
    : SurfaceBox(AppColorRole::Card, std::nullopt, parent), _header(new QWidget), _icon(new QLabel), _title(new QLabel), _subtitle(new QLabel),
      _close(new QToolButton), _topDivider(hairline()), _bodyBox(new QWidget), _body(new QVBoxLayout(_bodyBox)),
      _bottomDivider(hairline()), _buttonBox(new QWidget), _buttons(new QHBoxLayout(_buttonBox))
{
    setObjectName(QStringLiteral("dialog_card"));
    setCornerRadius(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header->setObjectName(QStringLiteral("dialog_card_header"));
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setSpacing(12);
    _icon->setFixedSize(headerIconSize, headerIconSize);
    _icon->hide();
    headerRow->addWidget(_icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title->setObjectName(QStringLiteral("dialog_card_title"));
    _title->setWordWrap(true);
    _title->setTextFormat(Qt::PlainText);
    _subtitle->setObjectName(QStringLiteral("dialog_card_subtitle"));
    _subtitle->setWordWrap(true);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->hide();
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    headerRow->addLayout(titles, 1);
    _close->setObjectName(QStringLiteral("dialog_card_close"));
    _close->setAutoRaise(true);
    _close->setCursor(Qt::PointingHandCursor);
    _close->setIconSize(QSize(closeIconSize, closeIconSize));
    _close->setFocusPolicy(Qt::TabFocus);
    _close->hide();
    // The card only passes the click on; closing is left to whoever listens.
    connect(_close, &QToolButton::clicked, this, &DialogCard::closeClicked);
    headerRow->addWidget(_close, 0, Qt::AlignTop);
    _header->hide();
    column->addWidget(_header);

    column->addWidget(_topDivider);
    _bodyBox->setObjectName(QStringLiteral("dialog_card_body"));
    column->addWidget(_bodyBox, 1);
    column->addWidget(_bottomDivider);

    _buttonBox->setObjectName(QStringLiteral("dialog_card_buttons"));
    _buttons->setSpacing(12);
    // Stays item 0 of the row: setButtonsFill() relies on finding this spacer in front of the
    // buttons.
    _buttons->addStretch();
    _buttonBox->hide();
    column->addWidget(_buttonBox);

    refreshHeader();
    refreshLook();
    applyPadding();
}

void DialogCard::setHeaderIcon(std::optional<AppIcon> icon)
{
    _headerIcon = icon;
    refreshHeader();
}

void DialogCard::setHeaderIconRole(AppColorRole role)
{
    _headerIconRole = role;
    refreshHeader();
}

void DialogCard::setTitle(const QString& title)
{
    _title->setText(title);
    refreshHeader();
}

void DialogCard::setSubtitle(const QString& subtitle)
{
    _subtitle->setText(subtitle);
    // The subtitle does not count in refreshHeader(): on its own it leaves the header hidden.
    _subtitle->setVisible(!subtitle.isEmpty());
}

void DialogCard::setClosable(bool closable)
{
    _close->setVisible(closable);
    refreshHeader();
}

void DialogCard::setTitleSize(double pixels)
{
    _titleSize = pixels;
    refreshLook();
}

void DialogCard::setSubtitleSize(double pixels)
{
    _subtitleSize = pixels;
    refreshLook();
}

void DialogCard::setSubtitleMuted(bool muted)
{
    _subtitleMuted = muted;
    refreshLook();
}

void DialogCard::addButton(QAbstractButton* button, int stretch)
{
    // The weight is used only if filling is on at this moment; otherwise the button gets 0.
    _buttons->addWidget(button, _buttonsFill ? stretch : 0);
    _buttonBox->show();
    applyPadding();
}

void DialogCard::setButtonsFill(bool fill)
{
    _buttonsFill = fill;
    // The leading stretch pushes the buttons to the right; filling buttons need none.
    if (QLayoutItem* first = _buttons->itemAt(0); first && first->spacerItem())
        _buttons->setStretch(0, fill ? 0 : 1);
    // Gives the buttons already in the row equal shares, replacing the weights passed to
    // addButton(), so turn filling on before adding weighted buttons.
    for (int i = 1; i < _buttons->count(); ++i)
        _buttons->setStretch(i, fill ? 1 : 0);
}

void DialogCard::setPadding(const QMargins& padding)
{
    _padding = padding;
    applyPadding();
}

void DialogCard::setSpacing(int spacing)
{
    _spacing = spacing;
    applyPadding();
}

void DialogCard::setSectionDividers(bool dividers)
{
    _dividers = dividers;
    applyPadding();
}

void DialogCard::setBorderVisible(bool visible)
{
    setOutline(visible ? std::optional<AppColorRole>(AppColorRole::CardBorder) : std::nullopt);
}

void DialogCard::setClipsContent(bool clip)
{
    // The effect is given the radius as it is now, so set the corner radius first; with radius 0
    // no effect is installed. Qt deletes the previous effect on each call, so effects do not pile
    // up.
    setGraphicsEffect(clip && cornerRadius() > 0 ? new RoundedClipEffect(cornerRadius(), this) : nullptr);
}

void DialogCard::refreshHeader()
{
    _icon->setVisible(_headerIcon.has_value());
    if (_headerIcon)
        _icon->setPixmap(AppIcons::icon(*_headerIcon, AppColors::of(this, _headerIconRole), headerIconSize)
                             .pixmap(headerIconSize, headerIconSize));
    _title->setVisible(!_title->text().isEmpty());
    // isHidden() tells whether the close button itself was hidden; isVisible() would also be false
    // as long as the card is not on screen.
    const bool shown = _headerIcon || !_title->text().isEmpty() || !_close->isHidden();
    _header->setVisible(shown);
    applyPadding();
}

void DialogCard::refreshLook()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setFont(AppFonts::ui(_titleSize, QFont::Bold));
    _subtitle->setFont(AppFonts::ui(_subtitleSize));
    QPalette pal = _subtitle->palette();
    // The normal text colour is read from the card, not from the subtitle, whose own palette may
    // still hold the muted colour set here earlier.
    pal.setColor(QPalette::WindowText, _subtitleMuted ? AppColors::of(this, AppColorRole::MutedText)
                                                      : palette().color(QPalette::WindowText));
    _subtitle->setPalette(pal);
    _close->setIcon(AppIcons::icon(AppIcon::Close, palette().color(QPalette::WindowText), closeIconSize));
    _close->setToolTip(texts.close());
    _close->setAccessibleName(texts.close());
    // The icon is a pixmap drawn in a fixed colour, so it must be rendered again when the palette
    // changes.
    if (_headerIcon)
        refreshHeader();
    update();
}

void DialogCard::applyPadding()
{
    const QMargins p = _padding;
    const bool header = !_header->isHidden();
    const bool buttons = !_buttonBox->isHidden();
    _topDivider->setVisible(_dividers && header);
    _bottomDivider->setVisible(_dividers && buttons);
    _body->setSpacing(_spacing);
    _header->layout()->setContentsMargins(p.left(), p.top(), p.right(), _spacing);
    if (_dividers) {
        _body->setContentsMargins(0, 0, 0, 0);
        _buttons->setContentsMargins(p.left(), _spacing, p.right(), p.bottom());
    } else {
        // Each gap is set on one side only, so it is not doubled. With the starting padding 22,
        // 20, 22, 18 and spacing 12, the header has 12 below it and the body 0 above; without a
        // header the body takes the top 20, and without buttons the bottom 18.
        _body->setContentsMargins(p.left(), header ? 0 : p.top(), p.right(), buttons ? _spacing : p.bottom());
        _buttons->setContentsMargins(p.left(), 0, p.right(), p.bottom());
    }
}

void DialogCard::changeEvent(QEvent* event)
{
    SurfaceBox::changeEvent(event);
    // refreshLook() sets a palette on the subtitle, not on the card, so it raises no palette
    // change that would lead back here.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        refreshLook();
}

void DialogCard::paintEvent(QPaintEvent* event)
{
    SurfaceBox::paintEvent(event);
    QPainter painter(this);
    // Drawn after the base class, whose background would otherwise cover the lines. The line
    // widgets are direct children, so their geometry is already in the card's coordinates.
    for (QWidget* line : {_topDivider, _bottomDivider}) {
        if (!line->isHidden())
            painter.fillRect(line->geometry(), AppColors::of(this, AppColorRole::Divider));
    }
}
