/*
 * Guards a dialog against losing unsaved input. closeOrConfirm pops a clean dialog at once and
 * otherwise awaits confirm, which builds the question and turns its optional answer into a plain
 * bool. A property on the dialog marks a question in progress, and the dialog is popped only after
 * the answer has come back.
 */
#include "widgets/discard_changes_question.h"

#include "core/localization/app_localizations.h"
#include "widgets/overlay_layer.h"
#include "widgets/question_dialog.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<bool> DiscardChangesQuestion::confirm(QWidget* context, QString objectName, QString title, QString message,
                                                  QString discardObjectName)
{
    const AppLocalizations texts = AppLocalizations::of(context);
    Question question;
    question.objectName = std::move(objectName);
    question.look = Question::Look::Badge;
    question.overWindow = true;
    question.icon = AppIcon::EditOff;
    question.title = Question::fixed(std::move(title));
    question.message = Question::fixed(std::move(message));
    question.answers = {
        {Question::fixed(texts.discardChanges()), std::move(discardObjectName), AppButton::Variant::Text, true},
        {Question::fixed(texts.continueEditing()), QStringLiteral("btn_continue_editing"), AppButton::Variant::Primary,
         false, true}};
    question.barrierDismissible = false;
    auto task = QuestionDialog::ask(context, std::move(question));
    const std::optional<bool> discard = co_await std::move(task);
    // With no answer the result is false, so input is dropped only on an explicit discard.
    co_return discard.value_or(false);
}

QCoro::Task<void> DiscardChangesQuestion::closeOrConfirm(QWidget* dialog, bool dirty, QString objectName, QString title,
                                                         QString message, QString discardObjectName)
{
    // Kept on the dialog itself, so the guard needs no member in each dialog.
    static const char* const asking = "qd_discard_question_open";
    if (dialog->property(asking).toBool())
        co_return;
    if (!dirty) {
        OverlayLayer::pop(dialog);
        co_return;
    }
    // The dialog can be destroyed while the question is open; the pointer is null then, and
    // nothing after the await may touch it.
    QPointer<QWidget> self(dialog);
    dialog->setProperty(asking, true);
    auto task =
        confirm(dialog, std::move(objectName), std::move(title), std::move(message), std::move(discardObjectName));
    const bool discard = co_await std::move(task);
    if (!self)
        co_return;
    // Cleared after either answer, so a later close attempt can ask again.
    self->setProperty(asking, false);
    if (discard)
        OverlayLayer::pop(self.data());
}
