/*
 * Offers folder suggestions in a list beside an anchor field while the focus stays in that field.
 * Matches come in through setSuggestions, setOpen says whether they are wanted, and the field's
 * key presses are meant to be passed to handleKey. Clicks and Enter meet in activate, which emits
 * one of two signals; the panel does not close itself after a pick. Both setters end in
 * refreshVisibility, which places the panel before showing it, and an event filter on the anchor
 * places it again when the field moves or resizes.
 */
#include "features/editor/folder_suggestion_panel.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/surface_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Tells the "more" row apart by data and not by its text, so a folder named like the translated
// label still counts as a folder.
constexpr int moreRole = Qt::UserRole + 1;
} // namespace

FolderSuggestionPanel::FolderSuggestionPanel(QWidget* anchor, QWidget* overlay)
    : QWidget(overlay), _anchor(anchor), _list(new QListWidget)
{
    setObjectName(QStringLiteral("folder_suggestion_panel"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* surface = new SurfaceBox(AppColorRole::Card, AppColorRole::CardBorder);
    surface->setCornerRadius(10);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(4, 4, 4, 4);
    _list->setObjectName(QStringLiteral("folder_suggestion_list"));
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setUniformItemSizes(true);
    QPalette clear = _list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    _list->setPalette(clear);
    inner->addWidget(_list);
    layout->addWidget(surface);
    hide();

    connect(_list, &QListWidget::itemClicked, this, &FolderSuggestionPanel::activate);
    if (_anchor)
        _anchor->installEventFilter(this);
}

void FolderSuggestionPanel::activate(QListWidgetItem* item)
{
    // Folder rows never set this role; the invalid variant they return reads as false.
    if (item->data(moreRole).toBool())
        emit moreRequested();
    else
        emit folderPicked(item->text());
}

bool FolderSuggestionPanel::handleKey(const QKeyEvent* event)
{
    // Any modifier but the keypad's leaves the key unused, so combinations such as Shift+Down stay
    // with the field.
    if (!isVisible() || event->modifiers() & ~Qt::KeypadModifier)
        return false;
    const int current = _list->currentRow();
    switch (event->key()) {
    case Qt::Key_Down:
        // With no row marked, current is -1 and the first Down lands on row 0. On the last of five
        // rows min(5, 4) stays at 4, so the selection does not wrap.
        _list->setCurrentRow(std::min(current + 1, _list->count() - 1));
        break;
    case Qt::Key_Up:
        if (current < 0)
            return false;
        // Up from the first row is back in the field, with no row marked.
        if (current == 0) {
            clearCurrentRow();
            return true;
        }
        _list->setCurrentRow(current - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current < 0)
            return false;
        // Returns at once instead of going on to the scroll below, because a slot on the emitted
        // signal may have replaced the rows.
        activate(_list->item(current));
        return true;
    default:
        return false;
    }
    if (QListWidgetItem* item = _list->currentItem())
        _list->scrollToItem(item);
    return true;
}

void FolderSuggestionPanel::clearCurrentRow()
{
    _list->setCurrentRow(-1);
    _list->clearSelection();
}

void FolderSuggestionPanel::retranslate()
{
    // Rebuilds the rows from the stored suggestions, which renews the translated "more" label.
    setSuggestions(_suggestions);
}

void FolderSuggestionPanel::setSuggestions(const FolderSuggestions& suggestions)
{
    // The argument can be _suggestions itself, as in retranslate; that self-assignment changes
    // nothing.
    _suggestions = suggestions;
    // Deletes the old items and with them the current row, so each new set starts with nothing
    // marked.
    _list->clear();
    const QColor accent = AppColors::of(this, AppColorRole::Accent);
    const QIcon folderIcon = AppIcons::icon(AppIcon::Folder, AppColors::of(this, AppColorRole::MutedText), 18);
    for (const QString& name : suggestions.shown) {
        auto* item = new QListWidgetItem(folderIcon, name, _list);
        item->setFont(AppFonts::ui(14));
        item->setSizeHint(QSize(0, 40));
    }
    if (suggestions.truncated) {
        auto* more = new QListWidgetItem(AppIcons::icon(AppIcon::MoreHoriz, accent, 18),
                                         AppLocalizations::of(this).moreFolders(), _list);
        more->setData(moreRole, true);
        more->setForeground(accent);
        more->setBackground(AppColors::of(this, AppColorRole::AccentSoft));
        more->setFont(AppFonts::ui(14, QFont::DemiBold));
        more->setSizeHint(QSize(0, 40));
    }
    refreshVisibility();
}

void FolderSuggestionPanel::setOpen(bool open)
{
    _open = open;
    refreshVisibility();
}

void FolderSuggestionPanel::refreshVisibility()
{
    // An open panel without rows stays hidden but keeps _open, so the next non-empty set shows it
    // without another setOpen.
    const bool visible = _open && _list->count() > 0;
    if (visible) {
        reposition();
        raise();
        show();
    } else {
        hide();
    }
}

void FolderSuggestionPanel::reposition()
{
    if (!_anchor || !parentWidget())
        return;
    // mapTo needs the panel's parent to be an ancestor of the anchor.
    const QPoint anchorTop = _anchor->mapTo(parentWidget(), QPoint(0, 0));
    const int width = _anchor->width() > 0 ? _anchor->width() : fallbackWidth;
    int rows = 0;
    for (int i = 0; i < _list->count(); ++i)
        rows += _list->item(i)->sizeHint().height();
    // The 8 is the inner layout's top and bottom margin of 4 each. Five rows of 40 without a frame
    // want 208, under the limit of 240.
    const int wanted = qMin(maxHeight, rows + 8 + 2 * _list->frameWidth());
    // Whatever of the panel falls outside its parent (the editor's dialog) is not drawn, and a
    // row there would be reached by Down unseen: it hangs below the field where it fits, else
    // above it where there is more room, and scrolls when it fits neither way whole.
    const int below = parentWidget()->height() - edgeRoom - (anchorTop.y() + _anchor->height() + gap);
    const int above = anchorTop.y() - gap - edgeRoom;
    // In a parent 500 high, with a field 40 high at y 400, below is 500 - 8 - 442 = 50 and above
    // is 400 - 2 - 8 = 390. A wanted height of 208 then goes upward, with its top at 400 - 2 - 208
    // = 190.
    const bool upward = wanted > below && above > below;
    // Both rooms can be negative when the field lies at or past the parent's edge, hence the floor
    // of 0.
    const int height = std::max(0, std::min(wanted, upward ? above : below));
    const int top = upward ? anchorTop.y() - gap - height : anchorTop.y() + _anchor->height() + gap;
    setGeometry(anchorTop.x(), top, width, height);
    // The new height may have pushed the marked row out of view.
    if (QListWidgetItem* item = _list->currentItem())
        _list->scrollToItem(item);
}

bool FolderSuggestionPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends Move only when the anchor shifts within its own parent. When a container further up
    // moves or scrolls, reposition has to be called from outside.
    if (watched == _anchor && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible())
        reposition();
    return QWidget::eventFilter(watched, event);
}
