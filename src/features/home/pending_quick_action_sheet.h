#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class DialogCard;

// Stands in for the quick action sheet until it is built, and says so: the four actions of
// the floating button. The answer is the chosen action, none when dismissed.
class PendingQuickActionSheet : public QWidget
{
    Q_OBJECT
public:
    enum class Action { addCredential, scanQr, importClipboard, randomPassword };

    static QCoro::Task<std::optional<Action>> show(QWidget* context);

    explicit PendingQuickActionSheet(QWidget* parent = nullptr);
    void retranslate();

private:
    DialogCard* _card;
};
