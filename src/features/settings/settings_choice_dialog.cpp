/*
 * Shows a card with one row for each choice of a picker and answers with the value of the row that
 * was clicked. show() puts the dialog in an overlay and waits for it; a click pops that overlay
 * with the value, which ends the wait. The constructor makes the rows and retranslate() fills in
 * their texts by index, so _rows and the picker's choices must keep the same order and length.
 */
#include "features/settings/settings_choice_dialog.h"

#include "widgets/adaptive_modal_sheet.h"
#include "widgets/choice_list_row.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"

#include <QScrollArea>
#include <QVBoxLayout>

QCoro::Task<std::optional<int>> SettingsChoiceDialog::show(QWidget* context, SettingsPicker picker)
{
    OverlayLayerOptions options;
    // The name is read before the picker is moved into the dialog below; afterwards the picker is
    // no longer usable here.
    options.objectName = picker.objectName + QStringLiteral("_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<int>(context, new SettingsChoiceDialog(std::move(picker)), std::move(options));
    co_return co_await std::move(task);
}

SettingsChoiceDialog::SettingsChoiceDialog(SettingsPicker picker, QWidget* parent)
    : QWidget(parent), _picker(std::move(picker)), _card(new DialogCard)
{
    setObjectName(_picker.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setBorderVisible(true);
    _card->setHeaderIcon(_picker.icon);
    _card->setPadding(QMargins(16, 18, 16, 14));

    // A long list (seven timeouts on a short window) scrolls inside the card.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // as_const keeps the loop from detaching the shared list.
    for (const SettingsChoice& choice : std::as_const(_picker.choices)) {
        auto* row = new ChoiceListRow;
        row->setObjectName(choice.objectName);
        if (choice.icon)
            row->setLeadingIcon(*choice.icon);
        else
            row->setLeadingBadge(choice.badge);
        // When no choice has the current value, no row is marked.
        row->setCurrent(_picker.current == choice.value);
        // The click handler holds its own copy of the number, so it does not depend on the loop's
        // reference.
        const int value = choice.value;
        connect(row, &QAbstractButton::clicked, this, [this, value] { OverlayLayer::pop(this, value); });
        column->addWidget(row);
        _rows.append(row);
    }
    scroll->setWidget(list);
    _card->body()->addWidget(scroll);
    RetranslateHook::install(this);
}

void SettingsChoiceDialog::retranslate()
{
    // Calling an empty std::function would throw, so a missing title, label or description becomes
    // an empty string.
    _card->setTitle(_picker.title ? _picker.title() : QString());
    for (int i = 0; i < _rows.size(); ++i) {
        const SettingsChoice& choice = _picker.choices.at(i);
        _rows.at(i)->setTexts(choice.label ? choice.label() : QString(),
                              choice.description ? choice.description() : QString());
    }
}
