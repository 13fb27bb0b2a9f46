/*
 * Shows one record in full: a header with its buttons, then the value rows with custom fields
 * between them. The panel keeps its own copy of the record, and rebuildSections makes the rows
 * anew from it when the record or the language changes. Reveals and copy marks live in the
 * RecordViewState, whose changed signal leads to syncMarks, which updates the existing rows in
 * place. Taps go to that state or to the callbacks; the panel never edits the record itself.
 */
#include "features/records/totp_detail_panel.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/url_utils.h"
#include "features/records/passkey_section_card.h"
#include "features/records/record_field_row.h"
#include "features/records/record_value_rows.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_code_strip.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/copy_mark_button.h"
#include "widgets/elided_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/tap_area.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using Mark = RecordViewState::Mark;

TotpDetailPanel::TotpDetailPanel(TotpRecord record, TotpClockTicker* clockTicker, ClipboardGuardService& clipboard,
                                 RecordCallbacks callbacks, QWidget* parent)
    : SurfaceBox(AppColorRole::RecordCard, AppColorRole::RecordCardBorder, parent), _record(std::move(record)),
      _ticker(clockTicker), _callbacks(std::move(callbacks)), _state(new RecordViewState(clipboard, this))
{
    setObjectName(QStringLiteral("totp_detail_panel"));
    setCornerRadius(16);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // Comes before rebuildSections, which fills the widgets made here through refreshHeader.
    buildHeader(column);

    auto* divider = new SurfaceBox(AppColorRole::Divider);
    divider->setCornerRadius(0);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("totp_detail_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes through the controls inside, which the area scrolls to; no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    _sections = new QWidget;
    _sections->setAutoFillBackground(false);
    _sectionColumn = new QVBoxLayout(_sections);
    _sectionColumn->setContentsMargins(18, 16, 18, 18);
    _sectionColumn->setSpacing(12);
    scroll->setWidget(_sections);
    // setWidget turns the background on; the panel's own fill shows through instead.
    _sections->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(_state, &RecordViewState::changed, this, &TotpDetailPanel::syncMarks);
    // Needs the header, _sections and _sectionColumn, so it runs after all of them exist.
    rebuildSections();
    RetranslateHook::install(this);
}

TotpDetailPanel::~TotpDetailPanel() = default;

QString TotpDetailPanel::account() const
{
    return RecordViewState::accountOf(_record);
}

void TotpDetailPanel::buildHeader(QVBoxLayout* column)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 16, 12, 14);
    row->setSpacing(12);
    // Empty for now; refreshHeader sets the brand, title, folder, icons and tooltips from the
    // record.
    _brand = new BrandIconWidget(BrandInfo(), 48, 12);
    row->addWidget(_brand, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    _title = new ElidedLabel;
    _title->setObjectName(QStringLiteral("totp_detail_title"));
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    texts->addWidget(_title);
    // The folder icon and name share one widget, so a record without a folder hides both at once
    // and leaves no gap.
    _folderLine = new QWidget;
    auto* folderRow = new QHBoxLayout(_folderLine);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(5);
    folderRow->addWidget(new AppIconView(AppIcon::Folder, 14, AppColorRole::MutedText));
    _folderName = new ElidedLabel;
    _folderName->setObjectName(QStringLiteral("totp_detail_folder"));
    _folderName->setFont(AppFonts::ui(12.5));
    _folderName->setForegroundRole(QPalette::PlaceholderText);
    folderRow->addWidget(_folderName, 1);
    texts->addWidget(_folderLine);
    row->addLayout(texts, 1);

    auto makeButton = [](const QString& name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setMinimumSize(36, 36);
        button->setIconSize(QSize(22, 22));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    _favorite = makeButton(QStringLiteral("totp_detail_favorite_button"));
    _more = makeButton(QStringLiteral("totp_detail_more_button"));
    row->addWidget(_favorite, 0, Qt::AlignVCenter);
    row->addWidget(_more, 0, Qt::AlignVCenter);
    // The star does not flip on the click. It follows when setRecord brings a record whose
    // favorite flag has changed. An unset callback makes the button do nothing.
    connect(_favorite, &QToolButton::clicked, this, [this] {
        if (_callbacks.onToggleFavorite)
            _callbacks.onToggleFavorite();
    });
    // The returned task is dropped on purpose of the slot's void form; a QCoro task starts at once
    // and keeps running without its handle.
    connect(_more, &QToolButton::clicked, this, [this] { showActionMenu(); });
    column->addWidget(header);
}

// Colours and texts are read at the time of the call, so this runs again with each rebuild.
void TotpDetailPanel::refreshHeader()
{
    _brand->setBrand(BrandHelper::resolve(_record.issuer(), _record.name(), _record.iconKey(), _record.websiteUrl(),
                                          _record.folder()));
    _title->setFullText(_record.displayTitle());
    _folderLine->setVisible(_record.hasFolder());
    // The folder is optional and may be read only when present; otherwise the old name stays in
    // the hidden line.
    if (_record.hasFolder())
        _folderName->setFullText(*_record.folder());
    const bool favorite = _record.isFavorite();
    _favorite->setIcon(favorite ? AppIcons::icon(AppIcon::Star, AppColors::of(this, AppColorRole::Favorite), 22)
                                : AppIcons::icon(AppIcon::StarOutline, AppColors::of(this, AppColorRole::MutedText), 22));
    _more->setIcon(AppIcons::icon(AppIcon::MoreVertical, AppColors::of(this, AppColorRole::MutedText), 22));
    const AppLocalizations texts = AppLocalizations::of(this);
    const QString favoriteTip = favorite ? texts.unpinCredential() : texts.pinCredential();
    _favorite->setToolTip(favoriteTip);
    _favorite->setAccessibleName(favoriteTip);
    _more->setToolTip(texts.more());
    _more->setAccessibleName(texts.more());
}

void TotpDetailPanel::setRecord(TotpRecord record)
{
    // Compared before the move below replaces the old record. For the same id the JSON forms are
    // compared, so a change to a field that is part of them leads to a rebuild.
    const bool otherRecord = record.id() != _record.id();
    // A refresh of the list that left this record as it was (another record saved, undone or
    // synced) keeps the rows, and the keyboard's focus on one of them.
    if (!otherRecord && record.toJson() == _record.toJson())
        return;
    _record = std::move(record);
    // Before the other record is drawn: nothing of the last one stays revealed.
    if (otherRecord)
        _state->resetForNewRecord();
    rebuildSections();
}

void TotpDetailPanel::retranslate()
{
    // Captions and button texts are set while the rows are made, so a new language needs new rows.
    rebuildSections();
}

void TotpDetailPanel::rebuildSections()
{
    // The rows are made anew: the focus goes on to the row of the same name, not to the page.
    QWidget* focused = QApplication::focusWidget();
    // The name is saved because the focused widget itself is deleted below. This relies on rows
    // getting the same object names in each build, which is why those of custom fields are made
    // from the field id.
    const QString focusedName = focused && _sections->isAncestorOf(focused) ? focused->objectName() : QString();
    refreshHeader();
    // takeAt hands the item over, so both the item and its widget have to be deleted here. The
    // stretch has no widget, and deleting null does nothing. Deleting at once, not later, keeps
    // the search by name at the end from finding an old row.
    while (QLayoutItem* item = _sectionColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The map holds plain pointers to the rows just deleted, so it is emptied before it is filled
    // again.
    _fieldRows.clear();
    delete _rows;
    const AppLocalizations texts = AppLocalizations::of(this);
    _rows = new RecordValueRows(_record, _ticker, _state, TotpCodeStrip::Style::panel, this);
    // The order of these calls is the order on screen: leading rows, custom fields, trailing rows.
    _rows->addLeadingRows(_sectionColumn);

    for (const VaultCustomField& field : _record.customFields()) {
        auto* row = new RecordFieldRow(AppIcon::ShortText, QString());
        row->setObjectName(QStringLiteral("custom_field_card_") + field.id());
        row->copyButton()->setObjectName(QStringLiteral("copy_custom_field_") + field.id());
        row->valueLabel()->setObjectName(QStringLiteral("custom_field_value_") + field.id());
        row->setCaption(field.name());
        // A link needs both the url type and an address that can be opened. A url field holding
        // just "ask Tom" is copied on tap, and a web address in a field of another type is not
        // treated as a link.
        const bool navigableUrl = field.type() == VaultCustomFieldType::url && !field.value().trimmed().isEmpty()
                                  && UrlUtils::isNavigableWebUrl(field.value());
        if (field.type() == VaultCustomFieldType::url) {
            row->setIcon(AppIcon::Globe);
            row->setLinkStyle(navigableUrl);
        }
        // A tap opens a usable link, toggles a hidden field, and copies in the other cases. The
        // field is captured by value, because the record it comes from may be replaced while the
        // row still exists.
        connect(row->tapArea(), &QAbstractButton::clicked, this, [this, field, navigableUrl] {
            if (navigableUrl)
                openUrl(field.value());
            else if (field.type() == VaultCustomFieldType::hidden)
                _state->toggleCustomFieldReveal(field.id());
            else
                copyCustomField(field);
        });
        // A long press copies whatever the type, which matters for links and hidden fields, where
        // a tap does something else.
        connect(row->tapArea(), &TapArea::longPressed, this, [this, field] { copyCustomField(field); });
        connect(row->copyButton(), &QAbstractButton::clicked, this, [this, field] { copyCustomField(field); });
        row->copyButton()->setTexts(texts.copy(), texts.copied());
        _fieldRows.insert(field.id(), row);
        _sectionColumn->addWidget(row);
    }

    _rows->addTrailingRows(_sectionColumn);
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    _sectionColumn->addStretch(1);
    // Custom field rows have been made without a value; syncMarks fills them in and finds them
    // through _fieldRows, so the map has to be complete by now.
    syncMarks();
    // Nothing is restored if the focus was outside the rows or its widget had no name. If the row
    // has gone with the new record, the focus is not set either.
    if (!focusedName.isEmpty()) {
        if (QWidget* again = _sections->findChild<QWidget*>(focusedName))
            again->setFocus(Qt::OtherFocusReason);
    }
}

// Brings values, masks and copy marks in line with the state. The rows stay the same objects, so
// toggling a reveal does not cost them the focus.
void TotpDetailPanel::syncMarks()
{
    if (!_rows)
        return;
    _rows->syncMarks();
    const AppLocalizations texts = AppLocalizations::of(this);
    for (const VaultCustomField& field : _record.customFields()) {
        // While setRecord is at work, _record can already be the new one and the rows still the
        // old ones. A field that has no row yet is skipped.
        RecordFieldRow* row = _fieldRows.value(field.id());
        if (!row)
            continue;
        const bool hidden = field.type() == VaultCustomFieldType::hidden;
        const bool masked = hidden && !_state->isCustomFieldRevealed(field.id());
        if (hidden)
            row->setIcon(masked ? AppIcon::EyeOff : AppIcon::Eye);
        // The mask is six bullets whatever the value, so it tells nothing of the length, and an
        // empty hidden field looks like a filled one until it is revealed.
        row->setValue(masked ? QStringLiteral("••••••")
                             : (field.value().isEmpty() ? texts.emptyValue() : field.value()));
        // The wider spacing is for the bullets only and goes back to 0 when the value is revealed.
        if (hidden)
            row->setValueLetterSpacing(masked ? 2 : 0, false);
        // All custom fields share one mark, so the id is compared too; without it each of them
        // would show as copied.
        row->copyButton()->setCopied(_state->isMarked(Mark::customField)
                                     && _state->copiedCustomFieldId() == field.id());
    }
}

// The field comes by value, since the row and the record it was taken from may be gone before the
// copy has finished.
QCoro::Task<void> TotpDetailPanel::copyCustomField(VaultCustomField field)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Hidden fields are flagged as such to the copy call. The message is the field's name followed
    // by the localized word for copied.
    auto copy = _state->copy(this, Mark::customField, field.value(), field.type() == VaultCustomFieldType::hidden,
                             field.name() + QLatin1Char(' ') + texts.copied(), AppIcon::CheckCircle, field.id());
    co_await std::move(copy);
}

// The text is owned by the coroutine for the same reason as in copyCustomField.
QCoro::Task<void> TotpDetailPanel::openUrl(QString text)
{
    auto open = _state->openUrl(this, std::move(text));
    co_await std::move(open);
}

QCoro::Task<void> TotpDetailPanel::showActionMenu()
{
    // The menu gets copies of the record and callbacks, so a setRecord during its display does not
    // change what it shows or acts on.
    auto menu = TotpActionMenuSheet::show(this, _state->clipboard(), _record, _callbacks);
    co_await std::move(menu);
}
