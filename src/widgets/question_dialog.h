#pragma once

#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class DialogCard;
class ParagraphLabel;
class QLabel;

// One question or notice: an icon, a title, a message and one or more answers. Texts are read
// through functions whenever the language changes, so an open question follows it.
struct Question
{
    using Text = std::function<QString()>;
    // A text that does not change with the language (one already made in it).
    static Text fixed(QString text);

    enum class Look {
        // The icon and title in the card's header, the message below, the buttons to the right;
        // at most 400 wide.
        Header,
        // The icon on a badge above a centred title and message, the buttons filling the row;
        // at most 340 wide.
        Badge,
    };

    struct Answer
    {
        Text label;
        QString objectName;
        AppButton::Variant variant = AppButton::Variant::Primary;
        bool value = true;
        // Has the focus when the question opens (the answer that keeps the user's work, so
        // Enter at once loses nothing); else the first button has it.
        bool focused = false;
    };

    QString objectName;
    Look look = Look::Header;
    AppIcon icon = AppIcon::InfoOutline;
    AppColorRole iconRole = AppColorRole::Accent;
    Text title;
    Text message;
    // The buttons from left to right; one alone makes a notice.
    QList<Answer> answers;
    // A click on the scrim closes the question with no answer.
    bool barrierDismissible = true;
    // Shown over the window's outermost overlay host rather than the nearest one, so a question
    // from a dialog with a host of its own covers the whole window.
    bool overWindow = false;
};

// A small centred question card. Each button answers its value; Escape, and the scrim where
// allowed, close it with no answer.
class QuestionDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<bool>> ask(QWidget* context, Question question);

    explicit QuestionDialog(Question question, QWidget* parent = nullptr);
    void retranslate();

private:
    Question _question;
    DialogCard* _card;
    // The badge look's title and message, or the header look's message.
    QLabel* _title = nullptr;
    QLabel* _message = nullptr;
    ParagraphLabel* _paragraph = nullptr;
    QList<AppButton*> _buttons;
};
