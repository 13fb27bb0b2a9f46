#pragma once

class QWidget;

// Return and Enter press the focused button, card or tile, as Space does. Outside a QDialog no
// button takes them by itself, and a keyboard user presses Return on what has the focus.
// When to use: once for the view that holds the pages and layers (the overlay host does).
class ButtonKeys
{
public:
    ButtonKeys() = delete;

    // From now on, Return or Enter without modifiers (the keypad's Enter included) sent to an
    // enabled, focused button inside `scope` clicks it. Only the key's own receiver counts: a
    // key that another control let pass never presses a button that took the focus meanwhile.
    static void install(QWidget* scope);
};
