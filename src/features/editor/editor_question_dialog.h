#pragma once

#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class DialogCard;
class QLabel;

// One question of the record editor: an icon in a tinted badge, a title, a message and two
// buttons side by side, each answering true or false.
struct EditorQuestion
{
    QString objectName;
    AppIcon icon = AppIcon::InfoOutline;
    AppColorRole iconRole = AppColorRole::Accent;
    QString title;
    QString message;
    QString leftLabel;
    QString leftObjectName;
    AppButton::Variant leftVariant = AppButton::Variant::Outlined;
    bool leftAnswer = false;
    QString rightLabel;
    QString rightObjectName;
    AppButton::Variant rightVariant = AppButton::Variant::Primary;
    bool rightAnswer = true;
    // A click on the scrim closes the question with no answer.
    bool barrierDismissible = true;
};

// The question card of the record editor and its sub-dialogs (discard changes, URL notice,
// advanced settings notice): at most 340 wide, centred. Escape, and the scrim where allowed,
// close it with no answer.
class EditorQuestionDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 340;

    static QCoro::Task<std::optional<bool>> ask(QWidget* context, EditorQuestion question);
    // The close guard of a sub-dialog (notes, custom field): "Discard Changes" or "Continue
    // Editing"; the scrim does not answer. True only when the user chose to discard.
    static QCoro::Task<bool> confirmDiscard(QWidget* context, QString objectName, QString title, QString message,
                                            QString discardObjectName);
    // A sub-dialog's close attempt: closes at once when nothing changed, else asks with
    // confirmDiscard (a second attempt while the question is open does nothing) and closes
    // only on "Discard Changes".
    static QCoro::Task<void> closeOrConfirmDiscard(QWidget* dialog, bool dirty, QString objectName, QString title,
                                                   QString message, QString discardObjectName);

    explicit EditorQuestionDialog(EditorQuestion question, QWidget* parent = nullptr);

private:
    EditorQuestion _question;
    DialogCard* _card;
};
