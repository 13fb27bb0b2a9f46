#pragma once

#include <QStringList>

class QWidget;

// The start of the application library, in a fixed order: the key-value store, the
// window option, the orientation, the crash-report client (only when the build names an
// address), then the root view. The host shows the view it answers.
class AppStartup
{
public:
    AppStartup() = delete;

    static QWidget* createRootView(QStringList arguments);

    // The first four steps alone (tests run them against a temporary store).
    static void prepareServices();
};
