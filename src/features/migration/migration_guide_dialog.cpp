/*
 * Builds a scrollable guide from a constant table of cards and shows it in a modal sheet. The
 * constructor lays out the labels without their translated texts and names them after the card
 * ids; retranslate() finds them by the same names and fills them in, so one table drives both
 * passes. Those lookups are used without a null check, which is why the names must match and the
 * children must exist first. The close button pops the overlay, which lets show() complete.
 */
#include "features/migration/migration_guide_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A text of the table, read in the dialog's language when it is shown.
using Text = QString (AppLocalizationsTexts::*)() const;

// The id is the prefix of the card's object names and must be unique, since findChild() returns
// only one match and a second card would keep empty labels. All three steps need a value: a
// shorter list would leave null member pointers that retranslate() calls.
struct GuideCard
{
    const char* id;
    AppIcon icon;
    AppColorRole color;
    Text title;
    Text badge;
    Text steps[3];
};

// The order here is the order on screen. Building and translating both loop over the table, so a
// new entry needs no further code in this class, only its texts.
const GuideCard guideCards[] = {
    {"guide_google",
     AppIcon::QrCode,
     AppColorRole::ActionSky,
     &AppLocalizationsTexts::guideGoogleTitle,
     &AppLocalizationsTexts::guideGoogleBadge,
     {&AppLocalizationsTexts::guideGoogleStep1, &AppLocalizationsTexts::guideGoogleStep2,
      &AppLocalizationsTexts::guideGoogleStep3}},
    {"guide_bitwarden",
     AppIcon::ShieldOutline,
     AppColorRole::Accent,
     &AppLocalizationsTexts::guideBitwardenTitle,
     &AppLocalizationsTexts::guideBitwardenBadge,
     {&AppLocalizationsTexts::guideBitwardenStep1, &AppLocalizationsTexts::guideBitwardenStep2,
      &AppLocalizationsTexts::guideBitwardenStep3}},
    {"guide_aegis",
     AppIcon::Key,
     AppColorRole::Success,
     &AppLocalizationsTexts::guideAegisTitle,
     &AppLocalizationsTexts::guideAegisBadge,
     {&AppLocalizationsTexts::guideAegisStep1, &AppLocalizationsTexts::guideAegisStep2,
      &AppLocalizationsTexts::guideAegisStep3}},
    {"guide_microsoft",
     AppIcon::InfoOutline,
     AppColorRole::Warning,
     &AppLocalizationsTexts::guideMicrosoftTitle,
     &AppLocalizationsTexts::guideMicrosoftBadge,
     {&AppLocalizationsTexts::guideMicrosoftStep1, &AppLocalizationsTexts::guideMicrosoftStep2,
      &AppLocalizationsTexts::guideMicrosoftStep3}},
};

// "guide_aegis" with "step" gives "guide_aegis_step"; callers append the step number, as in
// "guide_aegis_step1".
QString idOf(const GuideCard& card, const char* part)
{
    return QString::fromLatin1(card.id) + QLatin1Char('_') + QString::fromLatin1(part);
}

// Returns a widget without a parent; adding it to the list's layout hands over ownership. The
// title, badge and step labels stay empty until retranslate() runs.
QWidget* buildCard(const GuideCard& card)
{
    auto* box = new SurfaceBox(AppColorRole::Card, AppColorRole::CardBorder);
    box->setObjectName(QString::fromLatin1(card.id));
    box->setCornerRadius(14);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::badge(card.icon, AppColors::color(card.color, false), 32, 18));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel;
    title->setObjectName(idOf(card, "title"));
    title->setFont(AppFonts::ui(15, QFont::Bold));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* badgeBox = new SurfaceBox(AppColorRole::AccentSoft);
    badgeBox->setCornerRadius(6);
    auto* badgeLayout = new QHBoxLayout(badgeBox);
    badgeLayout->setContentsMargins(6, 1, 6, 1);
    auto* badge = new QLabel;
    badge->setObjectName(idOf(card, "badge"));
    badge->setFont(AppFonts::ui(11, QFont::DemiBold));
    badgeLayout->addWidget(badge);
    // The stretch takes the spare width, so the coloured box stays as wide as its text instead of
    // filling the card.
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badgeBox);
    badgeRow->addStretch(1);
    titles->addLayout(badgeRow);
    head->addLayout(titles, 1);
    layout->addLayout(head);
    for (int step = 0; step < 3; ++step) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* circle = new SurfaceBox(AppColorRole::AccentSoft);
        circle->setCornerRadius(10);
        circle->setFixedSize(20, 20);
        auto* circleLayout = new QHBoxLayout(circle);
        circleLayout->setContentsMargins(0, 0, 0, 0);
        // Digits need no translation, so they are set once here and the label gets no object name.
        auto* number = new QLabel(QString::number(step + 1));
        number->setAlignment(Qt::AlignCenter);
        number->setFont(AppFonts::ui(11, QFont::Bold));
        circleLayout->addWidget(number);
        // Top alignment keeps the number beside the first line when the step text wraps.
        row->addWidget(circle, 0, Qt::AlignTop);
        auto* text = new QLabel;
        text->setObjectName(idOf(card, "step") + QString::number(step + 1));
        text->setWordWrap(true);
        text->setFont(AppFonts::ui(13));
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    return box;
}

} // namespace

QCoro::Task<void> MigrationGuideDialog::show(QWidget* context)
{
    // The sheet's bool result is dropped: the guide closes without a value, and the caller learns
    // only that it is gone.
    auto shown = AdaptiveModalSheet::show<bool>(context, [] { return new MigrationGuideDialog; }, 600, 0.88);
    co_await std::move(shown);
}

MigrationGuideDialog::MigrationGuideDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("migration_guide_dialog"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new DialogCard;
    card->setHeaderIcon(AppIcon::Notes);
    card->setClosable(true);
    connect(card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    card->closeButton()->setObjectName(QStringLiteral("migration_guide_close"));
    outer->addWidget(card);

    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 4, 0);
    cards->setSpacing(12);
    for (const GuideCard& guide : guideCards)
        cards->addWidget(buildCard(guide));
    auto* footer = new InlineMessage(InlineMessage::Kind::Success);
    footer->setObjectName(QStringLiteral("migration_guide_footer"));
    footer->setIcon(AppIcon::ShieldOutline);
    cards->addWidget(footer);
    // Takes up spare height when the sheet is taller than the content, so the cards stay together
    // at the top.
    cards->addStretch(1);
    auto* scroll = new DialogScrollBody(list);
    scroll->setObjectName(QStringLiteral("migration_guide_scroll"));
    card->body()->addWidget(scroll, 1);
    // Comes last because retranslate() looks up the title card, every label and the footer, and
    // uses them at once.
    RetranslateHook::install(this);
}

void MigrationGuideDialog::keyPressEvent(QKeyEvent* event)
{
    // The scroll body takes no Tab stop and the close button is the only one, so the page keys
    // scroll the text from wherever the focus is in the guide.
    QScrollBar* bar = findChild<DialogScrollBody*>()->verticalScrollBar();
    // The handled keys are not passed on. A key event starts out accepted, so it ends here and no
    // parent acts on it as well.
    switch (event->key()) {
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    default:
        // The base class ignores keys it has no use for, which lets them travel on to the parent
        // widgets.
        QWidget::keyPressEvent(event);
        break;
    }
}

// Sets texts only and creates nothing, so it can run again after each language change.
void MigrationGuideDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto* card = findChild<DialogCard*>();
    card->setTitle(texts.migrationGuide());
    card->setSubtitle(texts.migrationGuideSubtitle());
    for (const GuideCard& guide : guideCards) {
        // The member pointer is applied to the current texts and then called. The outer
        // parentheses are required, because a call binds tighter than the .* operator.
        findChild<QLabel*>(idOf(guide, "title"))->setText((texts.*guide.title)());
        findChild<QLabel*>(idOf(guide, "badge"))->setText((texts.*guide.badge)());
        for (int step = 0; step < 3; ++step)
            findChild<QLabel*>(idOf(guide, "step") + QString::number(step + 1))->setText((texts.*guide.steps[step])());
    }
    findChild<InlineMessage*>(QStringLiteral("migration_guide_footer"))->setText(texts.migrationGuideFooter());
}
