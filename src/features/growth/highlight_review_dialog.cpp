#include "features/growth/highlight_review_dialog.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/platform_utils.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/growth_nudge_service.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QPointer>
#include <QVBoxLayout>

QString HighlightReviewDialog::thanksText()
{
    return AppLocaleState::pick(QStringLiteral("感谢你的认可与支持！"), QStringLiteral("Thank you for supporting Quendrel!"));
}

QCoro::Task<void> HighlightReviewDialog::show(QWidget* context, FeedbackOperations* operations, int activeRecordCount)
{
    QPointer<QWidget> owner(context);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("highlight_review_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<Choice>(context, new HighlightReviewDialog(activeRecordCount), std::move(options));
    const std::optional<Choice> choice = co_await std::move(task);
    if (!choice)
        co_return;
    GrowthNudgeService& growth = GrowthNudgeService::instance();
    auto mark = growth.markReviewPromptHandled();
    co_await std::move(mark);
    if (*choice == Choice::Rate) {
        auto resolve = growth.resolveStoreReviewUrl();
        const QString address = co_await std::move(resolve);
        const QUrl url(address, QUrl::StrictMode);
        const bool opened = url.isValid() && !url.scheme().isEmpty() && PlatformUtils::openUrl(url);
        if (!opened && owner && owner->isVisible())
            AppToast::showInfo(owner, thanksText());
    } else if (*choice == Choice::Feedback && owner) {
        auto feedback = FeedbackDialog::show(owner, operations);
        co_await std::move(feedback);
    }
}

HighlightReviewDialog::HighlightReviewDialog(int activeRecordCount, QWidget* parent)
    : QWidget(parent), _count(activeRecordCount), _card(new DialogCard), _content(new ParagraphLabel),
      _rate(new AppButton(AppButton::Variant::Primary)), _feedback(new AppButton(AppButton::Variant::Outlined)),
      _later(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("highlight_review_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Star);
    _card->body()->addWidget(_content);
    _rate->setObjectName(QStringLiteral("btn_review_rate"));
    _rate->setAppIcon(AppIcon::Star);
    _feedback->setObjectName(QStringLiteral("btn_review_feedback"));
    _feedback->setAppIcon(AppIcon::EditNote);
    _later->setObjectName(QStringLiteral("btn_review_later"));
    for (AppButton* button : {_rate, _feedback, _later}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _card->body()->addWidget(button);
    }
    connect(_rate, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Rate); });
    connect(_feedback, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Feedback); });
    connect(_later, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Later); });
    RetranslateHook::install(this);
}

void HighlightReviewDialog::retranslate()
{
    const QString count = QString::number(_count);
    _card->setTitle(AppLocaleState::pick(QStringLiteral("用着顺手吗？"), QStringLiteral("Enjoying Quendrel?")));
    _content->setParagraph(AppLocaleState::pick(
        QStringLiteral("你已安全托管 ") + count
            + QStringLiteral(" 个身份凭据！作为一款零广告、零追踪的免费工具，你的好评或吐槽都能帮我们做得更好。"),
        QStringLiteral("You now safeguard ") + count
            + QStringLiteral(" credentials here! As a free, zero-tracking tool, your rating or feedback means a lot to us.")));
    _rate->setLabel(AppLocaleState::pick(QStringLiteral("非常顺手，去商店打分鼓励"), QStringLiteral("Love it — Rate on Store")));
    _feedback->setLabel(
        AppLocaleState::pick(QStringLiteral("遇到问题 / 提改进建议"), QStringLiteral("Report Issue / Suggest Feature")));
    _later->setLabel(AppLocaleState::pick(QStringLiteral("以后再说"), QStringLiteral("Maybe Later")));
}
