/*
 * Shows a small modal form for a record's code settings and returns the edited values. The
 * coroutine show() places the dialog in an overlay layer and waits; the dialog ends by popping
 * that layer, with a config from onConfirm() or with nothing when closed or cancelled. The combo
 * boxes carry their real values as item data, so the visible text can be translated without
 * affecting the result.
 */
#include "features/editor/totp_advanced_config_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/editor/totp_edit_rules.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_combo_box.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<TotpAdvancedConfig>> TotpAdvancedConfigDialog::show(QWidget* context,
                                                                              TotpAdvancedConfig current)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    // Without an overlay host nothing can be shown. The caller gets the same empty result as for a
    // cancelled dialog, so it should keep its current settings.
    if (!host)
        co_return std::nullopt;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("advanced_config_dialog_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = host->show<TotpAdvancedConfig>(new TotpAdvancedConfigDialog(current), std::move(options));
    co_return co_await std::move(task);
}

// Fills the fields from `current` and connects the ways out. The texts that depend on the language
// stay empty until retranslate() sets them.
TotpAdvancedConfigDialog::TotpAdvancedConfigDialog(TotpAdvancedConfig current, QWidget* parent)
    : QWidget(parent), _start(current), _card(new DialogCard), _algorithmLabel(new QLabel), _algorithm(new AppComboBox),
      _digitsLabel(new QLabel), _digits(new AppComboBox), _periodLabel(new QLabel), _period(new QLineEdit),
      _periodSuffix(new QLabel), _periodBox(new FormFieldBox(_period)), _cancel(new AppButton(AppButton::Variant::Text)),
      _confirm(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("advanced_config_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Settings);
    _card->setClosable(true);
    _card->setCornerRadius(22);
    _card->setBorderVisible(true);
    _card->closeButton()->setObjectName(QStringLiteral("advanced_close_button"));

    for (QLabel* label : {_algorithmLabel, _digitsLabel, _periodLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(AppFonts::ui(13, QFont::DemiBold));
    }
    _algorithm->setObjectName(QStringLiteral("advanced_algorithm_dropdown"));
    // Each item stores the enum value as an int. The same number selects the current entry through
    // findData() and is turned back into the enum in onConfirm().
    for (const TotpAlgorithm algorithm : {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512})
        _algorithm->addItem(totpAlgorithmDisplayText(algorithm), int(algorithm));
    _algorithm->setCurrentIndex(_algorithm->findData(int(current.algorithm)));
    _digits->setObjectName(QStringLiteral("advanced_digits_dropdown"));
    // The texts start empty, but the values 6 and 8 are fixed here. retranslate() addresses these
    // items by position, so 6 must stay at index 0 and 8 at index 1.
    _digits->addItem(QString(), 6);
    _digits->addItem(QString(), 8);
    // A digit count other than 8 is shown as 6, and confirming then returns 6.
    _digits->setCurrentIndex(current.digits == 8 ? 1 : 0);
    _period->setObjectName(QStringLiteral("advanced_period_input"));
    _period->setText(QString::number(current.period));
    // This is only a hint for on-screen keyboards and doesn't restrict what can be typed, so
    // onConfirm() still has to check the text.
    _period->setInputMethodHints(Qt::ImhDigitsOnly);
    _period->setFont(AppFonts::ui(15));
    _periodSuffix->setTextFormat(Qt::PlainText);
    _periodBox->addSuffix(_periodSuffix);

    _card->body()->addWidget(_algorithmLabel);
    _card->body()->addWidget(_algorithm);
    _card->body()->addWidget(_digitsLabel);
    _card->body()->addWidget(_digits);
    _card->body()->addWidget(_periodLabel);
    _card->body()->addWidget(_periodBox);

    _cancel->setObjectName(QStringLiteral("advanced_cancel_button"));
    _confirm->setObjectName(QStringLiteral("advanced_confirm_button"));
    _card->addButton(_cancel, 0);
    _card->addButton(_confirm, 0);
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_confirm, &QPushButton::clicked, this, &TotpAdvancedConfigDialog::onConfirm);
    // Enter in the period field does the same as the confirm button, including the check of the
    // period.
    connect(_period, &QLineEdit::returnPressed, this, &TotpAdvancedConfigDialog::onConfirm);
    RetranslateHook::install(this);
}

// Changes only texts. The chosen items and the typed period survive a language change, because
// setItemText() leaves an item's data and the selection alone.
void TotpAdvancedConfigDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.totpAdvancedDialogTitle());
    _algorithmLabel->setText(texts.hashAlgorithm());
    _digitsLabel->setText(texts.codeDigits());
    _digits->setItemText(0, texts.digitsUnit(6));
    _digits->setItemText(1, texts.digitsUnit(8));
    _periodLabel->setText(texts.periodSecondsLabel());
    _periodSuffix->setText(texts.secondsSuffix());
    _cancel->setLabel(texts.cancel());
    _confirm->setLabel(texts.confirm());
}

// The period is the only free text, so it is the only field that can be refused. Nothing is popped
// until it parses; on failure the dialog stays open with the typed text in place.
void TotpAdvancedConfigDialog::onConfirm()
{
    const std::optional<int> period = TotpEditRules::parsePeriod(_period->text());
    if (!period) {
        _periodBox->setError(QStringLiteral("10 ~ 120"));
        return;
    }
    // Clears the message a rejected earlier attempt may have left on the field.
    _periodBox->setError(std::nullopt);
    TotpAdvancedConfig result;
    // Reads the item data instead of the shown text: choosing the second digits entry gives 8 in
    // whatever language its label is.
    result.algorithm = TotpAlgorithm(_algorithm->currentData().toInt());
    result.digits = _digits->currentData().toInt();
    result.period = *period;
    OverlayLayer::pop(this, result);
}
