#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class InlineMessage;
class RescuePromptOperations;

// Offers, on a cold start with an empty vault, to restore the device-bound rescue copy. A tap
// outside does not close it; "Not Now" remembers the refusal.
class RescueBackupPromptDialog : public QWidget
{
    Q_OBJECT
public:
    // Completes when the dialog is closed and, after "Restore Old Data", the restore is over.
    static QCoro::Task<void> show(QWidget* context, RescuePromptOperations* operations);

    explicit RescueBackupPromptDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    DialogCard* _card;
    InlineMessage* _description;
    AppButton* _later;
    AppButton* _restore;
};
