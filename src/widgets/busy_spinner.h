#pragma once

#include "widgets/app_colors.h"

#include <QWidget>

// A small spinning arc that says work is running (a check, a sync, a confirm button's wait). It
// turns only while visible. When to use: in place of a trailing control or an icon while the
// row's work runs.
class BusySpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BusySpinner(int size = 18, AppColorRole color = AppColorRole::Accent, QWidget* parent = nullptr);
    void setColorRole(AppColorRole color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    AppColorRole _color;
    int _angle = 0;
    int _timer = 0;
};
