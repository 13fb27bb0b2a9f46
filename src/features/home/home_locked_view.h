#pragma once

#include <QWidget>

class AppButton;
class QLabel;

// The home's body while the vault is locked: the end-to-end badge, title and subtitle, then
// unlock, unlock with the recovery key, and log out. It only reports the choice.
class HomeLockedView : public QWidget
{
    Q_OBJECT
public:
    explicit HomeLockedView(QWidget* parent = nullptr);

    // Called by the home's own retranslate().
    void retranslate();

signals:
    void unlockRequested(bool recoveryMode);
    void logoutRequested();

private:
    QLabel* _badge;
    QLabel* _title;
    QLabel* _subtitle;
    AppButton* _unlock;
    AppButton* _recovery;
    AppButton* _logout;
};
