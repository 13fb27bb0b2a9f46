/*
 * Shows the notes of one record under a heading with a copy link. The text is set once in the
 * constructor, while the caption and link texts come from retranslate(). The link's look depends
 * on one flag, which setCopied() changes and syncCopyLink() turns into icon, text and colour. A
 * click only emits copyRequested(); the owner does the copy and reports back through setCopied().
 */
#include "features/records/record_notes_box.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/retranslate_hook.h"
#include "widgets/tap_area.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RecordNotesBox::RecordNotesBox(const QString& notes, QWidget* parent)
    : SurfaceBox(AppColorRole::RecordRow, AppColorRole::RecordRowBorder, parent), _caption(new QLabel),
      _copy(new TapArea), _copyIcon(new AppIconView(AppIcon::Copy, 14, AppColorRole::MutedText)),
      _copyLabel(new QLabel), _text(new QLabel)
{
    setCornerRadius(12);
    setObjectName(QStringLiteral("totp_notes_box"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new AppIconView(AppIcon::Notes, 16, AppColorRole::MutedText));
    _caption->setFont(AppFonts::ui(13, QFont::DemiBold));
    // The caption takes the spare width, which pushes the fixed-size copy link to the right edge.
    heading->addWidget(_caption, 1);
    _copy->setObjectName(QStringLiteral("copy_notes_button"));
    _copy->setCornerRadius(8);
    _copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _copy->row()->setContentsMargins(6, 2, 6, 2);
    _copy->row()->setSpacing(4);
    _copyLabel->setFont(AppFonts::ui(12, QFont::DemiBold));
    _copy->row()->addWidget(_copyIcon);
    _copy->row()->addWidget(_copyLabel);
    heading->addWidget(_copy);
    column->addLayout(heading);
    _text->setObjectName(QStringLiteral("totp_notes_text"));
    // Notes are free text: as plain text, something like "<b>" appears as typed instead of being
    // read as markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setFont(AppFonts::ui(13));
    _text->setText(notes);
    column->addWidget(_text);
    connect(_copy, &QAbstractButton::clicked, this, &RecordNotesBox::copyRequested);
    RetranslateHook::install(this);
}

void RecordNotesBox::setCopied(bool copied)
{
    // The owner may pass the current state again on each refresh; an unchanged flag leaves the
    // link untouched.
    if (_copied == copied)
        return;
    _copied = copied;
    syncCopyLink();
}

void RecordNotesBox::retranslate()
{
    _caption->setText(AppLocalizations::of(this).secureNotes());
    syncCopyLink();
}

// Redraws the link from the flag and the current language, so both setCopied() and retranslate()
// end here and a language change keeps a mark that is on.
void RecordNotesBox::syncCopyLink()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _copyIcon->setIcon(_copied ? AppIcon::Check : AppIcon::Copy);
    _copyIcon->setRole(_copied ? AppColorRole::Success : AppColorRole::MutedText);
    _copyLabel->setText(_copied ? texts.copied() : texts.copy());
    TextColorBinding::bind(_copyLabel, _copied ? AppColorRole::Success : AppColorRole::MutedText);
    // Read back from the label after its text is set, so a screen reader gets the same word in the
    // same language.
    _copy->setAccessibleName(_copyLabel->text());
}
