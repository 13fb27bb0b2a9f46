/*
 * Asks for consent to the privacy notice and runs a callback once the consent is stored. Agreeing,
 * on the panel or on the warning, goes through handleAgree(), which waits for the store, closes
 * the panel's layer if it has one and then calls the callback. Disagreeing pushes a warning card
 * that offers to agree after all or, by platform, to go back or to exit. The flags _agreeing and
 * _agreed let one attempt run at a time and stop further ones after a success.
 */
#include "features/consent/privacy_agreement_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/platform_utils.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr double lineHeight = 1.45;
} // namespace

PrivacyAgreementDialog::PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget* parent)
    : DialogCard(parent), _onAgreed(std::move(onAgreed))
{
    setObjectName(QStringLiteral("privacy_agreement_dialog"));
    setMaximumWidth(maxWidth);
    setPadding(QMargins(24, 24, 24, 20));
    setSpacing(14);
    setCornerRadius(24);
    setBorderVisible(true);
    setButtonsFill(true);
    // build() creates the labels and buttons that retranslate() writes to, so it has to come
    // before the hook.
    build();
    RetranslateHook::install(this, [this] { retranslate(); });
}

void PrivacyAgreementDialog::build()
{
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("privacy_badge"));
    badge->setFixedSize(52, 52);
    // Drawn at the label's fixed size of 52; the two numbers change together.
    badge->setPixmap(AppIcons::badge(AppIcon::ShieldOutline, AppColors::accent(), 52, 26));
    body()->addWidget(badge, 0, Qt::AlignHCenter);

    _title = new QLabel;
    _title->setObjectName(QStringLiteral("privacy_title"));
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignHCenter);
    body()->addWidget(_title);

    _content = new ParagraphLabel(lineHeight);
    _content->setObjectName(QStringLiteral("privacy_content"));
    body()->addWidget(_content);

    auto* strip = new SurfaceBox(AppColorRole::AccentSoft);
    strip->setObjectName(QStringLiteral("privacy_links"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(6, 6, 6, 6);
    stripRow->setSpacing(2);
    // This stretch and the one after the last link centre the row while there is room.
    stripRow->addStretch();
    // Links are made without a label; retranslate() supplies it.
    auto makeLink = [](const QString& name) {
        auto* link = new AppButton(AppButton::Variant::Link);
        link->setObjectName(name);
        link->setAppIcon(AppIcon::OpenInNew, AppButton::IconPosition::Trailing);
        link->setIconPixels(13);
        return link;
    };
    _userAgreementLink = makeLink(QStringLiteral("link_user_agreement"));
    _andLabel = new QLabel;
    // When the strip is short of room the links shrink their labels; "and" keeps its width.
    _andLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    _privacyLink = makeLink(QStringLiteral("link_privacy_policy"));
    stripRow->addWidget(_userAgreementLink);
    stripRow->addWidget(_andLabel);
    stripRow->addWidget(_privacyLink);
    stripRow->addStretch();
    body()->addWidget(strip);
    connect(_userAgreementLink, &QPushButton::clicked, this, [this] { UserAgreementDialog::show(this); });
    connect(_privacyLink, &QPushButton::clicked, this, [this] { PrivacyContentDialog::show(this); });

    _disagreeButton = new AppButton(AppButton::Variant::Outlined);
    _disagreeButton->setObjectName(QStringLiteral("btn_disagree_privacy"));
    _disagreeButton->setMinimumHeight(46);
    _disagreeButton->setPadding(12, 10);
    _agreeButton = new AppButton(AppButton::Variant::Primary);
    _agreeButton->setObjectName(QStringLiteral("btn_agree_privacy"));
    _agreeButton->setMinimumHeight(46);
    _agreeButton->setPadding(12, 10);
    addButton(_disagreeButton);
    addButton(_agreeButton);

    // The returned task is dropped; QCoro starts a coroutine at once and lets it run on without
    // its task.
    connect(_agreeButton, &QPushButton::clicked, this, [this] { handleAgree(this); });
    connect(_disagreeButton, &QPushButton::clicked, this, &PrivacyAgreementDialog::handleDisagree);
}

// Fonts are set with the texts, so each run of the hook renews both.
void PrivacyAgreementDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    _title->setText(texts.privacyNoticeDialogTitle());
    _content->setFont(AppFonts::ui(13));
    _content->setParagraph(texts.privacyNoticeDialogContent());
    const QFont linkFont = AppFonts::ui(13, QFont::DemiBold);
    _userAgreementLink->setFont(linkFont);
    _userAgreementLink->setLabel(texts.userAgreementInText());
    _andLabel->setFont(AppFonts::ui(13));
    _andLabel->setText(texts.andText());
    _privacyLink->setFont(linkFont);
    _privacyLink->setLabel(texts.privacyPolicyInText());
    _disagreeButton->setFont(AppFonts::ui(15, QFont::Medium));
    _disagreeButton->setLabel(texts.disagree());
    _agreeButton->setFont(AppFonts::ui(15, QFont::Bold));
    _agreeButton->setLabel(texts.agreeAndContinue());
}

QCoro::Task<void> PrivacyAgreementDialog::handleAgree(QWidget* context)
{
    // The store is the only wait; a second tap meanwhile would report consent twice.
    if (_agreeing || _agreed)
        co_return;
    _agreeing = true;
    // Both are tracked across the wait, during which the panel may be deleted.
    QPointer<PrivacyAgreementDialog> self(this);
    QPointer<QWidget> from(context);
    // The callers do not await this task, so a failure has to be dealt with here.
    try {
        co_await PrivacyService::acceptPrivacyAgreement();
    } catch (const std::exception& e) {
        // The panel stays and the user can tap again.
        qWarning().noquote() << QString::fromUtf8(e.what());
        // Cleared so that the next tap gets past the check at the top; _agreed is still false.
        if (self)
            self->_agreeing = false;
        co_return;
    }
    if (!self)
        co_return;
    // Shown as a pushed layer, the panel closes; as the root page nothing is closed.
    if (from && OverlayLayer::of(from))
        OverlayLayer::pop(from);
    // The callback may delete the panel, so a copy is called and the flags are set before it;
    // after the call no member is touched.
    const std::function<void()> onAgreed = self->_onAgreed;
    self->_agreeing = false;
    self->_agreed = true;
    if (onAgreed)
        onAgreed();
}

// Returns the card without showing it; handleDisagree() pushes it. It is built anew for each
// refusal, so its texts are in the language of that moment.
QWidget* PrivacyAgreementDialog::buildWarning()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool ios = PlatformUtils::isIOS();
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("privacy_refuse_warning"));
    card->setMaximumWidth(warningMaxWidth);
    card->setPadding(QMargins(24, 22, 24, 18));
    card->setSpacing(14);
    card->setTitle(texts.tipDialogTitle());
    auto* body = new ParagraphLabel(texts.privacyRefuseWarning(), lineHeight);
    body->setObjectName(QStringLiteral("privacy_refuse_text"));
    body->setFont(AppFonts::ui(13.5));
    card->body()->addWidget(body);
    // The card lies on a layer of its own, so the panel may be gone when a button is pressed. The
    // card itself is the context of each connection, so it still exists when a handler starts.
    QPointer<PrivacyAgreementDialog> self(this);
    auto agreeFromWarning = [self, card] {
        // The warning goes first; handleAgree() is then given the panel, so it looks for the
        // panel's layer and not for this one.
        OverlayLayer::pop(card);
        if (self)
            self->handleAgree(self);
    };
    QList<AppButton*> buttons;
    // iOS apps are not meant to quit themselves, so there the other button leads back to the
    // notice; elsewhere it exits.
    if (ios) {
        auto* back = new AppButton(AppButton::Variant::Text);
        back->setLabel(texts.backToReview());
        back->setObjectName(QStringLiteral("btn_privacy_back"));
        connect(back, &QPushButton::clicked, card, [card] { OverlayLayer::pop(card); });
        auto* agree = new AppButton(AppButton::Variant::Primary, texts.agreeAndContinue());
        agree->setObjectName(QStringLiteral("btn_privacy_warning_agree"));
        connect(agree, &QPushButton::clicked, card, agreeFromWarning);
        buttons = {back, agree};
    } else {
        auto* agree = new AppButton(AppButton::Variant::Link, texts.agreeAndContinue());
        agree->setObjectName(QStringLiteral("btn_privacy_warning_agree"));
        agree->setPadding(12, 8);
        connect(agree, &QPushButton::clicked, card, agreeFromWarning);
        auto* exit = new AppButton(AppButton::Variant::Danger, texts.exitApp());
        exit->setObjectName(QStringLiteral("btn_privacy_exit"));
        exit->setPadding(14, 8);
        exit->setCornerRadius(10);
        connect(exit, &QPushButton::clicked, card, [card] {
            OverlayLayer::pop(card);
            PlatformUtils::exitApp();
        });
        buttons = {agree, exit};
    }
    // The order of the list is the order in which the buttons are added.
    for (AppButton* button : buttons) {
        button->setFont(AppFonts::ui(14, QFont::DemiBold));
        card->addButton(button);
    }
    return card;
}

void PrivacyAgreementDialog::handleDisagree()
{
    // Without an overlay host there is nowhere to put the warning, and the press leaves the panel
    // as it is.
    OverlayHost* host = OverlayHost::of(this);
    if (!host)
        return;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("privacy_refuse_warning_layer");
    // The same maximum as on the card itself, so layer and card agree on the width.
    options.placement = AdaptiveModalSheet::centeredPlacement(warningMaxWidth);
    host->push(buildWarning(), options);
}
