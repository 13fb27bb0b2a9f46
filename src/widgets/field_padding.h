#pragma once

class QWidget;

// A one-line field that stands on its own (no form field box or search box drawing round it)
// keeps its text clear of its edge, where the focus ring lies, by the inner padding the framed
// fields have. When to use: once for the view that holds the pages and layers (the overlay
// host does); a field added later needs nothing of its own.
class FieldPadding
{
public:
    FieldPadding() = delete;

    // The side padding a plain field's text gets, on top of the style's own.
    static constexpr int sidePixels = 8;
    // The height a plain field takes at least, room above and below its line as a framed
    // field has; a field made higher, or held lower by its maker, keeps its own.
    static constexpr int minimumHeight = 36;

    // From now on every line edit shown inside `scope` that draws no focus mark of its own gets
    // the padding (side margins unless its maker set margins of its own, and the height).
    static void install(QWidget* scope);
};
