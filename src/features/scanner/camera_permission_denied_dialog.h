#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// Where the system refused the camera and only its settings can grant it (iOS, macOS): says
// so and offers to open the settings. "Cancel" closes it; "Open Settings" closes it, then
// opens the system settings.
class CameraPermissionDeniedDialog
{
public:
    CameraPermissionDeniedDialog() = delete;

    static QCoro::Task<void> show(QWidget* context);
};
