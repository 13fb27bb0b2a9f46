/*
 * Builds the modal menu of one record and runs the entry the user picks. show chooses the sheet or
 * dialog shape and hands the overlay a function that creates the widget. The constructor fills the
 * header and a scrolling list, with buildEntry making each row, and a click on a row goes to
 * dismissAndRun, which closes the menu before it calls the action. The choice reaches the caller
 * through the callbacks and not through the awaited task. Actions that open another view therefore
 * hold what they need themselves instead of reading it from the menu.
 */
#include "features/records/totp_action_menu_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brand/brand_helper.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_host.h"
#include "widgets/sheet_surface.h"
#include "widgets/tap_area.h"
#include "widgets/text_color_binding.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

// The record and callbacks come by value, so they live in the coroutine while it waits. The
// clipboard is only referenced and must outlive the menu and the views opened from it.
QCoro::Task<void> TotpActionMenuSheet::show(QWidget* opener, ClipboardGuardService& clipboard, TotpRecord record,
                                            RecordCallbacks callbacks)
{
    OverlayHost* root = OverlayHost::rootOf(opener);
    // Without an overlay root this is false and the content gets the dialog's margins.
    const bool bottomSheet =
        root && AdaptiveModalSheet::presentationFor(root->size()) == AdaptiveModalSheet::Presentation::BottomSheet;
    // The opener may be destroyed while the menu is open; the guarded pointer then turns null
    // instead of dangling.
    QPointer<QWidget> guard(opener);
    auto shown = AdaptiveModalSheet::show<bool>(
        opener,
        [guard, &clipboard, record, callbacks, bottomSheet] {
            return new TotpActionMenuSheet(guard, clipboard, record, callbacks, bottomSheet);
        },
        480);
    // The bool result is dropped, so a caller learns that the menu has closed but not how.
    co_await std::move(shown);
}

// The record and callbacks parameters are moved from in the initializer list. The body must read
// _record and _callbacks, never the parameters.
TotpActionMenuSheet::TotpActionMenuSheet(QWidget* opener, ClipboardGuardService& clipboard, TotpRecord record,
                                         RecordCallbacks callbacks, bool bottomSheet, QWidget* parent)
    : QWidget(parent), _opener(opener), _clipboard(clipboard), _record(std::move(record)),
      _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("totp_action_menu"));
    const AppLocalizations texts = AppLocalizations::of(opener);
    // Only the top margin depends on the shape: 8 on a bottom sheet, 16 on a dialog.
    auto* surface = new SheetSurface(bottomSheet, QStringLiteral("action_menu_drag_handle"), 12,
                                     QMargins(12, bottomSheet ? 8 : 16, 12, 16));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    QVBoxLayout* column = surface->column();

    // Header: brand tile, title and the account under it.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 12);
    header->setSpacing(12);
    header->addWidget(new BrandIconWidget(BrandHelper::resolve(_record.issuer(), _record.name(), _record.iconKey(),
                                                               _record.websiteUrl(), _record.folder()),
                                          36, 8));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* title = new ElidedLabel;
    title->setObjectName(QStringLiteral("action_menu_title"));
    title->setFont(AppFonts::ui(16, QFont::Bold));
    // A missing issuer and one made only of spaces both end up empty here, and the title then
    // falls back to displayTitle.
    const QString issuer = _record.issuer() ? _record.issuer()->trimmed() : QString();
    title->setFullText(issuer.isEmpty() ? _record.displayTitle() : issuer);
    auto* subtitle = new ElidedLabel;
    subtitle->setFont(AppFonts::ui(13));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    // The account name comes first, then the issuer as stored (not trimmed), then the display
    // title. With issuer "ACME" and no name, both header lines read "ACME".
    subtitle->setFullText(!_record.name().isEmpty() ? _record.name()
                                                    : (_record.issuer() ? *_record.issuer() : _record.displayTitle()));
    lines->addWidget(title);
    lines->addWidget(subtitle);
    header->addLayout(lines, 1);
    column->addLayout(header);
    auto* divider = new SurfaceBox(AppColorRole::Divider);
    divider->setCornerRadius(0);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(6);

    // The entries scroll when the sheet is lower than they need (a phone upright).
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("action_menu_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(0);
    scroll->setWidget(list);
    // QScrollArea::setWidget turns the widget's background fill on, so it is switched off again
    // after that call. Without this the list would paint its own background over the surface.
    list->setAutoFillBackground(false);
    // The stretch gives the remaining height to the list, so the header stays in place while the
    // entries scroll.
    column->addWidget(scroll, 1);

    const RecordCallbacks cb = _callbacks;
    entries->addWidget(buildEntry(AppIcon::EditNote, AppColorRole::MenuNeutral, QStringLiteral("btn_action_menu_edit"),
                                 texts.edit(), texts.editSub(), std::nullopt, cb.onEdit));
    // A record without a code has nothing to enlarge or to show as a QR code, so both entries are
    // left out.
    if (_record.hasTotp()) {
        // The two actions below capture copies and not the sheet itself, because dismissAndRun has
        // already popped the sheet when they run. The record copy also keeps them on the record
        // the menu was opened for.
        const TotpRecord rec = _record;
        QPointer<QWidget> openerRef = _opener;
        ClipboardGuardService* copies = &_clipboard;
        entries->addWidget(buildEntry(AppIcon::Fullscreen, AppColorRole::MenuNeutral,
                                      QStringLiteral("btn_action_menu_fullscreen"), texts.fullscreen(),
                                      texts.fullscreenSub(), std::nullopt, [openerRef, copies, rec] {
                                          // If the opener has gone in the meantime, the menu
                                          // closes and nothing opens.
                                          if (openerRef)
                                              TotpFullscreenDialog::show(openerRef, *copies, rec);
                                      }));
        entries->addWidget(buildEntry(AppIcon::QrCode, AppColorRole::MenuNeutral, QStringLiteral("btn_action_menu_qr"),
                                      texts.showQrCode(), texts.showQrCodeSub(), std::nullopt,
                                      [openerRef, copies, rec] {
                                          // Same rule as for fullscreen: no opener, no dialog.
                                          if (openerRef)
                                              TotpQrDialog::show(openerRef, *copies, rec);
                                      }));
    }
    // Read once while the menu is built. Icon and texts name what the tap will do, not the present
    // state: a pinned record shows the outlined star and the unpin text.
    const bool favorite = _record.isFavorite();
    entries->addWidget(buildEntry(favorite ? AppIcon::StarOutline : AppIcon::Star, AppColorRole::MenuAmber,
                                 QStringLiteral("btn_action_menu_favorite"),
                                 favorite ? texts.unpinCredential() : texts.pinCredential(),
                                 favorite ? texts.unpinCredentialSub() : texts.pinCredentialSub(), std::nullopt,
                                 cb.onToggleFavorite));
    // Archive and delete pass a title colour as well as an icon colour, which sets them apart from
    // the entries above.
    entries->addWidget(buildEntry(AppIcon::Archive, AppColorRole::MenuAmber, QStringLiteral("btn_action_menu_archive"),
                                 texts.moveToArchive(), texts.moveToArchiveSub(), AppColorRole::MenuAmber,
                                 cb.onArchive));
    // The menu asks for no confirmation; the tap goes straight to onDelete once the menu is
    // closed.
    entries->addWidget(buildEntry(AppIcon::Delete, AppColorRole::MenuRed, QStringLiteral("btn_action_menu_delete"),
                                 texts.deleteCredential(), texts.deleteCredentialSub(), AppColorRole::MenuRed,
                                 cb.onDelete));
}

// Makes one row: icon, title and a wrapping subtitle. The row is returned without a parent, so the
// caller must add it to a layout, which takes it over. The id becomes the object name and the
// title doubles as the accessible name.
QWidget* TotpActionMenuSheet::buildEntry(AppIcon icon, AppColorRole iconRole, const QString& id, const QString& title,
                                         const QString& subtitle, std::optional<AppColorRole> titleRole,
                                         std::function<void()> action)
{
    auto* entry = new TapArea;
    entry->setObjectName(id);
    entry->setAccessibleName(title);
    entry->setCornerRadius(10);
    entry->row()->setContentsMargins(16, 10, 16, 10);
    entry->row()->setSpacing(14);
    // The fixed 36 by 36 box centres the 22 pixel icon, so the texts of all rows start at the same
    // x.
    auto* lead = new QWidget;
    lead->setFixedSize(36, 36);
    auto* leadLayout = new QVBoxLayout(lead);
    leadLayout->setContentsMargins(0, 0, 0, 0);
    leadLayout->addWidget(new AppIconView(icon, 22, iconRole), 0, Qt::AlignCenter);
    entry->row()->addWidget(lead);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(AppFonts::ui(15, QFont::DemiBold));
    // Without a role the title keeps the normal text colour of its palette.
    if (titleRole)
        TextColorBinding::bind(titleLabel, *titleRole);
    auto* subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setFont(AppFonts::ui(12));
    subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    subtitleLabel->setWordWrap(true);
    lines->addWidget(titleLabel);
    lines->addWidget(subtitleLabel);
    entry->row()->addLayout(lines, 1);
    // The lambda holds its own copy of the action, since the parameter is gone by the time of the
    // click.
    connect(entry, &QAbstractButton::clicked, this, [this, action] { dismissAndRun(action); });
    return entry;
}

void TotpActionMenuSheet::dismissAndRun(const std::function<void()>& action)
{
    if (_dismissed)
        return;
    // Set before the pop and the action, so a second call made during either of them returns at
    // the check above.
    _dismissed = true;
    // The menu is popped first, so an overlay opened by the action comes after the menu has left
    // and is not the one being popped.
    OverlayLayer::pop(this, true);
    // A callback that was never set is allowed: the entry then just closes the menu.
    if (action)
        action();
}
