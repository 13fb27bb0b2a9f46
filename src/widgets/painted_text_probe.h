#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>

class QWidget;

// Controls that paint their own text (AppButton and the like) report each text with the box
// they gave it and the font they drew it in, so the tests' glyph and clipping checker can
// check texts no QLabel holds. When to use: in the paintEvent of every control that draws
// text with QPainter. Without a listener a report is one branch.
class PaintedTextProbe
{
public:
    PaintedTextProbe() = delete;

    struct Text
    {
        const QWidget* widget = nullptr;
        QString text;
        // The box the text was given, in the widget's coordinates.
        QRectF box;
        QFont font;
    };
    using Listener = std::function<void(const Text&)>;

    // One listener at a time (tests); an empty one turns reporting off.
    static void setListener(Listener listener);
    static void report(const QWidget* widget, const QString& text, const QRectF& box, const QFont& font);
};
