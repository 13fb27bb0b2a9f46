/*
 * Shows a record's passkeys as a header and one row each, built anew whenever the list or the
 * language changes. setPasskeys() and retranslate() both go through rebuild(), which clears the
 * layout, settles the card's visibility and then adds the rows. With a remove handler, a row's
 * button starts askToRemove(), which waits for confirmRemoval() and then calls the handler. The
 * row stays until the owner passes a shorter list to setPasskeys().
 */
#include "features/records/passkey_section_card.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/dialog_card.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/text_color_binding.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

PasskeySectionCard::PasskeySectionCard(QList<PasskeyCredential> passkeys, RemoveHandler onRemove, QWidget* parent)
    : SurfaceBox(AppColorRole::RecordRow, AppColorRole::RecordRowBorder, parent), _passkeys(std::move(passkeys)),
      _onRemove(std::move(onRemove))
{
    setCornerRadius(12);
    setObjectName(QStringLiteral("passkey_section_card"));
    // rebuild() takes this layout from layout() and uses it at once, so it has to exist before the
    // retranslate hook is installed.
    new QVBoxLayout(this);
    RetranslateHook::install(this);
}

void PasskeySectionCard::setPasskeys(QList<PasskeyCredential> passkeys)
{
    _passkeys = std::move(passkeys);
    rebuild();
}

void PasskeySectionCard::retranslate()
{
    rebuild();
}

QSize PasskeySectionCard::sizeHint() const
{
    // An empty card asks for no room, whatever margins an earlier rebuild left on the layout.
    return _passkeys.isEmpty() ? QSize(0, 0) : SurfaceBox::sizeHint();
}

QSize PasskeySectionCard::minimumSizeHint() const
{
    return _passkeys.isEmpty() ? QSize(0, 0) : SurfaceBox::minimumSizeHint();
}

QString PasskeySectionCard::titleOf(const PasskeyCredential& passkey)
{
    if (!passkey.userName.isEmpty())
        return passkey.userName;
    if (!passkey.userDisplayName.isEmpty())
        return passkey.userDisplayName;
    return passkey.rpId;
}

QString PasskeySectionCard::subtitleOf(const PasskeyCredential& passkey)
{
    if (passkey.createdAt.isEmpty())
        return passkey.rpId;
    // The first ten characters of a stamp such as "2024-05-01T08:30:00Z" are its date,
    // "2024-05-01"; a shorter text is kept whole.
    return passkey.rpId + QStringLiteral(" · ") + passkey.createdAt.left(10);
}

void PasskeySectionCard::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt() hands over the layout item but not the widget in it, so both are deleted here; it
    // returns null once the layout is empty. The widget goes through deleteLater(), so one that is
    // still handling an event can finish first. Each row is a widget of its own and takes its
    // inner layouts and labels with it.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Not shown before it is placed: a card without a parent would show as a window of its own
    // (its first texts are made in the constructor). Placed, it shows with its parent.
    if (_passkeys.isEmpty())
        hide();
    else if (!isWindow() || testAttribute(Qt::WA_WState_ExplicitShowHide))
        show();
    // Comes before the early return because an emptied card also has to give its space back to the
    // parent's layout.
    updateGeometry();
    if (_passkeys.isEmpty())
        return;
    const AppLocalizations texts = AppLocalizations::of(this);
    column->setContentsMargins(14, 12, 10, 10);
    column->setSpacing(6);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 2);
    headerRow->setSpacing(8);
    headerRow->addWidget(new AppIconView(AppIcon::Fingerprint, 18, AppColorRole::Accent));
    auto* title = new QLabel(texts.passkeys() + QStringLiteral(" (") + QString::number(_passkeys.size())
                             + QStringLiteral(")"));
    title->setFont(AppFonts::ui(14, QFont::Bold));
    headerRow->addWidget(title, 1);
    column->addWidget(header);

    for (qsizetype i = 0; i < _passkeys.size(); ++i) {
        // A copy, because the click handler below captures it and must not depend on an index into
        // a list that setPasskeys() can replace.
        const PasskeyCredential passkey = _passkeys[i];
        // Dividers stand only between rows: three passkeys get two.
        if (i > 0) {
            auto* divider = new SurfaceBox(AppColorRole::Divider);
            divider->setCornerRadius(0);
            divider->setFixedHeight(1);
            column->addWidget(divider);
        }
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        rowLayout->setSpacing(8);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* name = new ElidedLabel;
        name->setFont(AppFonts::ui(13.5, QFont::DemiBold));
        name->setFullText(titleOf(passkey));
        auto* site = new ElidedLabel;
        site->setFont(AppFonts::ui(11.5));
        site->setForegroundRole(QPalette::PlaceholderText);
        site->setFullText(subtitleOf(passkey));
        lines->addWidget(name);
        lines->addWidget(site);
        rowLayout->addLayout(lines, 1);
        // A fixed text, not read from the passkey.
        auto* badge = new QLabel(QStringLiteral("ES256"));
        badge->setFont(AppFonts::ui(10.5, QFont::Bold));
        TextColorBinding::bind(badge, AppColorRole::Link);
        rowLayout->addWidget(badge);
        if (_onRemove) {
            auto* remove = new QToolButton;
            // The credential id in the name tells the rows' buttons apart.
            remove->setObjectName(QStringLiteral("remove_passkey_") + passkey.credentialId);
            remove->setToolTip(texts.removePasskey());
            remove->setAccessibleName(texts.removePasskey());
            remove->setAutoRaise(true);
            remove->setIcon(AppIcons::icon(AppIcon::Delete, AppColors::of(this, AppColorRole::Error), 18));
            remove->setCursor(Qt::PointingHandCursor);
            // The returned task is dropped here; a QCoro task runs on to its end without its
            // handle.
            connect(remove, &QToolButton::clicked, this, [this, passkey] { askToRemove(passkey); });
            rowLayout->addWidget(remove);
        }
        column->addWidget(row);
    }
}

// A member coroutine with the passkey as a parameter: its frame owns the copy, whatever
// happens to the row's button (and the connection's lambda) while the question is open.
QCoro::Task<void> PasskeySectionCard::askToRemove(PasskeyCredential passkey)
{
    // Watches for the card being deleted while the question is open, for instance because its
    // screen was closed.
    QPointer<PasskeySectionCard> self(this);
    auto ask = confirmRemoval(this, passkey);
    const bool confirmed = co_await std::move(ask);
    // self is tested before any member is read. The handler gets this frame's copy of the passkey,
    // so it may call setPasskeys() and replace the list while it runs.
    if (self && confirmed && self->_onRemove)
        self->_onRemove(passkey);
}

QCoro::Task<bool> PasskeySectionCard::confirmRemoval(QWidget* context, PasskeyCredential passkey)
{
    const AppLocalizations texts = AppLocalizations::of(context);
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("remove_passkey_dialog"));
    card->setHeaderIcon(AppIcon::Fingerprint);
    card->setTitle(texts.removePasskeyConfirmTitle());
    auto* message = new QLabel(texts.removePasskeyConfirmMsg(passkey.rpId));
    message->setWordWrap(true);
    // The site id is shown as typed, not interpreted as markup.
    message->setTextFormat(Qt::PlainText);
    message->setFont(AppFonts::ui(14));
    card->body()->addWidget(message);
    auto* cancel = new AppButton(AppButton::Variant::Text, texts.cancel());
    cancel->setObjectName(QStringLiteral("remove_passkey_cancel"));
    auto* confirm = new AppButton(AppButton::Variant::Danger, texts.delete_());
    confirm->setObjectName(QStringLiteral("remove_passkey_confirm"));
    card->addButton(cancel);
    card->addButton(confirm);
    // With the card as context, the connection ends when the card does. The popped bool becomes
    // the answer awaited below.
    QObject::connect(cancel, &QAbstractButton::clicked, card, [card] { OverlayLayer::pop(card, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, card, [card] { OverlayLayer::pop(card, true); });
    // The builder returns the one card made above, already wired to its buttons, not a new card
    // for each call.
    auto shown = AdaptiveModalSheet::show<bool>(context, [card] { return card; }, 420);
    const std::optional<bool> answer = co_await std::move(shown);
    // A sheet closed without either button gives no value and counts as no.
    co_return answer.value_or(false);
}
