/*
 * Shows the archived records as a list of cards, or a notice when there are none. Each refresh
 * reads the records anew from the operations, matches the cards to them by record id and chooses
 * between list and notice; it runs on the operations' change signal and from retranslate. A card
 * stores only its record's id, and a click looks that id up in the current records, so a card can
 * be refilled with new data. Restoring and deleting go to RecordActions and do not touch the list
 * themselves.
 */
#include "features/archive/archived_records_screen.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brand/brand_helper.h"
#include "features/archive/archived_records_operations.h"
#include "features/records/delete_record_dialog.h"
#include "features/records/record_actions.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/centered_list_view.h"
#include "widgets/dialog_card.h"
#include "widgets/page_bar.h"
#include "widgets/retranslate_hook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Dynamic property holding the id of the record a card shows, written by updateCard and read by
// the button handlers.
constexpr const char* recordIdProperty = "qd_record_id";
} // namespace

ArchivedRecordsScreen::ArchivedRecordsScreen(ArchivedRecordsOperations* operations, QWidget* parent)
    : QWidget(parent), _operations(operations),
      _actions(new RecordActions(this, operations ? &operations->recordOperations() : nullptr, operations)),
      _bar(new PageBar(QStringLiteral("archived_records_title"))), _body(new QStackedWidget),
      _list(new CenteredListView(maxContentWidth, QMargins(16, 12, 16, 12))), _empty(new QWidget),
      _emptyTitle(new QLabel), _emptyText(new QLabel)
{
    setObjectName(QStringLiteral("archived_records_screen"));
    if (operations && !operations->parent())
        operations->setParent(this);

    QVBoxLayout* layout = _bar->placeAtTopOf(this);
    layout->addWidget(_body, 1);

    _list->setObjectName(QStringLiteral("archived_records_list"));
    _body->addWidget(_list);
    _empty->setObjectName(QStringLiteral("archived_records_empty"));
    auto* empty = new QVBoxLayout(_empty);
    empty->setContentsMargins(32, 32, 32, 32);
    empty->addStretch(1);
    _emptyTitle->setObjectName(QStringLiteral("archived_records_empty_title"));
    _emptyTitle->setAlignment(Qt::AlignCenter);
    QFont emptyFont = _emptyTitle->font();
    emptyFont.setPixelSize(18);
    emptyFont.setBold(true);
    _emptyTitle->setFont(emptyFont);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    empty->addWidget(_emptyTitle);
    empty->addSpacing(8);
    empty->addWidget(_emptyText);
    empty->addStretch(1);
    _body->addWidget(_empty);

    if (_operations)
        connect(_operations, &ArchivedRecordsOperations::changed, this, [this] { refresh(); });
    RetranslateHook::install(this);
}

QString ArchivedRecordsScreen::cardTitle(const TotpRecord& record)
{
    // The name "" with the issuer "Mail" gives "Mail"; with neither, the title is empty.
    return !record.name().isEmpty() ? record.name() : record.issuer().value_or(QString());
}

QString ArchivedRecordsScreen::cardSubtitle(const TotpRecord& record)
{
    const QString issuer = record.issuer().value_or(QString());
    // An issuer equal to the name would only repeat the title line. With the name and issuer both
    // "Mail", the display title is tried next, and if that is "Mail" too, the subtitle stays
    // empty.
    if (!issuer.isEmpty() && issuer != record.name())
        return issuer;
    const QString title = record.displayTitle();
    return title == record.name() ? QString() : title;
}

// Sets the fixed texts here and leaves the counted title and the cards to refresh.
void ArchivedRecordsScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _bar->setBackText(texts.back());
    _emptyTitle->setText(texts.noArchivedRecordsTitle());
    _emptyText->setText(texts.noArchivedRecordsDesc());
    // Cards carry texts of their own: build them again in the new language.
    refresh(true);
}

void ArchivedRecordsScreen::refresh(bool rebuild)
{
    // A card that goes (restored, deleted, changed elsewhere) takes its focused button with it:
    // the same button of the card that takes its place keeps the keys with the page.
    const QList<QWidget*> before = _list->items();
    // The guarded pointer becomes null if the widget is destroyed along with its card, which the
    // check at the end of this method relies on.
    QPointer<QWidget> focused = QApplication::focusWidget();
    qsizetype focusedCard = -1;
    // Finds which card holds the focus; -1 stays when it is outside the cards, and it is then left
    // alone.
    for (qsizetype i = 0; focused && i < before.size(); ++i) {
        if (before.at(i)->isAncestorOf(focused))
            focusedCard = i;
    }
    // Copied now, because the widget may no longer exist when its name is needed.
    const QString focusedName = focused ? focused->objectName() : QString();
    if (rebuild)
        _list->clearItems();

    // Without operations, or once they are gone, there are no records and the notice shows.
    _records = _operations ? _operations->archivedRecords() : QList<TotpRecord>();
    _bar->setTitle(AppLocalizations::of(this).archivedTitleWithCount(int(_records.size())));
    QList<qint64> ids;
    QHash<qint64, TotpRecord> byId;
    for (const TotpRecord& record : std::as_const(_records)) {
        ids.append(record.id());
        byId.insert(record.id(), record);
    }
    // Both callbacks borrow byId, a local of this call, so they must not be kept beyond it.
    _list->setKeyedItems(
        ids, [this, &byId](qint64 id) { return buildCard(byId.value(id)); },
        [this, &byId](QWidget* card, qint64 id) { updateCard(card, byId.value(id)); });
    _body->setCurrentWidget(_records.isEmpty() ? _empty : static_cast<QWidget*>(_list));

    // A focused button that survived the update keeps its focus; only one destroyed with its card
    // is replaced.
    if (focusedCard >= 0 && !focused)
        focusAfterRemoval(focusedCard, focusedName);
}

void ArchivedRecordsScreen::focusAfterRemoval(qsizetype index, const QString& controlName)
{
    const QList<QWidget*> cards = _list->items();
    QWidget* next = nullptr;
    if (!cards.isEmpty()) {
        // When card 1 goes, index 1 is now the card that moved up. When the last of four goes,
        // min(3, 2) picks the new last card.
        QWidget* card = cards.at(std::min(index, cards.size() - 1));
        // The buttons carry the same object names on every card, so after a delete the focus lands
        // on another delete button and not on a restore button.
        next = card->findChild<QWidget*>(controlName);
    }
    // With no card left, the way back.
    if (!next || !next->isEnabled())
        next = _bar->backButton();
    next->setFocus(Qt::OtherFocusReason);
}

// Makes the fixed parts of a card and its button texts, then has updateCard fill in what depends
// on the record, so new and reused cards get their content the same way.
QWidget* ArchivedRecordsScreen::buildCard(const TotpRecord& record)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("archived_record_card"));
    card->setCornerRadius(14);
    card->setPadding(QMargins(14, 14, 14, 14));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* brand = new BrandIconWidget(BrandInfo{}, 48, 10);
    brand->setObjectName(QStringLiteral("archived_record_brand"));
    row->addWidget(brand, 0, Qt::AlignVCenter);
    // Adds 6 to the row's own spacing of 8, for a gap of 14 between icon and texts.
    row->addSpacing(14 - row->spacing());
    auto* texts_ = new QVBoxLayout;
    texts_->setSpacing(2);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("archived_record_title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* subtitle = new QLabel;
    subtitle->setObjectName(QStringLiteral("archived_record_subtitle"));
    auto* spec = new QLabel;
    spec->setObjectName(QStringLiteral("archived_record_spec"));
    for (QLabel* label : {subtitle, spec}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
        label->setPalette(pal);
        label->setTextFormat(Qt::PlainText);
    }
    // Record texts must show as typed: by default QLabel would render text that looks like HTML as
    // markup.
    title->setTextFormat(Qt::PlainText);
    texts_->addWidget(title);
    texts_->addWidget(subtitle);
    texts_->addWidget(spec);
    row->addLayout(texts_, 1);
    auto* restore = new AppButton(AppButton::Variant::Outlined);
    restore->setObjectName(QStringLiteral("btn_unarchive_record"));
    restore->setLabel(texts.unarchive());
    restore->setToolTip(texts.unarchive());
    auto* remove = new AppButton(AppButton::Variant::Danger);
    remove->setObjectName(QStringLiteral("btn_delete_archived_record"));
    remove->setLabel(texts.delete_());
    remove->setToolTip(texts.delete_());
    row->addWidget(restore);
    row->addWidget(remove);
    card->body()->addLayout(row);
    // The buttons act on the record the card shows at the moment of the click.
    connect(restore, &QPushButton::clicked, this, [this, card] {
        // An id that is no longer among the records makes the click do nothing.
        const qint64 id = card->property(recordIdProperty).toLongLong();
        for (const TotpRecord& r : std::as_const(_records)) {
            if (r.id() == id) {
                // The explicit this is needed, as the local button variable hides the method of
                // the same name.
                this->restore(r);
                return;
            }
        }
    });
    connect(remove, &QPushButton::clicked, this, [this, card] {
        const qint64 id = card->property(recordIdProperty).toLongLong();
        for (const TotpRecord& r : std::as_const(_records)) {
            if (r.id() == id) {
                this->remove(r);
                return;
            }
        }
    });
    updateCard(card, record);
    return card;
}

// Finds the parts by the object names set in buildCard, so a name changed there must change here
// too.
void ArchivedRecordsScreen::updateCard(QWidget* card, const TotpRecord& record)
{
    card->setProperty(recordIdProperty, record.id());
    card->findChild<BrandIconWidget*>(QStringLiteral("archived_record_brand"))
        ->setBrand(BrandHelper::resolve(record.issuer(), record.name(), record.iconKey(), record.websiteUrl(),
                                        record.folder()));
    card->findChild<QLabel*>(QStringLiteral("archived_record_title"))->setText(cardTitle(record));
    auto* subtitle = card->findChild<QLabel*>(QStringLiteral("archived_record_subtitle"));
    subtitle->setText(cardSubtitle(record));
    // A hidden label takes no room in the layout. Visibility is set on every update because a
    // reused card may gain or lose its subtitle.
    subtitle->setVisible(!subtitle->text().isEmpty());
    card->findChild<QLabel*>(QStringLiteral("archived_record_spec"))
        ->setText(AppLocalizations::of(this).specText(totpAlgorithmDisplayText(record.algorithm()), record.digits(),
                                                      record.period()));
}

// Takes the record by value: callers pass an element of _records, which a refresh may replace
// while the task is still waiting.
QCoro::Task<void> ArchivedRecordsScreen::restore(TotpRecord record)
{
    auto task = _actions->restore(std::move(record));
    co_await std::move(task);
}

QCoro::Task<void> ArchivedRecordsScreen::remove(TotpRecord record)
{
    // The frame's own copy is moved on here, so an update of _records during the wait does not
    // matter.
    auto task = _actions->remove(std::move(record), DeleteRecordDialog::Kind::Archive);
    co_await std::move(task);
}
