/*
 * Places overlay content either as a centred dialog with a shadow and clipped corners or as a
 * sheet on the bottom edge. open() picks the form from the host's size, fills in the layer options
 * and pushes the content. The chosen placement is a function from the available area and the
 * content to a rectangle. Both rectangle functions settle the width first and then ask the content
 * for its height at that width.
 */
#include "widgets/adaptive_modal_sheet.h"

#include "core/utils/responsive_layout.h"
#include "widgets/rounded_clip_effect.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// Either the widget's own policy or its layout can ask for the full width; a widget without a
// layout is judged by its policy alone.
bool expandsHorizontally(QWidget* content)
{
    if (content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
        return true;
    return content->layout() && (content->layout()->expandingDirections() & Qt::Horizontal);
}

// The height the content wants at this width. Wrapped text needs the width, so height-for-width
// wins over the plain hint. Vertically expanding content asks for the largest possible height,
// which the callers cut to their limit.
int preferredHeight(QWidget* content, int width)
{
    int height = content->sizeHint().height();
    if (content->hasHeightForWidth())
        height = content->heightForWidth(width);
    else if (content->layout() && content->layout()->hasHeightForWidth())
        height = content->layout()->totalHeightForWidth(width);
    if (content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)
        height = QWIDGETSIZE_MAX;
    return qMax(height, content->minimumHeight());
}

// Elevation 8: a soft shadow a little below the dialog.
void paintDialogShadow(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF base = QRectF(rect).translated(0, 4);
    constexpr int spread = 12;
    // Twelve nested shapes, the largest first. The alpha rises from 0 at i = 12 over 15 at i = 6
    // to 27 at i = 1, and the overlaps add up towards the dialog's edge.
    for (int i = spread; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, int(30.0 * (1.0 - double(i) / spread))));
        painter.drawRoundedRect(base.adjusted(-i, -i, i, i), AdaptiveModalSheet::cornerRadius + i,
                                AdaptiveModalSheet::cornerRadius + i);
    }
    painter.restore();
}

} // namespace

AdaptiveModalSheet::Presentation AdaptiveModalSheet::presentationFor(const QSize& window)
{
    return ResponsiveLayout::isDialogMode(QSizeF(window)) ? Presentation::Dialog : Presentation::BottomSheet;
}

QRect AdaptiveModalSheet::dialogRect(const QRect& area, QWidget* content, double maxWidth, double maxHeightFactor)
{
    const auto limits = ResponsiveLayout::getDialogConstraints(QSizeF(area.size()), maxHeightFactor, maxWidth);
    // The margin on both sides always stays free: an area 400 wide allows at most 368. The floor
    // of 0 keeps a tiny area from giving a negative limit.
    const int maxW = qMax(0, qMin(int(limits.maxWidth), area.width() - 2 * dialogMarginH));
    const int maxH = qMax(0, qMin(int(limits.maxHeight), area.height() - 2 * dialogMarginV));
    int width = expandsHorizontally(content) ? maxW : qMax(content->sizeHint().width(), content->minimumWidth());
    width = qBound(0, width, maxW);
    const int height = qBound(0, preferredHeight(content, width), maxH);
    QRect rect(0, 0, width, height);
    rect.moveCenter(area.center());
    return rect;
}

QRect AdaptiveModalSheet::bottomSheetRect(const QRect& area, QWidget* content, double maxWidth, double sheetHeightFactor)
{
    const int width = qMin(int(maxWidth), area.width());
    const int maxH = int(area.height() * sheetHeightFactor);
    const int height = qBound(0, preferredHeight(content, width), maxH);
    // QRect::bottom() is the last row inside, hence the + 1. In an area from 0 to 799 a sheet 300
    // high starts at 500 and ends on row 799.
    return QRect(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
}

std::function<QRect(const QRect& area, QWidget* content)> AdaptiveModalSheet::centeredPlacement(double maxWidth,
                                                                                                double maxHeightFactor)
{
    // The limits are captured by value because the layer calls this function after
    // centeredPlacement() has returned.
    return [maxWidth, maxHeightFactor](const QRect& area, QWidget* content) {
        return dialogRect(area, content, maxWidth, maxHeightFactor);
    };
}

OverlayLayer* AdaptiveModalSheet::open(QWidget* context, const std::function<QWidget*()>& builder, double maxWidth,
                                       double maxHeightFactor, double sheetHeightFactor)
{
    // The host is looked up before the builder runs, so a missing overlay leaves no content widget
    // without an owner.
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host || !builder)
        return nullptr;
    QWidget* content = builder();
    if (!content)
        return nullptr;

    OverlayLayerOptions options;
    if (presentationFor(host->size()) == Presentation::Dialog) {
        options.objectName = QStringLiteral("adaptive_sheet_dialog");
        options.placement = centeredPlacement(maxWidth, maxHeightFactor);
        // The shadow lies outside the content's rectangle, so the layer paints it; the clip effect
        // rounds the content itself with the same corner radius.
        options.decoration = [](QPainter& painter, const QRect& rect) { paintDialogShadow(painter, rect); };
        content->setGraphicsEffect(new RoundedClipEffect(cornerRadius, content));
    } else {
        // The content draws its own rounded background.
        options.objectName = QStringLiteral("adaptive_sheet_bottom");
        options.dragDismissible = true;
        options.placement = [maxWidth, sheetHeightFactor](const QRect& area, QWidget* widget) {
            return bottomSheetRect(area, widget, maxWidth, sheetHeightFactor);
        };
    }
    return host->push(content, std::move(options));
}
