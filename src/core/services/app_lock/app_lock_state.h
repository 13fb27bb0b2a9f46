#pragma once

#include <QObject>

// Whether the app lock covers the window. The lock guard sets it; anything that works for
// the screens beneath (tickers, animations, background refreshes) reads it and rests while
// it is set, since nothing beneath may show or change on screen.
class AppLockState : public QObject
{
    Q_OBJECT
public:
    static AppLockState& instance();

    bool isLocked() const { return _locked; }
    void setLocked(bool locked);

signals:
    void lockedChanged(bool locked);

private:
    AppLockState() = default;
    bool _locked = false;
};
