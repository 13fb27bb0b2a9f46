#pragma once

#include <QObject>

// Whether the app lock covers the window. The lock guard sets it; anything that works for
// the screens beneath (tickers, animations, background refreshes) reads it and rests while
// it is set, since nothing beneath may show or change on screen.
class AppLockState : public QObject
{
    Q_OBJECT
public:
    // The process's one; a screen is handed it, and a test may hand its own.
    static AppLockState& instance();
    AppLockState() = default;

    bool isLocked() const { return _locked; }
    void setLocked(bool locked);

signals:
    void lockedChanged(bool locked);

private:
    bool _locked = false;
};
