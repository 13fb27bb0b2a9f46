#pragma once

#include "widgets/surface_box.h"

class AppIconView;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

// What the detail pane shows while no record is selected: a shield on an accent circle, a
// hint to pick a credential and, on a desktop or a wide window of normal height, the line of
// keyboard shortcuts. Smaller throughout on a window of compact height (below 500).
class TotpDetailPlaceholder : public SurfaceBox
{
    Q_OBJECT
public:
    explicit TotpDetailPlaceholder(QWidget* parent = nullptr);

    void retranslate();
    bool isCompact() const { return _compact; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLayout();
    void fitSubtitle();

    QVBoxLayout* _column;
    QLabel* _badge;
    QLabel* _title;
    QLabel* _subtitle;
    SurfaceBox* _tipsBox;
    QLabel* _tips;
    QSpacerItem* _gapAfterBadge;
    QSpacerItem* _gapAfterSubtitle;
    bool _compact = false;
    bool _laidOut = false;
};
