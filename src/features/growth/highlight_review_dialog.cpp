/*
 * Shows a modal card with three buttons and carries out the answer. The static show() puts the
 * dialog into an overlay layer and waits; a button pops that layer with a Choice, which arrives as
 * the awaited value. The answer is first recorded through the growth service, and after that the
 * rating address is opened or the feedback dialog shown. Closing without a button brings no value
 * and ends the flow with nothing recorded.
 */
#include "features/growth/highlight_review_dialog.h"

#include "core/localization/app_localizations.h"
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
    // A static text for the toast after the dialog closed: no widget scope at hand.
    return AppLocalizations::inSessionLanguage().reviewThanks();
}

QCoro::Task<void> HighlightReviewDialog::show(QWidget* context, GrowthNudgeService& growth,
                                              ClipboardGuardService& clipboard, FeedbackOperations* operations,
                                              int activeRecordCount)
{
    // The context can be destroyed while one of the awaits below is pending; the guard then reads
    // null, and the toast and the feedback dialog are skipped.
    QPointer<QWidget> owner(context);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("highlight_review_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<Choice>(context, new HighlightReviewDialog(activeRecordCount), std::move(options));
    const std::optional<Choice> choice = co_await std::move(task);
    // Later is a value as well, so it passes this test and marks the prompt; only an empty
    // optional leaves the flag alone.
    if (!choice)
        co_return;
    // Recorded before the choice is acted on, so an address that fails to open or a feedback
    // dialog left unsent does not bring the prompt back.
    auto mark = growth.markReviewPromptHandled();
    co_await std::move(mark);
    if (*choice == Choice::Rate) {
        auto resolve = growth.resolveStoreReviewUrl();
        const QString address = co_await std::move(resolve);
        const QUrl url(address, QUrl::StrictMode);
        // A relative address can still be a valid QUrl: with an empty site address the text starts
        // at "/download" or "/en/download" and has no scheme. The scheme test keeps it from being
        // opened, and the thanks toast appears instead.
        const bool opened = url.isValid() && !url.scheme().isEmpty() && PlatformUtils::openUrl(url);
        if (!opened && owner && owner->isVisible())
            AppToast::showInfo(owner, thanksText());
    } else if (*choice == Choice::Feedback && owner) {
        auto feedback = FeedbackDialog::show(owner, operations, clipboard);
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
    // The value popped here is what the await in show() receives, so its type must stay the Choice
    // given to OverlayHost::show.
    connect(_rate, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Rate); });
    connect(_feedback, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Feedback); });
    connect(_later, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Choice::Later); });
    RetranslateHook::install(this);
}

// The constructor sets no texts; they come from here. The content is rebuilt with the count given
// at construction, which does not follow later changes of the records.
void HighlightReviewDialog::retranslate()
{
    _card->setTitle(AppLocalizations::of(this).reviewPromptTitle());
    _content->setParagraph(AppLocalizations::of(this).reviewPromptContent(_count));
    _rate->setLabel(AppLocalizations::of(this).reviewRateOnStore());
    _feedback->setLabel(AppLocalizations::of(this).reviewReportIssue());
    _later->setLabel(AppLocalizations::of(this).reviewMaybeLater());
}
