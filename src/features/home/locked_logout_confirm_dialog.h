#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class QLabel;

// Asks before signing out from the locked vault view. Cancel, Escape and a click outside
// answer no.
class LockedLogoutConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<bool> show(QWidget* context);

    explicit LockedLogoutConfirmDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    DialogCard* _card;
    QLabel* _content;
    AppButton* _cancel;
    AppButton* _confirm;
};
