/*
 * Shows parsed records for a choice of which to import and how, then hands that choice back
 * through the overlay. show() prepares the rows, on the worker for a long list, and awaits the
 * sheet built from them. The selection holds the state that the list model, the row delegate and
 * the buttons share: filter, check marks and strategy. User actions change it first and then
 * refresh the model or the counts. The constructor builds the widgets without their texts, and
 * retranslate() fills these in, mostly by object name.
 */
#include "features/migration/batch_import_preview_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/responsive_layout.h"
#include "features/migration/batch_import_list_model.h"
#include "features/migration/batch_import_row_delegate.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/choice_chip.h"
#include "widgets/inline_message.h"
#include "widgets/option_tile.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/sheet_surface.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Runs parallel to chipNames: entry i of one belongs to entry i of the other, so both need the
// same length and order.
constexpr ImportCategoryFilter chipFilters[] = {ImportCategoryFilter::all, ImportCategoryFilter::totp,
                                                ImportCategoryFilter::password, ImportCategoryFilter::note};
const char* const chipNames[] = {"batch_import_chip_all", "batch_import_chip_totp", "batch_import_chip_password",
                                 "batch_import_chip_note"};
} // namespace

QCoro::Task<std::optional<BatchImportConfig>> BatchImportPreviewSheet::show(QWidget* context, QList<TotpRecord> existingRecords,
                                                                            QList<TotpRecord> records, QString sourceName,
                                                                            ImportNotes notes,
                                                                            std::optional<ImportBatchPosition> batch)
{
    std::optional<Rows> rows;
    // 2000 records are prepared right here, 2001 go to the worker. The short path does not suspend
    // before the sheet opens, so it needs no guard on context.
    if (records.size() <= preparedAtOnce) {
        rows.emplace(prepare(existingRecords, std::move(records)));
    } else {
        // Near the file cap the duplicate marks alone take a large part of a second.
        QPointer<QWidget> guard(context);
        // The lists move into the closure so that they live as long as the job needs them. The
        // closure is const, so the call to prepare() copies the record list, which for a QList
        // only shares its storage.
        auto work = ImportWorker::run([existing = std::move(existingRecords), records = std::move(records)] {
            return prepare(existing, records);
        });
        Rows prepared = co_await std::move(work);
        // context may have been destroyed during the wait, and the code below uses it, so the
        // result is dropped and the caller gets no choice.
        if (!guard)
            co_return std::nullopt;
        rows.emplace(std::move(prepared));
    }
    // Measured only after the wait, so the layout follows the window as it is when the sheet
    // opens. Without a root the sheet falls back to portrait.
    OverlayHost* root = OverlayHost::rootOf(context);
    const bool landscape = root && ResponsiveLayout::isLandscape(QSizeF(root->size()));
    // The factory captures by reference, which holds because these locals live in the coroutine
    // frame until the task awaited below is done. It moves the rows out, so it is good for a
    // single call.
    auto shown = AdaptiveModalSheet::show<BatchImportConfig>(
        context, [&] { return new BatchImportPreviewSheet(std::move(*rows), sourceName, notes, batch, landscape); },
        640, landscape ? 0.9 : 0.85, landscape ? 0.9 : 0.85);
    co_return co_await std::move(shown);
}

// The records move into the selection first, and the marks are then made by walking the
// selection's own list, so duplicates[i] belongs to record i. The test is against the vault alone:
// two equal records in the import that the vault lacks both get false.
BatchImportPreviewSheet::Rows BatchImportPreviewSheet::prepare(const QList<TotpRecord>& existingRecords,
                                                               QList<TotpRecord> records)
{
    Rows rows{BatchImportSelection(std::move(records)), {}};
    // An index by id, passkey, secret and name finds the few candidates to test.
    const RecordDuplicateIndex vaultIndex(existingRecords);
    rows.duplicates.reserve(rows.selection.size());
    for (const TotpRecord& record : rows.selection.records())
        rows.duplicates.append(vaultIndex.hasDuplicateOf(record));
    return rows;
}

// Gives a summary, then one line per note as place, name in brackets if there is one, and reason.
// With 7 notes, 3 of them left out, and a limit of 5, the summary gets 3 left out and 4 changed,
// five lines follow, and the last line is given the remaining 2.
QString BatchImportPreviewSheet::notesText(const ImportNotes& notes, int limit)
{
    int leftOut = 0;
    for (const ImportNote& note : notes)
        leftOut += note.kind == ImportNote::Kind::leftOut ? 1 : 0;
    const int changed = int(notes.size()) - leftOut;
    // Static, beside the importer's reasons, which are in the session's language too.
    const AppLocalizations texts = AppLocalizations::inSessionLanguage();
    QString text = texts.importNotesSummary(leftOut, changed);
    for (int i = 0; i < notes.size() && i < limit; ++i) {
        const ImportNote& note = notes[i];
        text += QLatin1Char('\n') + note.place;
        // A name from the file can be megabytes long; the note only needs to point at it.
        if (!note.name.isEmpty())
            text += QStringLiteral(" (") + (note.name.size() > 80 ? note.name.left(80) + QChar(0x2026) : note.name)
                + QLatin1Char(')');
        text += QStringLiteral(": ") + note.reason;
    }
    if (notes.size() > limit)
        text += QLatin1Char('\n') + texts.importNotesMore(int(notes.size()) - limit);
    return text;
}

BatchImportPreviewSheet::BatchImportPreviewSheet(const QList<TotpRecord>& existingRecords, QList<TotpRecord> records,
                                                 QString sourceName, ImportNotes notes,
                                                 std::optional<ImportBatchPosition> batch, bool landscape,
                                                 QWidget* parent)
    : BatchImportPreviewSheet(prepare(existingRecords, std::move(records)), std::move(sourceName), std::move(notes),
                              batch, landscape, parent)
{
}

// The model and the delegate made in the body keep pointers to _selection, and the model one to
// _duplicates. Both members are therefore filled in the initialiser list, before the body runs,
// and have to stay in place while the list lives.
BatchImportPreviewSheet::BatchImportPreviewSheet(Rows rows, QString sourceName, ImportNotes notes,
                                                 std::optional<ImportBatchPosition> batch, bool landscape,
                                                 QWidget* parent)
    : QWidget(parent), _selection(std::move(rows.selection)), _duplicates(std::move(rows.duplicates)),
      _sourceName(std::move(sourceName)), _notes(std::move(notes)), _batch(batch)
{
    setObjectName(QStringLiteral("batch_import_preview_sheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* surface = new SheetSurface(!landscape, QStringLiteral("batch_import_drag_handle"), 10,
                                     QMargins(18, landscape ? 14 : 10, 18, 16));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    QVBoxLayout* column = surface->column();
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::badge(AppIcon::Archive, AppColors::of(this, AppColorRole::Accent), 36, 20));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("batch_import_title"));
    title->setFont(AppFonts::ui(17, QFont::ExtraBold));
    title->setWordWrap(true);
    titles->addWidget(title);
    // Names the source and the picked file: data, shown as written.
    auto* source = new PlainLabel;
    source->setObjectName(QStringLiteral("batch_import_source"));
    source->setFont(AppFonts::ui(12.5));
    source->setWordWrap(true);
    titles->addWidget(source);
    header->addLayout(titles, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("batch_import_close"));
    close->setAutoRaise(true);
    close->setIconSize(QSize(20, 20));
    close->setIcon(AppIcons::icon(AppIcon::Close, AppColors::of(this, AppColorRole::MutedText), 20));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, [this] { OverlayLayer::pop(this); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    if (_batch) {
        auto* batchNote = new InlineMessage(InlineMessage::Kind::Info);
        batchNote->setObjectName(QStringLiteral("batch_import_batch"));
        column->addWidget(batchNote);
    }
    if (!_notes.isEmpty()) {
        auto* notesBox = new InlineMessage(InlineMessage::Kind::Warning);
        notesBox->setObjectName(QStringLiteral("batch_import_notes"));
        column->addWidget(notesBox);
    }
    auto* divider = new SurfaceBox(AppColorRole::Divider);
    divider->setCornerRadius(0);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    if (_selection.showsCategoryChips()) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        // One choice: one Tab stop, the arrows choose.
        auto* filters = new QButtonGroup(this);
        for (std::size_t i = 0; i < std::size(chipFilters); ++i) {
            // A category without records gets no chip, while the chip for all records is kept as
            // the way back. With 5 passwords and 2 notes the row has three chips.
            if (chipFilters[i] != ImportCategoryFilter::all && _selection.count(chipFilters[i]) == 0)
                continue;
            auto* chip = new ChoiceChip;
            chip->setObjectName(QString::fromLatin1(chipNames[i]));
            chip->setCheckable(true);
            chip->setChecked(chipFilters[i] == ImportCategoryFilter::all);
            const ImportCategoryFilter filter = chipFilters[i];
            connect(chip, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
            // Stored so that setFilter() and retranslate() can tell the chips apart; a position in
            // _chips would not do, since skipped categories leave no gap there.
            chip->setProperty("filter", int(filter));
            filters->addButton(chip);
            chips->addWidget(chip);
            _chips.append(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }

    auto* selectRow = new QHBoxLayout;
    _selectAll = new AppButton(AppButton::Variant::Text);
    _selectAll->setObjectName(QStringLiteral("batch_import_select_all"));
    // _model is created further down; the lambda reads it only on a click, after the constructor
    // has finished. refreshFlags() is enough because the rows stay the same and only their check
    // marks change.
    connect(_selectAll, &QAbstractButton::clicked, this, [this] {
        _selection.toggleSelectCurrentFilter();
        _model->refreshFlags();
        refreshCounts();
    });
    selectRow->addWidget(_selectAll);
    selectRow->addStretch(1);
    _selectedCount = new QLabel;
    _selectedCount->setObjectName(QStringLiteral("batch_import_selected_count"));
    _selectedCount->setFont(AppFonts::ui(12.5, QFont::DemiBold));
    selectRow->addWidget(_selectedCount);
    column->addLayout(selectRow);

    _model = new BatchImportListModel(&_selection, &_duplicates, this);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("batch_import_list"));
    // Set up before the model comes: a scroll mode set after it lays out every row at once.
    // The rows are laid out a batch per turn of the event loop, so that a list near the
    // file cap never holds the window for the whole of its layout.
    _list->setUniformItemSizes(true);
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(4096);
    _list->setFrameShape(QFrame::NoFrame);
    // The check marks live in _selection, not in the view's own selection. The current index still
    // moves with the keys, and eventFilter() relies on it.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setModel(_model);
    _list->setItemDelegate(new BatchImportRowDelegate(&_selection, _list));
    _list->viewport()->setAutoFillBackground(false);
    _list->setMinimumHeight(BatchImportRowDelegate::rowHeight + 8);
    connect(_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { toggleRow(index); });
    _list->installEventFilter(this);
    column->addWidget(_list, 1);

    auto* bottomDivider = new SurfaceBox(AppColorRole::Divider);
    bottomDivider->setCornerRadius(0);
    bottomDivider->setFixedHeight(1);
    column->addWidget(bottomDivider);
    auto* strategy = new QLabel;
    strategy->setObjectName(QStringLiteral("batch_import_strategy"));
    strategy->setFont(AppFonts::ui(13, QFont::Bold));
    column->addWidget(strategy);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    _mergeTile = new OptionTile(false);
    _mergeTile->setObjectName(QStringLiteral("batch_import_merge"));
    _overwriteTile = new OptionTile(true);
    _overwriteTile->setObjectName(QStringLiteral("batch_import_overwrite"));
    auto* group = new QButtonGroup(this);
    group->addButton(_mergeTile);
    group->addButton(_overwriteTile);
    // Set before the connect, so this first check does not reach _selection, which has to start
    // out with merge on. Listening to one tile is enough: the group is exclusive, and choosing the
    // other unchecks this one.
    _mergeTile->setChecked(true);
    connect(_mergeTile, &QAbstractButton::toggled, this, [this](bool on) { _selection.setMerge(on); });
    tiles->addWidget(_mergeTile, 1);
    tiles->addWidget(_overwriteTile, 1);
    column->addLayout(tiles);
    auto* safe = new InlineMessage(InlineMessage::Kind::Success);
    safe->setObjectName(QStringLiteral("batch_import_safe_parsing"));
    safe->setIcon(AppIcon::ShieldOutline);
    column->addWidget(safe);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new AppButton(AppButton::Variant::Outlined);
    cancel->setObjectName(QStringLiteral("batch_import_cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this); });
    _confirm = new AppButton(AppButton::Variant::Primary);
    _confirm->setObjectName(QStringLiteral("batch_import_confirm"));
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        // This is the only pop with a value; the close button and cancel pop without one. The
        // count is tested here as well, so an empty choice is not returned whatever the state of
        // the button.
        if (_selection.selectedCount() > 0)
            OverlayLayer::pop(this, _selection.result());
    });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(_confirm, 2);
    column->addLayout(buttons);
    // Comes last because retranslate() uses the results of findChild() unchecked, so each widget
    // it looks up must exist by then under the name given above.
    RetranslateHook::install(this);
}

BatchImportPreviewSheet::~BatchImportPreviewSheet()
{
    // The records go to the worker to be freed; the list goes first, so that nothing reads
    // its rows after that.
    delete _list;
    _list = nullptr;
    ImportWorker::dispose(std::move(_selection));
}

// Sees the list's events because the constructor installed the sheet as its filter. Returning true
// ends the event here, so the list does not act on the same key press.
bool BatchImportPreviewSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Space toggles the row under the keyboard focus, as a check box would.
    if (watched == _list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && _list->currentIndex().isValid()) {
        toggleRow(_list->currentIndex());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The selection has to change before the model is refreshed: refreshRows() reads both the filter
// and the matching rows from it.
void BatchImportPreviewSheet::setFilter(ImportCategoryFilter filter)
{
    _selection.setFilter(filter);
    for (ChoiceChip* chip : _chips)
        chip->setChecked(chip->property("filter").toInt() == int(filter));
    _model->refreshRows();
    refreshCounts();
}

void BatchImportPreviewSheet::toggleRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The row is a position under the current filter, while the check mark belongs to the record.
    // If the filter leaves records 2, 5 and 9, row 1 toggles record 5.
    const qsizetype record = _model->recordAt(index.row());
    _selection.setSelected(record, !_selection.isSelected(record));
    _list->update(index);
    refreshCounts();
}

// Has to follow each change of filter or check marks. The select-all button goes by the current
// filter and offers to deselect once all its rows are chosen, while the total in the count is the
// whole import. With nothing chosen the confirm button is off.
void BatchImportPreviewSheet::refreshCounts()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool all = _selection.isCurrentFilterAllSelected();
    _selectAll->setLabel(all ? texts.deselectAll() : texts.selectAll());
    _selectAll->setAppIcon(all ? AppIcon::CheckCircle : AppIcon::CircleOutline);
    const int selected = int(_selection.selectedCount());
    _selectedCount->setText(texts.selectedItemsCount(selected, int(_selection.size())));
    _confirm->setLabel(texts.confirmImportCount(selected));
    _confirm->setEnabled(selected > 0);
}

void BatchImportPreviewSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    findChild<QLabel*>(QStringLiteral("batch_import_title"))->setText(texts.batchImportTitle());
    findChild<QLabel*>(QStringLiteral("batch_import_source"))
        ->setText(texts.batchImportSource(_sourceName, int(_selection.size())));
    if (_batch) {
        findChild<InlineMessage*>(QStringLiteral("batch_import_batch"))
            ->setText(_batch->moreFollow() ? texts.batchImportCodeOfExportNext(_batch->text())
                                           : texts.batchImportCodeOfExport(_batch->text()));
    }
    if (!_notes.isEmpty())
        findChild<InlineMessage*>(QStringLiteral("batch_import_notes"))->setText(notesText(_notes));
    // Indexed by the enum value, so the labels must stand in the order of ImportCategoryFilter,
    // whose values have to run from 0 to 3.
    const QString chipLabels[] = {texts.all(), texts.filter2fa(), texts.filterPassword(), texts.filterNote()};
    for (ChoiceChip* chip : _chips) {
        const auto filter = ImportCategoryFilter(chip->property("filter").toInt());
        chip->setText(chipLabels[int(filter)] + QStringLiteral(" (") + QString::number(_selection.count(filter))
                      + QLatin1Char(')'));
    }
    findChild<QLabel*>(QStringLiteral("batch_import_strategy"))->setText(texts.importStrategy());
    _mergeTile->setTexts(texts.mergeImportRec(), texts.mergeImportSub());
    _overwriteTile->setTexts(texts.overwriteRestore(), texts.overwriteRestoreSub());
    findChild<InlineMessage*>(QStringLiteral("batch_import_safe_parsing"))->setText(texts.clientSideSafeParsing());
    findChild<AppButton*>(QStringLiteral("batch_import_cancel"))->setLabel(texts.cancel());
    refreshCounts();
    // The rows are painted by the delegate and have no text widget to set, so a repaint is what
    // brings the new language into them.
    _list->viewport()->update();
}
