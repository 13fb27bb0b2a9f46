#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QPainter;

// An accent ring over the control that has the keyboard focus, for controls that draw no focus
// mark of their own (tool buttons, check boxes, sliders, drop-downs, list views, plain fields,
// tap areas). It lies above everything in its scope, on the control's edge and clipped to the
// part of it that shows; it paints only while the focus came from the keyboard, as native
// rings do, and never takes clicks. A focused control inside a scroll area is scrolled into view,
// once at once and once more after the layouts have run. A page that holds the focus for its
// shortcuts without being a Tab stop gets no ring.
// When to use: one for the view that holds the pages and layers (the overlay host makes it); a
// control that draws its own mark says so with markOwnFocus() and draws it with paintOwn(), so
// every keyboard focus wears the same accent ring.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    // A ring that follows the focus inside `scope`, its parent.
    explicit FocusRing(QWidget* scope);
    ~FocusRing() override;

    // `control` draws its own focus mark; the ring leaves it alone.
    static void markOwnFocus(QWidget* control);
    static bool marksOwnFocus(const QWidget* control);
    // Whether `control` shows a focus mark now: it has the focus, and the focus came from the
    // keyboard (as native rings, none after a click).
    static bool showsOn(const QWidget* control);
    // The ring of a control that draws its own mark, painted while showsOn(control): the accent
    // line of the view's ring with its outer edge on `outer` (a control with an outline of its
    // own passes a rect inside it, so the two never merge).
    static void paintOwn(QPainter& painter, const QWidget* control, const QRectF& outer, double radius);
    // Gives `control` the focus as the keyboard's, with its ring at once: for a field the user
    // is to type into before pressing any key (the app lock's password prompt at start, the
    // palette a shortcut opened), where no Tab has marked the window as keyboard-driven yet.
    static void focusForKeys(QWidget* control);

    // The control the ring lies on, or null.
    QWidget* target() const { return _target; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focus);
    void scrollIntoView(QWidget* focus);
    void place();
    void unwatch();

    QPointer<QWidget> _target;
    // The target and its ancestors up to the scope: a move of any of them (a scroll) moves it.
    QList<QPointer<QWidget>> _watched;
    QMetaObject::Connection _focusConnection;
};
