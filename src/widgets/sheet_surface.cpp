/*
 * Sets up a rounded panel with one column, optionally headed by a drag handle that is itself a
 * small filled box. Whatever the owner adds to the column lands below the handle and its gap.
 */
#include "widgets/sheet_surface.h"

#include <QVBoxLayout>

SheetSurface::SheetSurface(bool withHandle, const QString& handleName, int handleGap, QMargins margins,
                           QWidget* parent)
    : SurfaceBox(AppColorRole::RecordCard, std::nullopt, parent), _column(new QVBoxLayout(this))
{
    setCornerRadius(20);
    _column->setContentsMargins(margins);
    // With no spacing of its own, the column leaves exactly `handleGap` under the handle.
    _column->setSpacing(0);
    if (withHandle) {
        auto* handle = new SurfaceBox(AppColorRole::DragHandle);
        handle->setObjectName(handleName);
        // Half the height of 4, which makes the ends fully round.
        handle->setCornerRadius(2);
        handle->setFixedSize(36, 4);
        _column->addWidget(handle, 0, Qt::AlignHCenter);
        _column->addSpacing(handleGap);
    }
}
