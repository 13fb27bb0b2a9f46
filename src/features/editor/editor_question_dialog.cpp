/*
 * Shows a question with two answer buttons in an overlay and returns the answer of the one
 * pressed. ask is the general entry; confirmDiscard fills in a question about unsaved changes, and
 * closeOrConfirmDiscard adds the decision whether a dialog may close. The answer travels from the
 * button's click through OverlayLayer::pop to the coroutine waiting in ask, and from there up to
 * the callers.
 */
#include "features/editor/editor_question_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Returns nullopt when the context has no overlay host, so callers have to tell "no answer" from
// false.
QCoro::Task<std::optional<bool>> EditorQuestionDialog::ask(QWidget* context, EditorQuestion question)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host)
        co_return std::nullopt;
    OverlayLayerOptions options;
    // The options read from the question first, because it is moved into the dialog further down
    // and its strings must not be used after that.
    options.objectName = question.objectName + QStringLiteral("_layer");
    options.barrierDismissible = question.barrierDismissible;
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = host->show<bool>(new EditorQuestionDialog(std::move(question)), std::move(options));
    co_return co_await std::move(task);
}

// True means discard. No answer at all counts as false, so edits are dropped only after an
// explicit press on the discard button.
QCoro::Task<bool> EditorQuestionDialog::confirmDiscard(QWidget* context, QString objectName, QString title,
                                                       QString message, QString discardObjectName)
{
    const AppLocalizations texts = AppLocalizations::of(context);
    EditorQuestion question;
    question.objectName = std::move(objectName);
    question.icon = AppIcon::EditOff;
    question.title = std::move(title);
    question.message = std::move(message);
    question.leftLabel = texts.discardChanges();
    question.leftObjectName = std::move(discardObjectName);
    question.leftVariant = AppButton::Variant::Text;
    question.leftAnswer = true;
    question.rightLabel = texts.continueEditing();
    question.rightObjectName = QStringLiteral("btn_continue_editing");
    question.rightVariant = AppButton::Variant::Primary;
    question.rightAnswer = false;
    // A tap beside the card must not settle a question about losing edits.
    question.barrierDismissible = false;
    auto task = ask(context, std::move(question));
    const std::optional<bool> discard = co_await std::move(task);
    co_return discard.value_or(false);
}

// Closes an unchanged dialog at once and a changed one only after the user agrees to discard. The
// caller passes the dirty state in, and it is not read again once the question has been answered.
QCoro::Task<void> EditorQuestionDialog::closeOrConfirmDiscard(QWidget* dialog, bool dirty, QString objectName,
                                                              QString title, QString message, QString discardObjectName)
{
    // Kept on the dialog itself, so the guard needs no member in each dialog.
    static const char* const asking = "qd_discard_question_open";
    // A second close attempt while the question is open ends here, so questions do not stack up.
    // This comes before the dirty check, so such an attempt cannot close the dialog under its own
    // question either.
    if (dialog->property(asking).toBool())
        co_return;
    if (!dirty) {
        OverlayLayer::pop(dialog);
        co_return;
    }
    // The dialog may be destroyed while the question is open, so after the wait it is reached only
    // through this guarded pointer.
    QPointer<QWidget> self(dialog);
    dialog->setProperty(asking, true);
    auto task = confirmDiscard(dialog, std::move(objectName), std::move(title), std::move(message),
                               std::move(discardObjectName));
    const bool discard = co_await std::move(task);
    if (!self)
        co_return;
    // Cleared on either answer: after "continue editing", the next close attempt has to ask again.
    self->setProperty(asking, false);
    if (discard)
        OverlayLayer::pop(self.data());
}

// The parameter has been moved from by the time the body runs, so everything below reads _question
// instead.
EditorQuestionDialog::EditorQuestionDialog(EditorQuestion question, QWidget* parent)
    : QWidget(parent), _question(std::move(question)), _card(new DialogCard)
{
    setObjectName(_question.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setCornerRadius(22);
    _card->setBorderVisible(true);
    _card->setButtonsFill(true);
    _card->setPadding(QMargins(22, 24, 22, 20));

    const QColor tint = AppColors::of(this, _question.iconRole);
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("question_badge"));
    badge->setPixmap(AppIcons::badge(_question.icon, tint, 56, 28));
    badge->setAlignment(Qt::AlignCenter);
    _card->body()->addWidget(badge, 0, Qt::AlignHCenter);

    auto* title = new QLabel(_question.title);
    title->setObjectName(QStringLiteral("question_title"));
    // Callers supply the title and message, so both are shown literally: a "<b>" in them appears
    // as typed.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(AppFonts::ui(18, QFont::Bold));
    _card->body()->addWidget(title);

    auto* message = new QLabel(_question.message);
    message->setObjectName(QStringLiteral("question_message"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setFont(AppFonts::ui(14));
    _card->body()->addWidget(message);

    // The click comes long after this constructor has returned, so the handler captures the answer
    // by value. Popping with a bool matches the show<bool> that ask waits on; another type would
    // not fit it.
    auto addAnswer = [this](const QString& label, const QString& name, AppButton::Variant variant, bool answer) {
        auto* button = new AppButton(variant, label);
        button->setObjectName(name);
        button->setFixedHeight(42);
        connect(button, &QPushButton::clicked, this, [this, answer] { OverlayLayer::pop(this, answer); });
        _card->addButton(button);
    };
    // Buttons are added in reading order, left one first. Each carries its own answer, so the
    // meaning of true depends on the question and not on the side.
    addAnswer(_question.leftLabel, _question.leftObjectName, _question.leftVariant, _question.leftAnswer);
    addAnswer(_question.rightLabel, _question.rightObjectName, _question.rightVariant, _question.rightAnswer);
}
