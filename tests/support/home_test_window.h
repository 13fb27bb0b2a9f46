#pragma once

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/home/home_operations.h"
#include "features/home/totp_home_screen.h"
#include "support/test_device_services.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QCoreApplication>
#include <QSize>
#include <QWidget>

// A home screen as the app shows it: in a navigator under an overlay host, in a shown window
// of the given size and language. The screen owns `operations`.
struct HomeTestWindow
{
    QWidget root;
    OverlayHost* host;
    AppNavigator* navigator;
    TotpHomeScreen* home;

    explicit HomeTestWindow(HomeOperations* operations, QSize size = {960, 680},
                            const QString& language = QStringLiteral("en"),
                            const DeviceServices& devices = TestDeviceServices{}.services())
    {
        AppLocaleState::setOverrideLocale(language);
        AppLocalizations::installScope(&root);
        host = new OverlayHost(&root);
        navigator = new AppNavigator;
        host->setContent(navigator);
        home = new TotpHomeScreen(operations, devices);
        navigator->setRoot(home);
        root.resize(size);
        host->resize(size);
        root.show();
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return root.findChild<T*>(name);
    }
    QString toast() const { return AppToast::current() ? AppToast::current()->message() : QString(); }
};
