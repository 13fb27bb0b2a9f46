#pragma once

class QWidget;

// Keeps a text editor inside a drawn field (a line edit in a search box or a form field box)
// from painting a fill of its own over the field's. A transparent base colour alone is not
// enough: under a style sheet (the app's window has one, for its scroll bars) the editor fills
// itself with the base colour it was polished with. When to use: the editors of the shared
// field controls.
class EditorFillClearer
{
public:
    EditorFillClearer() = delete;

    // From now on `editor` has no fill of its own, in every theme.
    static void install(QWidget* editor);
};
