/*
 * Shows a modal card with four points on how the vault is protected and one button that closes it.
 * The constructor builds the panels without texts and keeps their labels in two parallel lists.
 * retranslate() fills those labels by index, taking its figures from VaultCryptoService constants,
 * so a changed constant changes the text too. show() puts a new card on the overlay and finishes
 * when its layer closes.
 */
#include "features/vault/vault_security_explanation_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/vault/vault_crypto_service.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

VaultSecurityExplanationDialog::VaultSecurityExplanationDialog(QWidget* parent) : DialogCard(parent)
{
    setObjectName(QStringLiteral("vault_security_explanation"));
    setMaximumWidth(maxWidth);
    setHeaderIcon(AppIcon::ShieldOutline);
    titleLabel()->setObjectName(QStringLiteral("vault_security_title"));

    auto* content = new QWidget;
    auto* points = new QVBoxLayout(content);
    points->setContentsMargins(0, 0, 0, 0);
    points->setSpacing(10);
    // One icon per point, in the order retranslate() writes the texts. The loop bound of 4 and the
    // indices 0 to 3 there have to change together with this list.
    const AppIcon icons[] = {AppIcon::Clock, AppIcon::ShieldOutline, AppIcon::Chip, AppIcon::Key};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new SurfaceBox(std::nullopt, AppColorRole::Outline);
        panel->setObjectName(QStringLiteral("vault_security_point_") + QString::number(i + 1));
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new IconSquare(icons[i], AppColorRole::Accent, 32, 18), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* heading = new PlainLabel;
        heading->setWordWrap(true);
        heading->setFont(AppFonts::ui(14, QFont::Bold));
        // Inside the loop this name hides the card's own body(); the call after the loop reaches
        // the method again because the variable is out of scope by then.
        auto* body = new ParagraphLabel(1.4);
        body->setFont(AppFonts::ui(12.5));
        TextColorBinding::bind(body, AppColorRole::MutedText);
        texts->addWidget(heading);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        points->addWidget(panel);
        // Appended once per pass, so _headings[i] and _bodies[i] share a panel: index 0 is the one
        // named vault_security_point_1.
        _headings.append(heading);
        _bodies.append(body);
    }
    body()->addWidget(new DialogScrollBody(content), 1);

    _gotIt = new AppButton(AppButton::Variant::Primary);
    _gotIt->setObjectName(QStringLiteral("vault_security_got_it"));
    _gotIt->setMinimumHeight(44);
    setButtonsFill(true);
    addButton(_gotIt);
    connect(_gotIt, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    // retranslate() writes to the four label pairs and the button, so the hook is installed once
    // they exist.
    RetranslateHook::install(this, [this] { retranslate(); });
}

void VaultSecurityExplanationDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // The figures of the key hierarchy, grouped the English way in both languages ("60,000").
    const QString iterations = QLocale(QLocale::English).toString(VaultCryptoService::defaultKdfIterations);
    // The constant counts bytes while the text speaks of bits: 32 bytes would be shown as 256.
    const int keyBits = VaultCryptoService::masterKeyBytes * 8;
    const int symbols = VaultCryptoService::recoveryKeySymbols;
    setTitle(texts.vaultExplainTitle());
    _headings[0]->setText(texts.vaultExplainPoint1Title());
    _bodies[0]->setParagraph(texts.vaultExplainPoint1Body());
    _headings[1]->setText(texts.vaultExplainPoint2Title(iterations));
    _bodies[1]->setParagraph(texts.vaultExplainPoint2Body(iterations, keyBits));
    _headings[2]->setText(texts.vaultExplainPoint3Title());
    _bodies[2]->setParagraph(texts.vaultExplainPoint3Body());
    _headings[3]->setText(texts.vaultExplainPoint4Title(symbols));
    _bodies[3]->setParagraph(texts.vaultExplainPoint4Body(symbols));
    _gotIt->setLabel(texts.vaultExplainGotIt());
    _gotIt->setFont(AppFonts::ui(15, QFont::Bold));
}

// The button pops the layer without a value, so bool only fills in the template argument and the
// awaited result is dropped.
QCoro::Task<void> VaultSecurityExplanationDialog::show(QWidget* context)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_security_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<bool>(context, new VaultSecurityExplanationDialog, std::move(options));
    co_await std::move(task);
}
