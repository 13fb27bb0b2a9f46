#pragma once

#include "app/root_session.h"

#include <QStringList>

class QWidget;

// The start of the application library, in a fixed order: the key-value store, the
// window option, the orientation, the crash-report client (only when the build names an
// address), then the root view. The host shows the view it answers.
class AppStartup
{
public:
    AppStartup() = delete;

    // `starter` null starts the built-in session (tests hand one with a test server).
    static QWidget* createRootView(QStringList arguments, RootSessionStarter starter = {});

    // The first four steps alone (tests run them against a temporary store).
    static void prepareServices();
};
