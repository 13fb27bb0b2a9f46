/*
 * Puts a three-way question in an overlay layer and turns the pressed button into the result of a
 * coroutine. show() creates the dialog and waits; the buttons pop the layer with true, false or no
 * value, and that becomes the caller's answer. Both choices come from one helper, which also hands
 * their labels back to the constructor. The constructor only builds the structure, while texts and
 * fonts are set in retranslate().
 */
#include "features/account/switch_account_prompt_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/tap_area.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<std::optional<bool>> SwitchAccountPromptDialog::show(QWidget* context, int localRecordCount)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("switch_account_layer");
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    // The result has three states, so a caller has to tell false from none: testing the optional
    // itself only asks whether a choice was made, and would treat "only new" like "merge".
    auto task = OverlayHost::show<bool>(context, new SwitchAccountPromptDialog(localRecordCount), std::move(options));
    co_return co_await std::move(task);
}

SwitchAccountPromptDialog::SwitchAccountPromptDialog(int localRecordCount, QWidget* parent)
    : QWidget(parent), _count(localRecordCount), _card(new DialogCard), _description(new ParagraphLabel(1.45)),
      _cancel(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("switch_account_prompt_dialog"));
    setMaximumWidth(maxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);

    _card->setHeaderIcon(AppIcon::Refresh);
    _card->titleLabel()->setObjectName(QStringLiteral("switch_account_title"));
    _description->setObjectName(QStringLiteral("switch_account_description"));
    _card->body()->setSpacing(12);
    _card->body()->addWidget(_description);
    // choiceTile() adds its box to the card body itself, so the order of these calls is the order
    // on the card. It also sets the label pointers, which hold nothing usable before, so both
    // calls must come before retranslate() can run.
    _merge = choiceTile(QStringLiteral("btn_switch_account_merge"), true, _mergeTitle, _mergeNote);
    _onlyNew = choiceTile(QStringLiteral("btn_switch_account_only_new"), false, _onlyNewTitle, _onlyNewNote);
    _cancel->setObjectName(QStringLiteral("btn_switch_account_cancel"));
    _cancel->setMinimumHeight(40);
    _card->addButton(_cancel, 0);
    connect(_merge, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    connect(_onlyNew, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    // Popped without a value, which is what sets cancelling apart from the false of the choice
    // above.
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    // The cancel button is created before the tiles, so the Tab order is stated outright: merge,
    // only new, cancel.
    setTabOrder(_merge, _onlyNew);
    setTabOrder(_onlyNew, _cancel);
    // Installed last, because retranslate() uses the card, both tiles, their labels and the cancel
    // button.
    RetranslateHook::install(this);
}

// The box draws the fill and the border, and the tile inside it takes the clicks; both use the
// same corner radius so that their shapes match. The title and note are references to the caller's
// pointers and are set here, still without text.
TapArea* SwitchAccountPromptDialog::choiceTile(const QString& name, bool recommended, QLabel*& title, QLabel*& note)
{
    // The recommended choice has the accent border; the other one is grey.
    auto* box = new SurfaceBox(recommended ? AppColorRole::AccentSoft : AppColorRole::Card,
                               recommended ? AppColorRole::Accent : AppColorRole::Outline);
    box->setCornerRadius(12);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* tile = new TapArea;
    tile->setObjectName(name);
    tile->setCornerRadius(12);
    // Lets Tab as well as a click reach the tile; the Tab order set in the constructor depends on
    // it.
    tile->setFocusPolicy(Qt::StrongFocus);
    tile->row()->setContentsMargins(14, 12, 14, 12);
    tile->row()->setSpacing(12);
    auto* icon = new QLabel;
    icon->setObjectName(name + QStringLiteral("_icon"));
    icon->setPixmap(AppIcons::badge(recommended ? AppIcon::BackupRestore : AppIcon::Inbox,
                                    recommended ? AppColors::accent() : AppColors::of(this, AppColorRole::MutedText),
                                    36, 20));
    tile->row()->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title = new QLabel;
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    note = new QLabel;
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    TextColorBinding::bind(note, AppColorRole::MutedText);
    texts->addWidget(title);
    texts->addWidget(note);
    tile->row()->addLayout(texts, 1);
    boxLayout->addWidget(tile);
    _card->body()->addWidget(box);
    return tile;
}

void SwitchAccountPromptDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.accountSwitchDetected());
    _description->setFont(AppFonts::ui(13.5));
    // The count is the one passed at construction; a language change puts the same number into the
    // new text.
    _description->setParagraph(texts.accountSwitchDesc(_count));
    for (QLabel* title : {_mergeTitle, _onlyNewTitle})
        title->setFont(AppFonts::ui(14, QFont::Bold));
    for (QLabel* note : {_mergeNote, _onlyNewNote})
        note->setFont(AppFonts::ui(12));
    _mergeTitle->setText(texts.mergeToNewAccount());
    _mergeNote->setText(texts.mergeToNewAccountSub());
    _onlyNewTitle->setText(texts.onlyLoadNewAccount());
    _onlyNewNote->setText(texts.onlyLoadNewAccountSub());
    // The visible text sits in child labels, so the tile itself needs a name for screen readers.
    _merge->setAccessibleName(texts.mergeToNewAccount());
    _onlyNew->setAccessibleName(texts.onlyLoadNewAccount());
    _cancel->setFont(AppFonts::ui(14));
    _cancel->setLabel(texts.cancelLogin());
}
