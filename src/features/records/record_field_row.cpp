/*
 * Lays out one row of a record: a tap area with an icon and two stacked labels, then a separator
 * and a copy button. The row starts without caption or value; its owner fills them through the
 * setters and may do so again later, as on a language change or a reveal. It handles no click
 * itself: the owner connects the tap area and the copy button, which it reaches through the
 * accessors.
 */
#include "features/records/record_field_row.h"

#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/copy_mark_button.h"
#include "widgets/elided_label.h"
#include "widgets/tap_area.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RecordFieldRow::RecordFieldRow(AppIcon icon, const QString& key, QWidget* parent)
    : SurfaceBox(AppColorRole::RecordRow, AppColorRole::RecordRowBorder, parent), _tap(new TapArea(this)),
      _icon(new AppIconView(icon, 18, AppColorRole::MutedText)), _caption(new ElidedLabel), _value(new ElidedLabel),
      _copy(new CopyMarkButton(this))
{
    setCornerRadius(12);
    setFixedHeight(rowHeight);
    if (!key.isEmpty()) {
        setObjectName(QStringLiteral("totp_") + key + QStringLiteral("_box"));
        _value->setObjectName(QStringLiteral("totp_") + key + QStringLiteral("_text"));
        _copy->setObjectName(QStringLiteral("copy_") + key + QStringLiteral("_button"));
    }
    _tap->setCornerRadius(12);
    // The tap area and copy button reach the row's edges without margins, so their outer corners
    // use the same radius 12 as the box.
    _copy->setTrailingRadius(12);
    _caption->setFont(AppFonts::ui(11.5));
    _caption->setForegroundRole(QPalette::PlaceholderText);
    _value->setFont(AppFonts::ui(14, QFont::DemiBold));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    // Equal stretches above and below keep both labels together in the vertical middle of the
    // fixed height.
    texts->addStretch(1);
    texts->addWidget(_caption);
    texts->addWidget(_value);
    texts->addStretch(1);
    _tap->row()->setContentsMargins(12, 0, 8, 0);
    _tap->row()->setSpacing(10);
    _tap->row()->addWidget(_icon, 0, Qt::AlignVCenter);
    _tap->row()->addLayout(texts, 1);

    auto* separator = new SurfaceBox(AppColorRole::Divider);
    separator->setCornerRadius(0);
    separator->setFixedSize(1, 26);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_tap, 1);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    row->addWidget(_copy);
}

void RecordFieldRow::setCaption(const QString& caption)
{
    _caption->setFullText(caption);
}

void RecordFieldRow::setValue(const QString& value)
{
    _value->setFullText(value);
}

void RecordFieldRow::setIcon(AppIcon icon)
{
    _icon->setIcon(icon);
}

void RecordFieldRow::setLinkStyle(bool link)
{
    _icon->setRole(link ? AppColorRole::Link : AppColorRole::MutedText);
    TextColorBinding::bind(_value, link ? AppColorRole::Link : AppColorRole::RecordRowText);
}

// Builds the font anew instead of changing the current one, so calls do not add up: after (2,
// true), a call with (0, false) brings back the constructor's 14 DemiBold without spacing. The
// spacing is in pixels, not a percentage.
void RecordFieldRow::setValueLetterSpacing(double spacing, bool bold)
{
    QFont font = AppFonts::ui(14, bold ? QFont::Bold : QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    _value->setFont(font);
}
