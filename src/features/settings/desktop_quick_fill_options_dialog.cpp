/*
 * Builds the desktop quick-fill options and runs them as an overlay layer that answers with an
 * outcome. A tap on a tile or on its switch ends in setHotkey() or setAutoType(), which store the
 * value through the service and then set the switch. The capabilities handed in decide which tiles
 * exist and which respond. Each button closes the layer with its own outcome, and retranslate()
 * fills in the texts.
 */
#include "features/settings/desktop_quick_fill_options_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/list_tile.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

// The capabilities are taken by value and moved into the dialog, which keeps them for its texts.
// The service is held only by reference and must outlive the dialog and any change still being
// stored.
QCoro::Task<std::optional<DesktopQuickFillOptionsDialog::Outcome>>
DesktopQuickFillOptionsDialog::show(QWidget* context, DesktopAutofillService& service,
                                    DesktopAutofillCapabilities capabilities, bool hotkeyEnabled, bool autoTypeEnabled)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("quick_fill_options_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<Outcome>(
        context, new DesktopQuickFillOptionsDialog(service, std::move(capabilities), hotkeyEnabled, autoTypeEnabled),
        std::move(options));
    co_return co_await std::move(task);
}

DesktopQuickFillOptionsDialog::DesktopQuickFillOptionsDialog(DesktopAutofillService& service,
                                                             DesktopAutofillCapabilities capabilities,
                                                             bool hotkeyEnabled, bool autoTypeEnabled, QWidget* parent)
    : QWidget(parent), _service(service), _capabilities(std::move(capabilities)), _card(new DialogCard),
      _autoTypeTile(new ListTile(AppIcon::Keyboard, AppColorRole::TileIndigo)), _autoTypeSwitch(new ToggleSwitch),
      _note(new ParagraphLabel(1.4)), _open(new AppButton(AppButton::Variant::Primary)),
      _done(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("quick_fill_options_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setBorderVisible(true);
    _card->setHeaderIcon(AppIcon::Desktop);
    _card->setPadding(QMargins(18, 18, 18, 16));

    // The tile and its switch are made only where a hotkey can be held; otherwise both pointers
    // stay null, which setHotkey() and retranslate() check.
    if (_capabilities.globalHotkeySupported) {
        _hotkeyTile = new ListTile(AppIcon::Keyboard, AppColorRole::Accent);
        _hotkeyTile->setObjectName(QStringLiteral("quick_fill_hotkey_tile"));
        _hotkeySwitch = new ToggleSwitch;
        _hotkeySwitch->setObjectName(QStringLiteral("quick_fill_hotkey_switch"));
        _hotkeySwitch->setChecked(hotkeyEnabled);
        _hotkeyTile->addSwitch(_hotkeySwitch);
        // The switch names the value it asks for. A tap on the tile carries none, so the handler
        // below asks for the opposite of what the switch shows.
        connect(_hotkeySwitch, &ToggleSwitch::valueRequested, this, [this](bool value) { setHotkey(value); });
        connect(_hotkeyTile, &QAbstractButton::clicked, this, [this] { setHotkey(!_hotkeySwitch->isChecked()); });
        _card->body()->addWidget(_hotkeyTile);
    }

    // Unlike the hotkey tile, this one is shown in every case, so that its subtitle can say when
    // typing is unsupported.
    _autoTypeTile->setObjectName(QStringLiteral("quick_fill_auto_type_tile"));
    _autoTypeSwitch->setObjectName(QStringLiteral("quick_fill_auto_type_switch"));
    _autoTypeTile->addSwitch(_autoTypeSwitch);
    if (_capabilities.autoTypeSupported) {
        _autoTypeSwitch->setChecked(autoTypeEnabled);
        // Both connections are made only in this branch, so setAutoType() cannot run, and the
        // preference cannot be overwritten, where typing is unsupported.
        connect(_autoTypeSwitch, &ToggleSwitch::valueRequested, this, [this](bool value) { setAutoType(value); });
        connect(_autoTypeTile, &QAbstractButton::clicked, this,
                [this] { setAutoType(!_autoTypeSwitch->isChecked()); });
    } else {
        // The stored preference stays as it is; this session simply cannot type.
        _autoTypeSwitch->setChecked(false);
        // The switch and the tile are separate tap targets, so both have to be turned off.
        _autoTypeSwitch->setEnabled(false);
        _autoTypeTile->setTappable(false);
    }
    _card->body()->addWidget(_autoTypeTile);

    _note->setObjectName(QStringLiteral("quick_fill_extension_note"));
    _note->setFont(AppFonts::ui(12));
    _card->body()->addWidget(_note);

    _open->setObjectName(QStringLiteral("quick_fill_open"));
    _done->setObjectName(QStringLiteral("quick_fill_done"));
    // The popped value becomes the result that show() returns to its caller.
    connect(_open, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Outcome::openQuickFill); });
    connect(_done, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, Outcome::done); });
    _card->addButton(_done, 0);
    _card->addButton(_open, 0);
    // retranslate() writes to the card, the tiles, the note and the buttons, so they have to exist
    // before the hook can call it.
    RetranslateHook::install(this);
}

QCoro::Task<void> DesktopQuickFillOptionsDialog::setHotkey(bool enabled)
{
    // The dialog can be closed while the service is still storing. After the wait, members may be
    // reached only through this guarded pointer.
    QPointer<DesktopQuickFillOptionsDialog> self(this);
    // The answer of the native registration does not change what the switch shows.
    auto task = _service.setGlobalHotkeyEnabled(enabled);
    co_await std::move(task);
    if (self && self->_hotkeySwitch)
        self->_hotkeySwitch->setChecked(enabled);
}

// Follows the same order as setHotkey(): store, wait, then show. The switch needs no null check
// because the constructor always makes it.
QCoro::Task<void> DesktopQuickFillOptionsDialog::setAutoType(bool enabled)
{
    QPointer<DesktopQuickFillOptionsDialog> self(this);
    auto task = _service.setAutoTypeEnabled(enabled);
    co_await std::move(task);
    if (self)
        self->_autoTypeSwitch->setChecked(enabled);
}

// The hotkey title includes the key label from the capabilities, and the auto-type subtitle
// depends on whether typing is supported, which is why the dialog keeps them.
void DesktopQuickFillOptionsDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.quickFillOptionsTitle());
    if (_hotkeyTile)
        _hotkeyTile->setTexts(texts.quickFillHotkeyTitle(_capabilities.hotkeyLabel), texts.quickFillHotkeySub());
    _autoTypeTile->setTexts(texts.quickFillAutoTypeTitle(), _capabilities.autoTypeSupported
                                                                ? texts.quickFillAutoTypeSub()
                                                                : texts.quickFillAutoTypeUnsupported());
    _note->setParagraph(texts.quickFillExtensionNote());
    _open->setLabel(texts.quickFillOpenAction());
    _done->setLabel(texts.quickFillDone());
}
