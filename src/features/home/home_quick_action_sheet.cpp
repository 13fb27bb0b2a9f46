/*
 * Shows a modal sheet of action cards and hands the chosen action back to the awaiting caller.
 * show() picks the layout from the root overlay's size and opens the sheet; a click on a card pops
 * the layer with that card's action, which becomes the awaited result. One static table drives the
 * cards, their object names and their order. The constructor builds the widgets without text, and
 * retranslate() finds them again by object name to fill it in.
 */
#include "features/home/home_quick_action_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/utils/responsive_layout.h"
#include "widgets/action_card.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/sheet_surface.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct ActionSpec
{
    HomeQuickAction action;
    AppIcon icon;
    AppColorRole color;
    // Serves both as the card's object name and as the key retranslate() finds it by, so it must
    // be unique within the sheet.
    const char* id;
};

// Cards appear in this order, and retranslate() pairs row i here with row i of its own text table,
// so reorder or extend both together.
constexpr ActionSpec quickActions[] = {
    {HomeQuickAction::addCredential, AppIcon::EditNote, AppColorRole::Accent, "action_add_credential"},
    {HomeQuickAction::scanQr, AppIcon::QrScanner, AppColorRole::ActionSky, "action_scan_qr"},
    {HomeQuickAction::importClipboard, AppIcon::Paste, AppColorRole::ActionViolet, "action_import_clipboard"},
    {HomeQuickAction::randomPassword, AppIcon::ShieldOutline, AppColorRole::Success, "action_random_password"},
};
} // namespace

QString toString(HomeQuickAction action)
{
    switch (action) {
    case HomeQuickAction::addCredential:
        return QStringLiteral("HomeQuickAction.addCredential");
    case HomeQuickAction::scanQr:
        return QStringLiteral("HomeQuickAction.scanQr");
    case HomeQuickAction::importClipboard:
        return QStringLiteral("HomeQuickAction.importClipboard");
    case HomeQuickAction::randomPassword:
        return QStringLiteral("HomeQuickAction.randomPassword");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it gives
    // a null string.
    return {};
}

QCoro::Task<std::optional<HomeQuickAction>> HomeQuickActionSheet::show(QWidget* context)
{
    OverlayHost* root = OverlayHost::rootOf(context);
    // Read once, on opening: without an overlay root the sheet takes the form with a drag handle,
    // and a later resize does not change the flag it was built with.
    const bool landscape = root && ResponsiveLayout::isLandscape(QSizeF(root->size()));
    auto shown = AdaptiveModalSheet::show<HomeQuickAction>(
        context, [landscape] { return new HomeQuickActionSheet(landscape); }, 480);
    co_return co_await std::move(shown);
}

HomeQuickActionSheet::HomeQuickActionSheet(bool landscape, QWidget* parent) : QWidget(parent), _landscape(landscape)
{
    setObjectName(QStringLiteral("home_quick_action_sheet"));
    auto* surface = new SheetSurface(!landscape, QStringLiteral("quick_action_drag_handle"), 14,
                                     QMargins(20, landscape ? 16 : 12, 20, landscape ? 16 : 28));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    QVBoxLayout* column = surface->column();
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("quick_action_title"));
    QFont titleFont = AppFonts::ui(18, QFont::ExtraBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("quick_action_close"));
    close->setAutoRaise(true);
    close->setIconSize(QSize(20, 20));
    close->setIcon(AppIcons::icon(AppIcon::Close, AppColors::of(this, AppColorRole::MutedText), 20));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, [this] { OverlayLayer::pop(this); });
    heading->addWidget(close);
    column->addLayout(heading);
    column->addSpacing(14);
    for (const ActionSpec& spec : quickActions) {
        auto* card = new ActionCard(spec.icon, spec.color, ActionCard::Look{});
        card->setObjectName(QString::fromLatin1(spec.id));
        const HomeQuickAction action = spec.action;
        // Haptics are not offered on the desktop; the choice closes the sheet at once.
        connect(card, &QAbstractButton::clicked, this, [this, action] { OverlayLayer::pop(this, action); });
        column->addWidget(card);
        // Compares addresses, which works because the loop variable refers into the array itself:
        // four cards get three gaps and none after the last.
        if (&spec != &quickActions[std::size(quickActions) - 1])
            column->addSpacing(10);
    }
    // Installed last, because retranslate() uses the children it finds without a null check, so
    // they must all exist by then.
    RetranslateHook::install(this);
}

void HomeQuickActionSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    findChild<QLabel*>(QStringLiteral("quick_action_title"))->setText(texts.quickActions());
    auto* close = findChild<QToolButton*>(QStringLiteral("quick_action_close"));
    const QString closeText = texts.close();
    close->setToolTip(closeText);
    close->setAccessibleName(closeText);
    // One title and description per row of quickActions, in its order; the loop below runs to that
    // table's size, so an added action needs a row here too.
    const QString texts4[4][2] = {
        {texts.addCredentialActionTitle(), texts.addCredentialDesc()},
        {texts.scanQrCodeActionTitle(), texts.scanQrCodeActionDesc()},
        {texts.importFromClipboardActionTitle(), texts.importFromClipboardDesc()},
        {texts.randomPasswordTitle(), texts.randomPasswordDesc()},
    };
    for (std::size_t i = 0; i < std::size(quickActions); ++i)
        findChild<ActionCard*>(QString::fromLatin1(quickActions[i].id))->setTexts(texts4[i][0], texts4[i][1]);
}
