#pragma once

#include "core/utils/brand/brand_info.h"

#include <QWidget>

// The rounded brand tile before a record's title: the brand's background colour with its
// icon (0.52 of the size), or the initials of the fallback avatar (0.36 of the size, extra
// bold), both in the brand's icon colour for the theme. When to use: every view that shows a
// record's avatar, at the size and corner radius its design gives.
class BrandIconWidget : public QWidget
{
    Q_OBJECT
public:
    BrandIconWidget(const BrandInfo& brand, int size, double cornerRadius, QWidget* parent = nullptr);

    void setBrand(const BrandInfo& brand);
    const BrandInfo& brand() const { return _brand; }

    static double initialsPixelSize(int size) { return 0.36 * size; }
    static double iconPixelSize(int size) { return 0.52 * size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandInfo _brand;
    int _size;
    double _radius;
};
