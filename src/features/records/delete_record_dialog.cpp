/*
 * Asks for confirmation in an overlay layer and hands the answer back through a coroutine. show()
 * creates the dialog, gives it to OverlayHost and waits; the buttons end that wait by popping the
 * layer with true or false. The constructor arranges the widgets without their texts, which
 * retranslate() fills in.
 */
#include "features/records/delete_record_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<bool> DeleteRecordDialog::show(QWidget* context, TotpRecord record, Kind kind)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("delete_record_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<bool>(context, new DeleteRecordDialog(std::move(record), kind),
                                        std::move(options));
    const std::optional<bool> answer = co_await std::move(task);
    // A layer closed without an answer gives an empty optional, which counts as no.
    co_return answer.value_or(false);
}

QString DeleteRecordDialog::relyingParties(const TotpRecord& record)
{
    QStringList ids;
    for (const PasskeyCredential& passkey : record.passkeys()) {
        // Passkeys for a.com, b.com and a.com give "a.com, b.com". The list is searched instead of
        // using a set, which would lose the order.
        if (!ids.contains(passkey.rpId))
            ids.append(passkey.rpId);
    }
    return ids.join(QStringLiteral(", "));
}

DeleteRecordDialog::DeleteRecordDialog(TotpRecord record, Kind kind, QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _kind(kind), _card(new DialogCard),
      _content(new QLabel), _warning(new InlineMessage), _cancel(new AppButton(AppButton::Variant::Text)),
      _confirm(new AppButton(AppButton::Variant::Danger))
{
    setObjectName(QStringLiteral("delete_record_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _content->setObjectName(QStringLiteral("delete_record_content"));
    _content->setWordWrap(true);
    // The text includes the record's title and name; as plain text, markup characters in them are
    // shown as typed.
    _content->setTextFormat(Qt::PlainText);
    _warning->setObjectName(QStringLiteral("delete_record_passkey_warning"));
    _warning->setKind(InlineMessage::Kind::Error);
    _card->body()->addWidget(_content);
    _card->body()->addWidget(_warning);
    _cancel->setObjectName(QStringLiteral("btn_cancel_delete"));
    _confirm->setObjectName(QStringLiteral("btn_confirm_delete"));
    _card->addButton(_cancel, 0);
    _card->addButton(_confirm, 0);
    // The popped value has to be a bool, the type show() waits for.
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    connect(_confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    // Installed last because retranslate() uses the widgets set up above.
    RetranslateHook::install(this);
}

void DeleteRecordDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(_kind == Kind::Home ? texts.deleteTotpTitle() : texts.deleteConfirmTitle());
    _content->setText(texts.deleteTotpContent(_record.displayTitle(), _record.name()));
    // The count covers all passkeys but the sites are listed once, so three passkeys on two sites
    // give 3 and two ids.
    if (_record.hasPasskeys())
        _warning->showText(texts.deleteRecordPasskeyWarning(passkeyCount(_record), relyingParties(_record)));
    else
        _warning->showText(std::nullopt);
    _cancel->setLabel(texts.cancel());
    _confirm->setLabel(texts.confirmDelete());
}
