#pragma once

#include "widgets/app_colors.h"

#include <QWidget>

class BusySpinner;
class QLabel;

// A short state word in a rounded pill tinted with its colour, after a dot of that colour (or
// a small spinner while work runs; a text that starts with its own "●" gets no second dot).
// When to use: the state of a connection, a service or a feature beside its name (synced,
// offline, enabled).
class StatusPill : public QWidget
{
    Q_OBJECT
public:
    explicit StatusPill(QWidget* parent = nullptr);
    void setState(const QString& text, AppColorRole color, bool busy = false);
    QString text() const;
    AppColorRole colorRole() const { return _color; }
    bool isBusy() const { return _busy; }
    // Whether the dot of the colour is drawn before the text.
    bool showsDot() const { return _showsDot; }
    QLabel* label() const { return _label; }
    // A framed pill: a fill that deepens in the dark theme (where a faint tint vanishes on the
    // dark card) inside a thin border of the colour, for pills that stand in a list of rows.
    void setFramed(bool framed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColor();

    QWidget* _dot;
    BusySpinner* _spinner;
    QLabel* _label;
    AppColorRole _color = AppColorRole::Success;
    bool _busy = false;
    bool _showsDot = true;
    bool _framed = false;
};
