#pragma once

#include "widgets/app_colors.h"

#include <QLabel>

// A number in a small round pill filled with a colour (the accent unless told): as tall as its
// text and never narrower than tall. When to use: a count at the end of a row or tile
// (archived records, unread items).
//
//   auto* badge = new CountBadge;
//   badge->setText(QString::number(count));
//   tile->trailingRow()->addWidget(badge, 0, Qt::AlignVCenter);
class CountBadge : public QLabel
{
    Q_OBJECT
public:
    explicit CountBadge(QWidget* parent = nullptr);

    void setFillRole(AppColorRole role);
    // The colour the pill is filled with now.
    QColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColors();

    AppColorRole _fill = AppColorRole::Accent;
};
