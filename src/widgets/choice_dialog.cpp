#include "widgets/choice_dialog.h"

#include "widgets/adaptive_modal_sheet.h"
#include "widgets/choice_list_row.h"
#include "widgets/dialog_card.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"

#include <QVBoxLayout>

QCoro::Task<std::optional<int>> ChoiceDialog::show(QWidget* context, ChoicePicker picker)
{
    OverlayLayerOptions options;
    options.objectName = picker.objectName + QStringLiteral("_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<int>(context, new ChoiceDialog(std::move(picker)), std::move(options));
    co_return co_await std::move(task);
}

ChoiceDialog::ChoiceDialog(ChoicePicker picker, QWidget* parent)
    : QWidget(parent), _picker(std::move(picker)), _card(new DialogCard)
{
    setObjectName(_picker.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setBorderVisible(true);
    _card->setHeaderIcon(_picker.icon);
    _card->setPadding(QMargins(16, 18, 16, 14));

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const ChoiceOption& choice : std::as_const(_picker.choices)) {
        auto* row = new ChoiceListRow;
        row->setObjectName(choice.objectName);
        if (choice.icon)
            row->setLeadingIcon(*choice.icon);
        else
            row->setLeadingBadge(choice.badge);
        row->setCurrent(_picker.current == choice.value);
        // The picker opens on the chosen row, so Enter keeps it and the arrows start there.
        if (row->isCurrent())
            OverlayLayer::setFirstFocus(row);
        const int value = choice.value;
        connect(row, &QAbstractButton::clicked, this, [this, value] { OverlayLayer::pop(this, value); });
        column->addWidget(row);
        _rows.append(row);
    }
    // The card is as tall as its choices ask once their texts are set; a long list (seven
    // timeouts on a short window) scrolls inside it.
    _card->body()->addWidget(new DialogScrollBody(list), 1);
    // The texts come from the page that asked: set them now, so the card is placed at the
    // height they need from its first frame.
    retranslate();
    RetranslateHook::install(this);
}

void ChoiceDialog::retranslate()
{
    _card->setTitle(_picker.title ? _picker.title() : QString());
    for (int i = 0; i < _rows.size(); ++i) {
        const ChoiceOption& choice = _picker.choices.at(i);
        _rows.at(i)->setTexts(choice.label ? choice.label() : QString(),
                              choice.description ? choice.description() : QString());
    }
}
