/*
 * A yes-or-no dialog opened as an overlay layer and awaited as a coroutine. show creates the
 * dialog, each button pops the layer with its answer, and that answer resumes show. The
 * constructor builds the widgets without any visible text; retranslate supplies it, so it can run
 * again for another language.
 */
#include "features/home/locked_logout_confirm_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<bool> LockedLogoutConfirmDialog::show(QWidget* context)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("logout_confirm_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<bool>(context, new LockedLogoutConfirmDialog, std::move(options));
    const std::optional<bool> answer = co_await std::move(task);
    // The answer is empty when the layer closes without a button's value, and that counts as no: a
    // log-out needs an explicit true.
    co_return answer.value_or(false);
}

LockedLogoutConfirmDialog::LockedLogoutConfirmDialog(QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _content(new QLabel), _cancel(new AppButton(AppButton::Variant::Text)),
      _confirm(new AppButton(AppButton::Variant::Danger))
{
    setObjectName(QStringLiteral("logout_confirm_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _content->setWordWrap(true);
    _card->body()->addWidget(_content);
    _cancel->setObjectName(QStringLiteral("btn_logout_cancel"));
    _confirm->setObjectName(QStringLiteral("btn_logout_confirm"));
    _card->addButton(_cancel, 0);
    _card->addButton(_confirm, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    // The value is a bool because show opened the layer for that type; a new way to close the
    // dialog must pop a bool or nothing.
    connect(_confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    RetranslateHook::install(this);
}

void LockedLogoutConfirmDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.logout());
    _content->setText(texts.logoutConfirmContent());
    _cancel->setLabel(texts.cancel());
    _confirm->setLabel(texts.logoutAccount());
}
