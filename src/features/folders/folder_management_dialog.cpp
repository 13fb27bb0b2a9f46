/*
 * Shows the folders in a sheet where one can be chosen, renamed or moved. The folder order, the
 * item counts and the rename marks are the state; rows are throwaway widgets that rebuildRows()
 * deletes and builds anew after a change, carrying the keyboard focus over by folder name. Rows
 * and their drag handles send mouse and key events to one event filter, which ends in
 * selectFolder() or moveFolder(). A rename is applied to the list first and then awaited, so code
 * after each wait must check that the dialog still exists.
 */
#include "features/folders/folder_management_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/folder_utils.h"
#include "core/utils/one_shot_timer.h"
#include "features/folders/rename_folder_dialog.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_layer.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/text_color_binding.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Tags read by the event filter: a row carries only the name, its handle carries both, so the
// handle can find its row and still be told apart from it.
constexpr const char* folderProperty = "qd_folder_name";
constexpr const char* handleProperty = "qd_folder_handle";
} // namespace

// Completes with the chosen folder's name when selectFolder() pops the layer with one; the close
// button pops it without a value.
QCoro::Task<std::optional<QString>> FolderManagementDialog::show(QWidget* context, QHash<QString, int> counts,
                                                                 RenameAction rename, std::optional<QString> selected)
{
    auto task = AdaptiveModalSheet::show<QString>(
        context,
        [counts = std::move(counts), rename = std::move(rename), selected = std::move(selected)]() -> QWidget* {
            return new FolderManagementDialog(counts, rename, selected);
        },
        maxWidth, 0.85);
    co_return co_await std::move(task);
}

// An empty timer factory falls back to OneShotTimer::start. The hash yields its keys in no fixed
// order, so the row order comes from sortFolders() alone.
FolderManagementDialog::FolderManagementDialog(QHash<QString, int> counts, RenameAction rename,
                                               std::optional<QString> selected, QWidget* parent, TimerFactory timers)
    : QWidget(parent), _counts(std::move(counts)), _selected(std::move(selected)), _rename(std::move(rename)),
      _timers(timers ? std::move(timers) : TimerFactory(&OneShotTimer::start)), _card(new DialogCard),
      _scroll(new QScrollArea), _listBox(new QWidget), _rows(new QVBoxLayout(_listBox)), _emptyText(new QLabel),
      _keysHint(new QLabel)
{
    setObjectName(QStringLiteral("folder_management_dialog"));
    _orderedFolders = FolderUtils::sortFolders(_counts.keys());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setClosable(true);
    _card->setPadding(QMargins(20, 20, 20, 20));
    _scroll->setObjectName(QStringLiteral("folder_list"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::StyledPanel);
    _scroll->setWidget(_listBox);
    _rows->setContentsMargins(4, 4, 4, 4);
    _rows->setSpacing(2);
    _emptyText->setObjectName(QStringLiteral("folder_list_empty"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setContentsMargins(0, 36, 0, 36);
    _card->body()->addWidget(_emptyText);
    _card->body()->addWidget(_scroll, 1);
    // Where a keyboard user learns how to move a folder: under the list it moves.
    _keysHint->setObjectName(QStringLiteral("folder_keys_hint"));
    _keysHint->setWordWrap(true);
    _keysHint->setFont(AppFonts::ui(12));
    TextColorBinding::bind(_keysHint, AppColorRole::MutedText);
    _card->body()->addWidget(_keysHint);
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    rebuildRows();
    RetranslateHook::install(this);
}

FolderManagementDialog::~FolderManagementDialog() = default;

// Besides the texts this refreshes the number in the title, which is why renameFolder() calls it
// and not just rebuildRows(): merging two of five folders must turn "(5)" into "(4)".
void FolderManagementDialog::retranslate()
{
    const QString all = AppLocalizations::of(this).allFolders();
    _card->setTitle(all + QStringLiteral(" (") + QString::number(_orderedFolders.size()) + QStringLiteral(")"));
    if (QToolButton* close = _card->closeButton())
        close->setToolTip(AppLocalizations::of(this).close());
    _emptyText->setText(all);
    _keysHint->setText(AppLocalizations::of(this).folderMoveKeysHint());
    rebuildRows();
}

// Builds one row from the current state and changes none of it. The row has no way to update
// itself, so a change to the selection, a mark or a count shows only after the next rebuildRows().
QWidget* FolderManagementDialog::buildRow(const QString& name)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("folder_item_") + name);
    row->setProperty(folderProperty, name);
    row->setCursor(Qt::PointingHandCursor);
    row->setAutoFillBackground(true);
    // A stop of its own: Enter or Space chooses it as a tap does, Ctrl+Up and Ctrl+Down move it.
    row->setFocusPolicy(Qt::TabFocus);
    row->setAccessibleName(name + QStringLiteral(", ") + texts.itemCount(_counts.value(name)));
    row->setAccessibleDescription(texts.folderMoveKeysHint());
    // One background is picked by rank: the done mark wins over a running rename or the selection.
    // A selected folder that was just renamed thus has the success colour, while its title stays
    // bold and accented.
    const bool selected = _selected == name;
    QPalette pal = row->palette();
    QColor background = Qt::transparent;
    if (_doneMark == name)
        background = AppColors::of(this, AppColorRole::SuccessSoft);
    else if (_renaming.contains(name) || selected)
        background = AppColors::of(this, AppColorRole::AccentSoft);
    pal.setColor(QPalette::Window, background);
    row->setPalette(pal);
    row->installEventFilter(this);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(4);
    auto* title = new PlainLabel(name);
    title->setObjectName(QStringLiteral("folder_item_name"));
    QFont font = title->font();
    font.setPixelSize(15);
    font.setWeight(selected ? QFont::Bold : QFont::Medium);
    title->setFont(font);
    if (selected) {
        QPalette titlePal = title->palette();
        titlePal.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::Accent));
        title->setPalette(titlePal);
    }
    // Lets clicks on the text reach the row itself, whose press and release the event filter pairs
    // up.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title, 1);

    auto* count = new QLabel(texts.itemCount(_counts.value(name)));
    count->setObjectName(QStringLiteral("folder_item_count"));
    count->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(count);

    // A folder whose rename is still running gets a label in place of the button, so a second
    // rename of it can't be started from here.
    if (_renaming.contains(name)) {
        auto* syncing = new QLabel(texts.syncing());
        syncing->setObjectName(QStringLiteral("folder_item_syncing"));
        layout->addWidget(syncing);
    } else {
        auto* rename = new AppButton(AppButton::Variant::Link);
        const bool done = _doneMark == name;
        rename->setObjectName(done ? QStringLiteral("folder_item_done") : QStringLiteral("folder_item_rename"));
        rename->setLabel(texts.renameFolder());
        if (done)
            rename->setAppIcon(AppIcon::CheckCircle);
        rename->setToolTip(texts.renameFolder());
        connect(rename, &QPushButton::clicked, this, [this, name] { renameFolder(name); });
        layout->addWidget(rename);
    }
    auto* handle = new QLabel(QStringLiteral("☰"));
    handle->setObjectName(QStringLiteral("folder_item_handle"));
    handle->setProperty(handleProperty, true);
    handle->setProperty(folderProperty, name);
    handle->setCursor(Qt::SizeVerCursor);
    handle->setToolTip(texts.folderDragHandleTip());
    handle->installEventFilter(this);
    layout->addWidget(handle);
    return row;
}

// Replaces every row widget, so pointers to old rows or their children are dead afterwards. The
// focus is noted first, because deleting the focused widget loses it.
void FolderManagementDialog::rebuildRows()
{
    // The row that holds the keys (on itself or on its button) is built anew: the keys stay
    // with the new one, on its button where it has one (while a rename runs it has none).
    QString focusedFolder;
    bool focusOnButton = false;
    if (QWidget* focus = QApplication::focusWidget()) {
        for (auto it = _rowWidgets.cbegin(); it != _rowWidgets.cend(); ++it) {
            if (it.value() && (it.value() == focus || it.value()->isAncestorOf(focus))) {
                focusedFolder = it.key();
                focusOnButton = focus != it.value();
            }
        }
    }
    // The focus sat on the row only because its button was missing during a rename; now it goes
    // back to the button. This comparison uses the name the old row had, so it must come before
    // the renamed name is put in below.
    if (!focusedFolder.isEmpty() && focusedFolder == _keysAwaitButton)
        focusOnButton = true;
    _keysAwaitButton.clear();
    // The old widgets are still keyed by the former name. With "Work" renamed to "Job", focus
    // found on "Work" is given to the new "Job" row. The pair is used once and then cleared.
    if (_renamedRow && focusedFolder == _renamedRow->first)
        focusedFolder = _renamedRow->second;
    _renamedRow.reset();
    for (const QPointer<QWidget>& row : std::as_const(_rowWidgets))
        delete row;
    _rowWidgets.clear();
    // Deleting the rows took their items out of the layout; what remains is the stretch added last
    // time. Without this, each rebuild would leave one more behind.
    while (QLayoutItem* item = _rows->takeAt(0))
        delete item;
    for (const QString& name : std::as_const(_orderedFolders)) {
        QWidget* row = buildRow(name);
        _rows->addWidget(row);
        // Shown at once, not when the layout's queued show comes: the rows are laid out
        // together, and the one that keeps the keys takes them now.
        row->show();
        _rowWidgets.insert(name, row);
    }
    _rows->addStretch(1);
    _emptyText->setVisible(_orderedFolders.isEmpty());
    _keysHint->setVisible(_orderedFolders.size() > 1);
    _scroll->setVisible(!_orderedFolders.isEmpty());
    // At most 0.6 of the window's height.
    const QWidget* top = window();
    // In the constructor the dialog has no window around it yet and window() returns the dialog
    // itself, so 680 stands in, giving a limit of 408.
    const int windowHeight = top && top != this ? top->height() : 680;
    // Starts with the list's top and bottom margins, 4 each, then adds each row's height and the
    // spacing of 2. Three rows 40 high want 8 + 3 * 42 = 134.
    int wanted = 8;
    for (const QPointer<QWidget>& row : std::as_const(_rowWidgets))
        wanted += row->sizeHint().height() + 2;
    _scroll->setFixedHeight(std::min(wanted, int(windowHeight * 0.6)));
    if (QWidget* row = _rowWidgets.value(focusedFolder)) {
        _rows->activate();
        auto* button = row->findChild<AppButton*>();
        (focusOnButton && button ? static_cast<QWidget*>(button) : row)->setFocus(Qt::TabFocusReason);
        // The button is still missing, so the wish to return to it is remembered for the next
        // rebuild.
        if (focusOnButton && !button)
            _keysAwaitButton = focusedFolder;
    }
}

// Takes newIndex as a slot between rows, counted before the move, from 0 to the list's size. The
// rows on screen and the stored order are both updated.
void FolderManagementDialog::moveFolder(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= _orderedFolders.size())
        return;
    // Taking the row out shifts the later slots up by one. Moving A in A, B, C to slot 3 becomes
    // index 2 and gives B, C, A.
    if (oldIndex < newIndex)
        --newIndex;
    newIndex = std::clamp(newIndex, 0, int(_orderedFolders.size()) - 1);
    const QString name = _orderedFolders.takeAt(oldIndex);
    _orderedFolders.insert(newIndex, name);
    rebuildRows();
    FolderUtils::saveFolderOrder(_orderedFolders);
}

// Moves a folder one place up (-1) or down (1). Returns false, changing nothing, when the name
// isn't listed or the row is already at that end.
bool FolderManagementDialog::moveByKey(const QString& name, int step)
{
    const int from = int(_orderedFolders.indexOf(name));
    const int to = from + step;
    if (from < 0 || to < 0 || to >= _orderedFolders.size())
        return false;
    // The slots of a drop, as a drag reports them: below the next row is two further on.
    // The row is built anew in its place; the keys stay with it (rebuildRows).
    moveFolder(from, step > 0 ? to + 1 : to);
    return true;
}

void FolderManagementDialog::selectFolder(const QString& name)
{
    OverlayLayer::pop(this, name);
}

// Changes the name in the counts, the order, the selection and the stored order, without touching
// the widgets. The caller must rebuild the rows afterwards, which also uses up the noted name
// pair.
void FolderManagementDialog::applyLocalRename(const QString& from, const QString& to)
{
    const int moved = _counts.take(from);
    // Adds to a count that may exist already: "Work" with 3 renamed to an existing "Job" with 2
    // leaves "Job" with 5.
    _counts[to] = _counts.value(to) + moved;
    const qsizetype at = _orderedFolders.indexOf(from);
    if (at >= 0) {
        _orderedFolders[at] = to;
        // The new name may have been listed already (a merge into another folder).
        for (qsizetype i = _orderedFolders.size() - 1; i >= 0; --i) {
            // Going backwards keeps the index test valid: a removal shifts only entries already
            // visited, and the renamed entry itself is kept.
            if (i != at && _orderedFolders.at(i) == to)
                _orderedFolders.removeAt(i);
        }
    } else if (!_orderedFolders.contains(to)) {
        _orderedFolders.append(to);
    }
    if (_selected == from)
        _selected = to;
    _renamedRow = std::make_pair(from, to);
    FolderUtils::saveFolderOrder(_orderedFolders);
}

// The name is taken by value since the coroutine outlives the click, and the rebuild below deletes
// the button whose handler passed it.
QCoro::Task<void> FolderManagementDialog::renameFolder(QString name)
{
    if (_renaming.contains(name))
        co_return;
    QPointer<FolderManagementDialog> self(this);
    const QList<QString> names = _counts.keys();
    auto ask = RenameFolderDialog::show(this, QSet<QString>(names.cbegin(), names.cend()), name);
    const std::optional<QString> next = co_await std::move(ask);
    // The dialog may have been destroyed during the wait, so the guard is tested before any member
    // is used. A cancelled, empty or unchanged name ends here with nothing altered.
    if (!self || !next || next->isEmpty() || *next == name)
        co_return;
    const QString to = *next;
    applyLocalRename(name, to);
    // Marked under the new name, because that is the name the row is now listed and built by.
    _renaming.insert(to);
    // The mark belongs to the earlier rename; left in place, it would show again if this rename
    // failed and the old name returned.
    if (_doneMark == name)
        _doneMark.reset();
    retranslate();

    bool ok = false;
    try {
        auto run = _rename(name, to);
        ok = co_await std::move(run);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    _renaming.remove(to);
    if (ok) {
        _doneMark = to;
        // A new mark replaces the old one's timer.
        _doneTimer = _timers(std::chrono::milliseconds(doneMarkMs), [this, to] {
            // The mark may have been cleared or passed to another folder meanwhile; only the one
            // this timer was started for is removed.
            if (_doneMark == to) {
                _doneMark.reset();
                rebuildRows();
            }
        });
    } else {
        applyLocalRename(to, name);
        if (_doneMark == to)
            _doneMark.reset();
    }
    retranslate();
}

int FolderManagementDialog::dropIndexAt(int globalY, int from) const
{
    // The other rows whose middle lies above the pointer, as a slot of the list before the move.
    int above = 0;
    for (int i = 0; i < _orderedFolders.size(); ++i) {
        const QWidget* row = _rowWidgets.value(_orderedFolders.at(i));
        if (i == from || !row)
            continue;
        if (globalY > row->mapToGlobal(QPoint(0, row->height() / 2)).y())
            ++above;
    }
    // Rows below the dragged one need one more, as its own slot still counts. Dragging row 1 past
    // the middles of rows 0 and 2 gives above = 2 and slot 3, which moveFolder() turns into index
    // 2. When above equals from, the row stays put.
    return above <= from ? above : above + 1;
}

bool FolderManagementDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    const QString name = widget->property(folderProperty).toString();
    const bool isHandle = widget->property(handleProperty).toBool();
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (isHandle || name.isEmpty())
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sets the keypad flag for the numeric pad's Enter and for arrow keys on macOS; left
        // in, it would make the exact comparisons below fail.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        if (enter && modifiers == Qt::NoModifier) {
            selectFolder(name);
            return true;
        }
        // Ctrl (Cmd on a Mac) with the arrows, as the app's other shortcuts.
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        if (arrow && (modifiers == Qt::ControlModifier || modifiers == Qt::MetaModifier)) {
            // The result is ignored on purpose of the return below: the shortcut is consumed even
            // at the end of the list.
            moveByKey(name, key->key() == Qt::Key_Up ? -1 : 1);
            // A move has deleted the watched row by now. Qt requires true in that case, or it
            // would go on to deliver the event to the deleted object.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (isHandle) {
            // The handle starts dragging its row at once.
            _dragIndex = int(_orderedFolders.indexOf(name));
            _dragStartY = int(mouse->globalPosition().y());
            if (QWidget* row = _rowWidgets.value(name))
                _dragRowY = row->y();
            return true;
        }
        _pressedRow = widget;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (isHandle && _dragIndex) {
            if (QWidget* row = _rowWidgets.value(name)) {
                row->raise();
                // Only the widget follows the pointer; the order changes on release. A row at y
                // 44, pressed at 300 with the pointer now at 330, is drawn at 74.
                row->move(row->x(), _dragRowY + int(mouse->globalPosition().y()) - _dragStartY);
            }
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (isHandle && _dragIndex) {
            const int from = *_dragIndex;
            _dragIndex.reset();
            const int to = dropIndexAt(int(mouse->globalPosition().y()), from);
            // Slots from and from + 1 both mean the row's present place. The rebuild is still
            // needed to put the dragged widget back, and the order isn't saved again.
            if (to == from || to == from + 1)
                rebuildRows(); // dropped where it was
            else
                moveFolder(from, to);
            return true;
        }
        // Qt sends the release to the widget that was pressed even when the pointer has left it,
        // hence the test of the area: sliding off a row before letting go cancels the choice.
        if (_pressedRow == widget && widget->rect().contains(mouse->position().toPoint())) {
            _pressedRow = nullptr;
            selectFolder(name);
            return true;
        }
        _pressedRow = nullptr;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
