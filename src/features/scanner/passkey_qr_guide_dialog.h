#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// Where the system keeps apps from starting a cross-device passkey sign-in (iOS): tells the
// user to scan the code with the system camera. One "Got it" button closes it.
class PasskeyQrGuideDialog
{
public:
    PasskeyQrGuideDialog() = delete;

    static QCoro::Task<void> show(QWidget* context);
};
