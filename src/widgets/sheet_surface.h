#pragma once

#include "widgets/surface_box.h"

class QVBoxLayout;

// The panel of a menu or sheet opened with AdaptiveModalSheet: the card fill, corners of 20,
// and as a bottom sheet a drag handle (36 by 4) centred at the top. The owner fills column().
class SheetSurface : public SurfaceBox
{
    Q_OBJECT
public:
    // `handleName` names the handle for tests; `handleGap` is the space below it.
    SheetSurface(bool withHandle, const QString& handleName, int handleGap, QMargins margins,
                 QWidget* parent = nullptr);

    QVBoxLayout* column() const { return _column; }

private:
    QVBoxLayout* _column;
};
