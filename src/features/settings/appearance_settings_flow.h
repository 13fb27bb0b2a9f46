#pragma once

#include "core/services/platform/app_orientation_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>

class AppLocalizations;
class AppearanceSettingsOperations;
class QWidget;

// The appearance pickers of the settings page: theme, language and screen orientation, each
// showing the current choice and storing the new one. Its pickers show over `view`, and it ends
// with it. The operations stay the caller's and outlive it.
class AppearanceSettingsFlow : public QObject
{
    Q_OBJECT
public:
    static QString orientationLabel(AppOrientationMode mode, const AppLocalizations& texts);

    AppearanceSettingsFlow(AppearanceSettingsOperations* operations, QWidget* view);

    QCoro::Task<void> showThemePicker();
    QCoro::Task<void> showLocalePicker();
    QCoro::Task<void> showOrientationPicker();

private:
    AppearanceSettingsOperations* _operations;
    QWidget* _view;
};
