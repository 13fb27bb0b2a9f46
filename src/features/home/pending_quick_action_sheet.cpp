/*
 * A sheet of buttons that answers which action was chosen. One static table feeds it: the
 * constructor makes a button per row, and retranslate finds each button again by its object name
 * to label it. A click pops the layer with that row's action, which show returns to its caller.
 */
#include "features/home/pending_quick_action_sheet.h"

#include "core/localization/app_locale_state.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"

#include <QVBoxLayout>

namespace {
// The key is both the button's object name and the handle retranslate finds it by, so each row
// needs its own: with a repeated key the second button would stay without a label.
struct Entry
{
    PendingQuickActionSheet::Action action;
    const char* key;
    const char* zh;
    const char* en;
};
// Row order is the order of the buttons on the sheet. A new row needs no other change here beyond
// its enum value.
constexpr Entry entries[] = {
    {PendingQuickActionSheet::Action::addCredential, "quick_action_add", "添加凭据", "Add Credential"},
    {PendingQuickActionSheet::Action::scanQr, "quick_action_scan", "扫描二维码", "Scan QR Code"},
    {PendingQuickActionSheet::Action::importClipboard, "quick_action_clipboard", "从剪贴板导入", "Import from Clipboard"},
    {PendingQuickActionSheet::Action::randomPassword, "quick_action_password", "随机密码", "Random Password"},
};
} // namespace

QCoro::Task<std::optional<PendingQuickActionSheet::Action>> PendingQuickActionSheet::show(QWidget* context)
{
    auto task = AdaptiveModalSheet::show<Action>(context, [] { return new PendingQuickActionSheet; }, 420);
    co_return co_await std::move(task);
}

PendingQuickActionSheet::PendingQuickActionSheet(QWidget* parent) : QWidget(parent), _card(new DialogCard)
{
    setObjectName(QStringLiteral("quick_action_sheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setClosable(true);
    for (const Entry& entry : entries) {
        auto* button = new AppButton(AppButton::Variant::Outlined);
        button->setObjectName(QString::fromUtf8(entry.key));
        const Action action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] { OverlayLayer::pop(this, action); });
        _card->body()->addWidget(button);
    }
    // Closing pops no value, so show returns an empty optional.
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    RetranslateHook::install(this);
}

void PendingQuickActionSheet::retranslate()
{
    _card->setTitle(AppLocaleState::pick(QStringLiteral("快捷操作"), QStringLiteral("Quick Actions")));
    _card->setSubtitle(AppLocaleState::pick(QStringLiteral("占位面板：完整的快捷操作面板尚未接入"),
                                            QStringLiteral("Stand-in sheet: the full quick action sheet is not built in yet")));
    for (const Entry& entry : entries) {
        // findChild searches the whole subtree, so it reaches buttons that sit deep inside the
        // card, and no member has to hold them.
        if (auto* button = findChild<AppButton*>(QString::fromUtf8(entry.key)))
            button->setLabel(AppLocaleState::pick(QString::fromUtf8(entry.zh), QString::fromUtf8(entry.en)));
    }
}
