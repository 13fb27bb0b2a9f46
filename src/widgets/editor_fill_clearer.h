#pragma once

#include <QObject>

class QWidget;

// Keeps a text editor inside a drawn field (a line edit in a search box or a form field box)
// from painting its own fill over the field's: its base colour stays transparent, also after
// a new palette reaches it (a theme switch hands every widget the whole new palette). When to
// use: the editors of the shared field controls.
class EditorFillClearer : public QObject
{
    Q_OBJECT
public:
    // From now on `editor` has no fill of its own; the clearer is its child.
    static void install(QWidget* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditorFillClearer(QWidget* editor);
    static void clear(QWidget* editor);
};
