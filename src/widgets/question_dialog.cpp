/*
 * Builds a card from a Question, shows it on an overlay host and hands the clicked answer back to
 * the waiting coroutine. ask() picks the host and the layer options, and the constructor lays the
 * card out in one of two looks. A button's click pops the layer with that answer's value. The
 * controls are created without texts; retranslate() fills them in through the question's
 * functions.
 */
#include "widgets/question_dialog.h"

#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

Question::Text Question::fixed(QString text)
{
    // The closure owns the text and returns a copy on each call, so it can be read again at every
    // language change.
    return [text = std::move(text)] { return text; };
}

// Gives the clicked answer's value, or nullopt when the question closes without one or no host is
// found for the context.
QCoro::Task<std::optional<bool>> QuestionDialog::ask(QWidget* context, Question question)
{
    OverlayHost* host = question.overWindow ? OverlayHost::rootOf(context) : OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    OverlayLayerOptions options;
    options.objectName = question.objectName + QStringLiteral("_layer");
    options.barrierDismissible = question.barrierDismissible;
    options.placement = AdaptiveModalSheet::centeredPlacement(question.look == Question::Look::Badge ? 340 : 400);
    // The options are filled in before this line because the question is moved into the dialog
    // here and must not be read afterwards.
    auto task = host->show<bool>(new QuestionDialog(std::move(question)), std::move(options));
    co_return co_await std::move(task);
}

QuestionDialog::QuestionDialog(Question question, QWidget* parent)
    : QWidget(parent), _question(std::move(question)), _card(new DialogCard)
{
    setObjectName(_question.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    const bool badgeLook = _question.look == Question::Look::Badge;
    _card->setBorderVisible(true);
    if (badgeLook) {
        _card->setCornerRadius(22);
        _card->setButtonsFill(true);
        _card->setPadding(QMargins(22, 24, 22, 20));

        const QColor tint = AppColors::of(this, _question.iconRole);
        auto* badge = new QLabel;
        badge->setObjectName(QStringLiteral("question_badge"));
        badge->setPixmap(AppIcons::badge(_question.icon, tint, 56, 28));
        badge->setAlignment(Qt::AlignCenter);
        _card->body()->addWidget(badge, 0, Qt::AlignHCenter);

        _title = new QLabel;
        _title->setObjectName(QStringLiteral("question_title"));
        // Plain text shows angle brackets and ampersands in a title as they are instead of reading
        // them as markup.
        _title->setTextFormat(Qt::PlainText);
        _title->setAlignment(Qt::AlignCenter);
        _title->setWordWrap(true);
        _title->setFont(AppFonts::ui(18, QFont::Bold));
        _card->body()->addWidget(_title);

        _message = new QLabel;
        _message->setObjectName(QStringLiteral("question_message"));
        _message->setTextFormat(Qt::PlainText);
        _message->setAlignment(Qt::AlignCenter);
        _message->setWordWrap(true);
        _message->setFont(AppFonts::ui(14));
        _card->body()->addWidget(_message);
    } else {
        _card->setPadding(QMargins(22, 20, 22, 18));
        _card->setHeaderIcon(_question.icon);
        _card->setHeaderIconRole(_question.iconRole);
        _paragraph = new ParagraphLabel(1.45);
        _paragraph->setObjectName(QStringLiteral("question_message"));
        _paragraph->setFont(AppFonts::ui(14));
        _card->body()->addWidget(_paragraph);
    }
    // Buttons are appended in the order of the answers, which retranslate() relies on to pair them
    // by index. as_const keeps the loop from detaching the list.
    for (const Question::Answer& answer : std::as_const(_question.answers)) {
        auto* button = new AppButton(answer.variant);
        button->setObjectName(answer.objectName);
        const bool value = answer.value;
        connect(button, &QPushButton::clicked, this, [this, value] { OverlayLayer::pop(this, value); });
        if (answer.focused)
            OverlayLayer::setFirstFocus(button);
        if (badgeLook) {
            button->setFixedHeight(42);
            _card->addButton(button);
        } else {
            _card->addButton(button, 0);
        }
        _buttons.append(button);
    }
    // The badge look has its texts before it is placed, as its size follows them.
    if (badgeLook)
        retranslate();
    // Installing runs retranslate() at once, which gives the header look its first texts, so it
    // has to follow the creation of the labels and buttons.
    RetranslateHook::install(this);
}

void QuestionDialog::retranslate()
{
    // Calling an empty std::function throws, so a title, message or label that was not set becomes
    // an empty text.
    const QString title = _question.title ? _question.title() : QString();
    const QString message = _question.message ? _question.message() : QString();
    // _title exists only in the badge look, so it tells which of the two sets of controls was
    // built.
    if (_title) {
        _title->setText(title);
        _message->setText(message);
    } else {
        _card->setTitle(title);
        _paragraph->setParagraph(message);
    }
    for (int i = 0; i < _buttons.size(); ++i) {
        const Question::Text& label = _question.answers.at(i).label;
        _buttons.at(i)->setLabel(label ? label() : QString());
    }
}
