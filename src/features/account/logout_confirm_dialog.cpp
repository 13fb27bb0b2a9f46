/*
 * Asks for confirmation of a logout on a modal card and hands the answer back as a coroutine
 * result. show() puts a new dialog in an overlay layer and waits for that layer; the buttons end
 * the wait by popping it with a bool. Captions, fonts and the badge are left to retranslate(),
 * which the installed hook runs.
 */
#include "features/account/logout_confirm_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

// The result has three states, so a caller must look at the value inside: after "Cancel" the
// optional holds false, and an optional holding false still counts as true in a condition.
QCoro::Task<std::optional<bool>> LogoutConfirmDialog::show(QWidget* context, QString accountLabel)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("account_logout_layer");
    // The same constant limits the dialog's own width, so the placement and the widget agree on
    // 340.
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<bool>(context, new LogoutConfirmDialog(std::move(accountLabel)), std::move(options));
    co_return co_await std::move(task);
}

LogoutConfirmDialog::LogoutConfirmDialog(QString accountLabel, QWidget* parent)
    : QWidget(parent), _accountLabel(std::move(accountLabel)), _card(new DialogCard), _badge(new QLabel),
      _title(new QLabel), _question(new ParagraphLabel(1.4)), _warning(new InlineMessage(InlineMessage::Kind::Warning)),
      _cancel(new AppButton(AppButton::Variant::Outlined)), _confirm(new AppButton(AppButton::Variant::Danger))
{
    setObjectName(QStringLiteral("account_logout_dialog"));
    setMaximumWidth(maxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card was made without a parent; adding it to this layout makes the dialog its parent and
    // owner.
    layout->addWidget(_card);

    _badge->setAlignment(Qt::AlignCenter);
    _title->setObjectName(QStringLiteral("account_logout_title"));
    _title->setAlignment(Qt::AlignCenter);
    _question->setObjectName(QStringLiteral("account_logout_question"));
    _question->setAlignment(Qt::AlignCenter);
    _warning->setObjectName(QStringLiteral("account_logout_warning"));
    _card->body()->setSpacing(12);
    _card->body()->addWidget(_badge);
    _card->body()->addWidget(_title);
    _card->body()->addWidget(_question);
    _card->body()->addWidget(_warning);

    _cancel->setObjectName(QStringLiteral("btn_account_logout_cancel"));
    _confirm->setObjectName(QStringLiteral("btn_account_logout_confirm"));
    for (AppButton* button : {_cancel, _confirm})
        button->setMinimumHeight(44);
    _card->setButtonsFill(true);
    _card->addButton(_cancel);
    _card->addButton(_confirm);
    // The popped value must be a bool, the type show() asks of the layer.
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    connect(_confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    setTabOrder(_cancel, _confirm);
    // Comes last, once the card is put together, because retranslate() writes to the labels, the
    // warning and both buttons.
    RetranslateHook::install(this);
}

void LogoutConfirmDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // A red sign on two tinted rings.
    _badge->setPixmap(AppIcons::badge(AppIcon::Person, AppColors::of(this, AppColorRole::Error), 64, 28));
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    _title->setText(texts.logout());
    _question->setFont(AppFonts::ui(14));
    // The label is kept as a member so that the question can be built again in another language.
    // With the label "lin" it is logoutConfirmAccount("lin"); with an empty one it is the prompt
    // that names no account.
    _question->setParagraph(_accountLabel.isEmpty() ? texts.logoutConfirmPrompt()
                                                    : texts.logoutConfirmAccount(_accountLabel));
    _warning->setText(texts.logoutRiskWarning());
    _cancel->setFont(AppFonts::ui(14));
    _cancel->setLabel(texts.cancel());
    _confirm->setFont(AppFonts::ui(14, QFont::Bold));
    _confirm->setLabel(texts.logout());
}
