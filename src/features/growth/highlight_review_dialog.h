#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class ClipboardGuardService;
class DialogCard;
class FeedbackOperations;
class GrowthNudgeService;
class ParagraphLabel;

// Asks a user who keeps at least three records to rate the app or send feedback. Any of its
// three buttons marks the prompt handled for good; a click outside or Escape marks nothing,
// so it may come again at the next occasion.
class HighlightReviewDialog : public QWidget
{
    Q_OBJECT
public:
    enum class Choice { Rate, Feedback, Later };

    // Completes when the dialog (and the feedback dialog it may open) closed.
    // `growth` keeps the prompt's flag and the rating address; `clipboard` is the feedback
    // dialog's.
    static QCoro::Task<void> show(QWidget* context, GrowthNudgeService& growth, ClipboardGuardService& clipboard,
                                  FeedbackOperations* operations, int activeRecordCount);

    // The toast when the rating page could not be opened.
    static QString thanksText();

    explicit HighlightReviewDialog(int activeRecordCount, QWidget* parent = nullptr);
    void retranslate();

private:
    int _count;
    DialogCard* _card;
    ParagraphLabel* _content;
    AppButton* _rate;
    AppButton* _feedback;
    AppButton* _later;
};
