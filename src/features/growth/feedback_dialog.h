#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppButton;
class ChoiceChip;
class ClipboardGuardService;
class DialogCard;
class FeedbackOperations;
class FormFieldBox;
class InlineMessage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Sends a complaint or a suggestion to the maker, with an optional contact and a line of
// device information; shows the support address for copying. Only its close button, Cancel
// and a successful send close it (not a click outside, not Escape).
class FeedbackDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxContentLength = 500;

    // Completes when the dialog closed.
    // `clipboard` takes the support address.
    static QCoro::Task<void> show(QWidget* context, FeedbackOperations* operations, ClipboardGuardService& clipboard);

    FeedbackDialog(FeedbackOperations* operations, ClipboardGuardService& clipboard, QWidget* parent = nullptr);
    void retranslate();

    // "投诉" or "建议", sent as these words in every language.
    // The OS, its version, the app version and, after a crash report this run, its id.
    static QString deviceInfo();

private:
    QCoro::Task<void> handleSubmit();
    void setBusy(bool busy);
    void copySupportEmail();
    std::optional<QString> validate() const;

    QPointer<FeedbackOperations> _operations;
    ClipboardGuardService& _clipboard;
    QString _selectedType;
    bool _busy = false;
    bool _validated = false;
    DialogCard* _card;
    AppButton* _email;
    InlineMessage* _error;
    QLabel* _typeLabel;
    ChoiceChip* _complaint;
    ChoiceChip* _suggestion;
    QPlainTextEdit* _content;
    FormFieldBox* _contentBox;
    QLabel* _counter;
    QLineEdit* _contact;
    FormFieldBox* _contactBox;
    AppButton* _cancel;
    AppButton* _submit;
};
