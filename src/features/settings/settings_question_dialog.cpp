/*
 * Shows one question or notice in an overlay and turns the clicked button into a bool. ask() opens
 * the layer and waits; each button pops it with its own answer. The constructor decides from the
 * question whether a cancel button exists, and retranslate() reads the texts again through the
 * question's functions.
 */
#include "features/settings/settings_question_dialog.h"

#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<std::optional<bool>> SettingsQuestionDialog::ask(QWidget* context, SettingsQuestion question)
{
    OverlayLayerOptions options;
    // Read before the question is moved into the dialog below.
    options.objectName = question.objectName + QStringLiteral("_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<bool>(context, new SettingsQuestionDialog(std::move(question)), std::move(options));
    co_return co_await std::move(task);
}

// The confirm button takes its variant from the member, as the parameter has already been moved
// from. This needs _question to stay declared before _confirm, because members are initialised in
// the order of their declaration.
SettingsQuestionDialog::SettingsQuestionDialog(SettingsQuestion question, QWidget* parent)
    : QWidget(parent), _question(std::move(question)), _card(new DialogCard), _message(new ParagraphLabel(1.45)),
      _confirm(new AppButton(_question.confirmVariant))
{
    setObjectName(_question.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setBorderVisible(true);
    _card->setPadding(QMargins(22, 20, 22, 18));
    _card->setHeaderIcon(_question.icon);
    _card->setHeaderIconRole(_question.iconRole);
    _message->setObjectName(QStringLiteral("settings_question_message"));
    _message->setFont(AppFonts::ui(14));
    _card->body()->addWidget(_message);
    if (_question.cancelLabel) {
        _cancel = new AppButton(AppButton::Variant::Text);
        _cancel->setObjectName(_question.objectName + QStringLiteral("_cancel"));
        // Answers false and not an empty value, so a caller can tell Cancel from a dialog that was
        // dismissed.
        connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
        _card->addButton(_cancel, 0);
    }
    _confirm->setObjectName(_question.objectName + QStringLiteral("_confirm"));
    connect(_confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    _card->addButton(_confirm, 0);
    RetranslateHook::install(this);
}

void SettingsQuestionDialog::retranslate()
{
    _card->setTitle(_question.title ? _question.title() : QString());
    _message->setParagraph(_question.message ? _question.message() : QString());
    // The button exists only when cancelLabel was set, so the function can be called here without
    // a test of its own.
    if (_cancel)
        _cancel->setLabel(_question.cancelLabel());
    _confirm->setLabel(_question.confirmLabel ? _question.confirmLabel() : QString());
}
