/*
 * Draws one row of the import preview list from the shared selection object; the model index
 * supplies only the record position and the duplicate flag. paint() works from left to right
 * through card, check box, brand tile, title and badges, and each horizontal position is derived
 * from the one before it. kindBadge() and secondLine() turn a record into text without a painter,
 * so they also work outside painting. Each drawn text is reported to PaintedTextProbe in its
 * elided form, with its rectangle and font.
 */
#include "features/migration/batch_import_row_delegate.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/brand/brand_icon_painter.h"
#include "features/migration/batch_import_list_model.h"
#include "features/migration/batch_import_selection.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/painted_text_probe.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {

// A row shows a few dozen characters at most; imported fields can be megabytes long, and
// measuring one whole would take seconds at every paint.
QString forLayout(const QString& text)
{
    // The cut comes before measuring and eliding, so a text of 5000 characters costs no more than
    // one of 400. Shorter texts pass through unchanged.
    constexpr qsizetype shownCharacters = 400;
    return text.size() > shownCharacters ? text.left(shownCharacters) : text;
}

// A small rounded badge; returns its width.
qreal drawBadge(QPainter& painter, const QWidget* viewport, qreal x, qreal centerY, const QString& fullText,
                const QColor& fill, const QColor& ink, std::optional<AppIcon> icon, qreal maxWidth)
{
    const QString text = forLayout(fullText);
    const QFont font = AppFonts::ui(10.5, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const qreal iconSpace = icon ? 14 : 0;
    // The 12 is the padding, 6 on each side. With an icon and a maxWidth of 60 the text gets at
    // most 60 - 12 - 14 = 34. The inner max keeps the width from going negative when there is less
    // room than padding.
    const qreal textWidth = std::min(metrics.horizontalAdvance(text), std::max<qreal>(0, maxWidth - 12 - iconSpace));
    const QRectF box(x, centerY - 9, textWidth + 12 + iconSpace, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 6, 6);
    if (icon)
        AppIcons::paint(painter, *icon, QRectF(box.left() + 5, centerY - 6, 12, 12), ink);
    const QRectF textBox(box.left() + 6 + iconSpace, box.top(), textWidth, box.height());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, textWidth);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    PaintedTextProbe::report(viewport, shown, textBox, font);
    return box.width();
}

} // namespace

// The selection is not owned and is read at each paint without a null check, so it has to outlive
// the delegate.
BatchImportRowDelegate::BatchImportRowDelegate(const BatchImportSelection* selection, QObject* parent)
    : QStyledItemDelegate(parent), _selection(selection)
{
}

QSize BatchImportRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: a row is as wide as the list, also after the window narrowed (the
    // list keeps one size for all rows).
    return QSize(0, rowHeight);
}

// Tests the secret first, like BatchImportSelection::categoryOf(). A record with both a secret and
// a password gets the combined badge here, although it is counted under totp there.
QString BatchImportRowDelegate::kindBadge(const QWidget* context, qsizetype record, const BatchImportSelection& selection)
{
    const TotpRecord& r = selection.records()[record];
    const AppLocalizations texts = AppLocalizations::of(context);
    if (r.hasTotp())
        return r.hasPassword() ? texts.badgeTotpPassword() : QStringLiteral("2FA");
    return r.hasPassword() ? texts.filterPassword() : texts.filterNote();
}

QString BatchImportRowDelegate::secondLine(const QWidget* context, qsizetype record, const BatchImportSelection& selection)
{
    const TotpRecord& r = selection.records()[record];
    const AppLocalizations texts = AppLocalizations::of(context);
    QString subtitle = r.displaySubtitle();
    // The name stands in for a missing subtitle only when it differs from the title, so a row
    // titled "Mail" does not say "Mail" again below. A blank name leaves the subtitle empty.
    if (subtitle.isEmpty() && r.name().trimmed() != r.displayTitle().trimmed())
        subtitle = r.name().trimmed();
    QString summary;
    if (r.hasTotp())
        summary = texts.digitsUnit(r.digits()) + QStringLiteral(" · ") + QString::number(r.period()) + texts.secondsSuffix()
            + QStringLiteral(" · ") + totpAlgorithmDisplayText(r.algorithm());
    else if (r.hasPassword())
        summary = texts.accountPasswordCredential();
    else
        summary = texts.secureNoteCredential();
    // Without a subtitle the summary stands alone, so the line never starts with a separator.
    return subtitle.isEmpty() ? summary : subtitle + QStringLiteral(" · ") + summary;
}

void BatchImportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QWidget* viewport = view ? view->viewport() : option.widget;
    // Row number and record position differ once a filter hides records: row 0 may be record 5.
    // The position therefore comes from the model's role, and it must be a valid index into
    // records().
    const qsizetype record = index.data(BatchImportListModel::RecordIndexRole).value<qsizetype>();
    const TotpRecord& r = _selection->records()[record];
    const bool selected = _selection->isSelected(record);
    const bool duplicate = index.data(BatchImportListModel::DuplicateRole).toBool();
    const bool dark = AppColors::isDark(option.palette);

    // The view passes the same painter on to other rows, so pen, brush, font and render hint are
    // put back by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A row 76 high gives a card of 66. One pixel at the top and sides leaves room for the outer
    // half of the border stroke; the 9 below are that pixel plus the gap of 8 to the next card.
    const QRectF card = QRectF(option.rect).adjusted(1, 1, -1, -9);
    const QColor accent = AppColors::color(AppColorRole::Accent, dark);
    painter->setBrush(AppColors::color(selected ? AppColorRole::AccentSoft : AppColorRole::Card, dark));
    painter->setPen(selected ? QPen(accent, 1.5) : QPen(AppColors::color(AppColorRole::CardBorder, dark), 1));
    painter->drawRoundedRect(card, 12, 12);
    if (option.state & QStyle::State_HasFocus) {
        // The row the arrows and Space act on: a solid ring inside the card's edge, as wide as
        // the focus ring elsewhere, apart from the thinner border a checked row has.
        painter->setBrush(Qt::NoBrush);
        // The stroke covers 2.5 to 4.5 pixels inside the card edge, and a checked card's border
        // reaches 0.75 inwards, so 1.75 pixels of fill stay visible between the two.
        painter->setPen(QPen(accent, 2));
        painter->drawRoundedRect(card.adjusted(3.5, 3.5, -3.5, -3.5), 9, 9);
    }

    // Check box.
    const QRectF check(card.left() + 12, card.center().y() - 10, 20, 20);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(check, 5, 5);
        AppIcons::paint(*painter, AppIcon::Check, check.adjusted(2, 2, -2, -2), AppColors::color(AppColorRole::OnAccent, dark));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(AppColors::color(AppColorRole::MutedText, dark), 1.6));
        // The inset of 1 keeps the 1.6 wide stroke, 0.8 of it outside the path, within the same 20
        // pixel square that the filled state covers.
        painter->drawRoundedRect(check.adjusted(1, 1, -1, -1), 5, 5);
    }

    // Brand tile.
    const QRectF tile(check.right() + 12, card.center().y() - 20, 40, 40);
    const BrandInfo brand = BrandHelper::resolve(r.issuer(), r.name(), r.iconKey(), r.websiteUrl(), r.folder());
    BrandIconPainter::paintTile(*painter, tile, brand, dark);

    // Title line with its badges.
    const qreal left = tile.right() + 12;
    const qreal right = card.right() - 12;
    // This is the vertical centre of the title line, not a baseline: the title box and the badges
    // are centred on it, and the second line starts 12 below.
    const qreal titleY = card.top() + 22;
    QFont titleFont = AppFonts::ui(14, QFont::Bold);
    const QFontMetricsF titleMetrics(titleFont);
    const QString title = forLayout(r.displayTitle());
    const QString kind = kindBadge(view, record, *_selection);
    // An absent folder and a blank one both become an empty string, which means no folder badge.
    const QString folder = r.folder().value_or(QString()).trimmed();
    const AppLocalizations texts = AppLocalizations::of(view);
    // The badges keep at least their own room; the title takes what is left, at least a third.
    const qreal available = right - left;
    // With 300 available the limit is 150, so a title 200 wide is elided. Below 225 the third
    // takes over: 180 available gives 60, not 30.
    const qreal titleWidth = std::min(titleMetrics.horizontalAdvance(title), std::max(available / 3, available - 150));
    const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, titleWidth);
    const QRectF titleBox(left, titleY - 10, titleWidth, 20);
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
    PaintedTextProbe::report(viewport, shownTitle, titleBox, titleFont);
    // Badges start after the text as shown, not after its box, so a title that was elided leaves
    // no gap.
    qreal x = left + titleMetrics.horizontalAdvance(shownTitle) + 8;
    x += drawBadge(*painter, viewport, x, titleY, kind, AppColors::color(AppColorRole::AccentSoft, dark), accent,
                   std::nullopt, right - x) + 6;
    // Icon and padding take 26, so with 30 or less left the folder name would have almost no room
    // and the badge is dropped.
    if (!folder.isEmpty() && right - x > 30)
        x += drawBadge(*painter, viewport, x, titleY, folder, AppColors::color(AppColorRole::InfoSoft, dark),
                       AppColors::color(AppColorRole::Info, dark), AppIcon::Folder, right - x) + 6;
    // Measured from where the last drawn badge ended. The limit is lower than the folder's because
    // this badge has no icon: 24 still leaves 12 for text.
    if (duplicate && right - x > 24)
        drawBadge(*painter, viewport, x, titleY, texts.duplicateTag(), AppColors::color(AppColorRole::WarningSoft, dark),
                  AppColors::color(AppColorRole::Warning, dark), std::nullopt, right - x);

    // Second line.
    const QFont lineFont = AppFonts::ui(12);
    const QFontMetricsF lineMetrics(lineFont);
    const QRectF lineBox(left, titleY + 12, available, 18);
    const QString line = lineMetrics.elidedText(forLayout(secondLine(view, record, *_selection)), Qt::ElideRight, available);
    painter->setFont(lineFont);
    painter->setPen(AppColors::color(AppColorRole::MutedText, dark));
    painter->drawText(lineBox, Qt::AlignVCenter | Qt::AlignLeft, line);
    PaintedTextProbe::report(viewport, line, lineBox, lineFont);
    painter->restore();
}
