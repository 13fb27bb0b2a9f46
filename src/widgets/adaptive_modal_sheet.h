#pragma once

#include "widgets/overlay_host.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// Opens the same content as a centred dialog on wide, landscape or tablet-sized windows and
// as a bottom sheet on narrow portrait ones, in the application's root overlay. The content
// closes itself with OverlayLayer::pop(this, value); a scrim click or Escape gives no value.
//
//   auto choice = co_await AdaptiveModalSheet::show<int>(this, [] { return new ActionMenu; }, 480);
class AdaptiveModalSheet
{
public:
    AdaptiveModalSheet() = delete;

    enum class Presentation { Dialog, BottomSheet };

    static constexpr double cornerRadius = 20;
    static constexpr int dialogMarginH = 16;
    static constexpr int dialogMarginV = 12;
    // A bottom sheet is at most this share of the window's height.
    static constexpr double sheetMaxHeightRatio = 9.0 / 16.0;

    // A bottom sheet is at most `sheetHeightFactor` of the window's height: content that needs
    // more room than a menu (a list with its panel below) asks for a taller sheet.
    template <typename T>
    static QCoro::Task<std::optional<T>> show(QWidget* context, const std::function<QWidget*()>& builder,
                                              double maxWidth, double maxHeightFactor = 0.9,
                                              double sheetHeightFactor = sheetMaxHeightRatio)
    {
        OverlayLayer* layer = open(context, builder, maxWidth, maxHeightFactor, sheetHeightFactor);
        if (!layer)
            co_return std::nullopt;
        std::shared_ptr<OverlayCompletion> completion = layer->completion();
        std::any value = co_await *completion;
        co_return OverlayCompletion::cast<T>(std::move(value));
    }

    // Opens the layer and returns it (null when `context` has no overlay or the builder
    // gave nothing). The layer's objectName is "adaptive_sheet_dialog" or
    // "adaptive_sheet_bottom".
    static OverlayLayer* open(QWidget* context, const std::function<QWidget*()>& builder, double maxWidth,
                              double maxHeightFactor = 0.9, double sheetHeightFactor = sheetMaxHeightRatio);

    static Presentation presentationFor(const QSize& window);
    // The content's rectangle inside `area` for each presentation.
    static QRect dialogRect(const QRect& area, QWidget* content, double maxWidth, double maxHeightFactor);
    static QRect bottomSheetRect(const QRect& area, QWidget* content, double maxWidth,
                                 double sheetHeightFactor = sheetMaxHeightRatio);

    // A layer placement that always centres the content in the dialog rectangle above, for
    // content pushed with OverlayHost::push/show that never becomes a bottom sheet (the
    // consent warning, the unlock dialog, the legal documents). Content that should fill
    // the allowed height sets a vertically expanding size policy.
    static std::function<QRect(const QRect& area, QWidget* content)> centeredPlacement(double maxWidth,
                                                                                     double maxHeightFactor = 0.9);
};
