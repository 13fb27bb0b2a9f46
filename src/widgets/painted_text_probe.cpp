/*
 * Passes each reported text straight to one listener shared by the whole process, held in a
 * function-local static that is created on first use.
 */
#include "widgets/painted_text_probe.h"

namespace {
PaintedTextProbe::Listener& listener()
{
    static PaintedTextProbe::Listener instance;
    return instance;
}
} // namespace

void PaintedTextProbe::setListener(Listener value)
{
    listener() = std::move(value);
}

void PaintedTextProbe::report(const QWidget* widget, const QString& text, const QRectF& box, const QFont& font)
{
    if (const Listener& current = listener())
        current(Text{widget, text, box, font});
}
