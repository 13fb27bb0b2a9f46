#pragma once

class QAbstractScrollArea;
class QKeyEvent;
class QWidget;

// The keys that read a long body: Page Up and Page Down, Home and End, and the arrows where no
// control uses them, scroll the body from any stop of its dialog, not only from inside it. A
// long text can be a Tab stop of its own, so Tab walks into the text before the controls after
// it, rather than jumping to the last of them at the end of the text. When to use: the overlay
// layer scrolls with the keys its content leaves; a scrolling body that is mostly text to read
// (a legal document, a report) is made a stop with makeStop().
class ScrollKeys
{
public:
    ScrollKeys() = delete;

    // Scrolls for `key`, which no control used: the scroll area that holds `focus` (or is it),
    // else the largest scrolling area shown inside `scope`. True when the key was one of the
    // scroll keys and an area could take it.
    static bool scroll(QWidget* scope, QWidget* focus, const QKeyEvent* key);

    // `area` takes Tab focus while its content is taller than it (and the ring shows round it).
    // With `withControls`, it stays a stop of its own also while controls inside it take Tab
    // (otherwise those controls are the stops), and when a key scrolls the focused control
    // inside it out of sight it takes the focus itself, so the focus stays in view.
    static void makeStop(QAbstractScrollArea* area, bool withControls = false);
    // Whether `widget` was made a stop, and one that counts while holding controls.
    static bool isStop(const QWidget* widget);
    static bool isStopWithControls(const QWidget* widget);
};
