#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

// The glyph and clipping checker of screen tests: every visible text of a widget tree must
// be drawn with real glyphs (no empty boxes for a missing CJK font) and fit the box it was
// given, and no text of an overlay may lie over a text of the view below unless the overlay
// paints an opaque surface between them. It reads labels and buttons, and the texts that
// painted controls (AppButton and the like) report through PaintedTextProbe while the tree
// is rendered once.
//
//   const QStringList faults = TextChecker::faults(host);
//   QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
class TextChecker
{
public:
    TextChecker() = delete;

    // The faults under `root`, one line each ("<objectName or text>: clipped, ..."); `checked`
    // counts the texts looked at.
    static QStringList faults(QWidget* root, int* checked = nullptr);

    // The text a label or button shows, without markup or shortcut marks.
    static QString shownText(const QWidget* widget);
    // Lines of `text` that hold a character no font on this system draws in `font`.
    static QString missingGlyphs(const QString& text, const QFont& font);
    // Why the text of a label or button does not fit it, or "" when it does.
    static QString clipping(const QWidget* widget);
};
