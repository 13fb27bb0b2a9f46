#pragma once

#include "app/quendrel_totp_app.h"
#include "support/fake_server.h"
#include "support/x11_app_run.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QWidget>

class QPushButton;
class QrScannerComponent;
class TotpHomeScreen;

// The base of the runs of the real app window under X (see X11AppRun): one app per run, its
// session talking to a fake server, and the few ways a walk finds and uses what the window shows.
class X11AppWindowRuns : public QObject
{
    Q_OBJECT
public:
    static constexpr int pageTimeoutMs = 20000;

protected:
    // Starts the app as the host starts it, at 960x680, and waits until it is on the screen.
    void launch();
    // The home after a start with the vault opened (consent and offline use in an earlier run).
    TotpHomeScreen* openHome();

    // The shown, enabled widget of that name once there is one (a page below the top one may
    // hold another).
    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        return X11AppRun::shownWidget<T>(app, name, pageTimeoutMs);
    }
    QPushButton* button(const QString& name) const;
    // A click in the middle of the shown widget of that name.
    bool click(const QString& name) const;
    bool typeInto(const QString& name, const QString& text) const;
    bool gone(const QString& name) const;

    FakeServer server;
    // Set before launch(): the QR scanner the app's screens use in place of the process's.
    QrScannerComponent* qrScanner = nullptr;
    // The pages the app went through since the start.
    QList<QuendrelTotpApp::Page> pages;
    QPointer<QuendrelTotpApp> app;
};
