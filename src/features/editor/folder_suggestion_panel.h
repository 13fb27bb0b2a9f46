#pragma once

#include "features/editor/folder_suggestions.h"

#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QListWidget;
class QListWidgetItem;

// The drop-down of the folder field. It lives in the editor's own widget tree (a popup
// window would take the focus from the field), hangs from the field's lower-left corner as
// wide as the field (or stands on its upper edge when only there it fits inside the editor),
// and never takes the focus itself.
class FolderSuggestionPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxHeight = 240;
    static constexpr int fallbackWidth = 320;
    // Between the panel and the field, and kept free at the editor's edge.
    static constexpr int gap = 2;
    static constexpr int edgeRoom = 8;

    // `anchor` is the field box it hangs from; the panel is a child of `overlay`.
    FolderSuggestionPanel(QWidget* anchor, QWidget* overlay);

    void setSuggestions(const FolderSuggestions& suggestions);
    // Shown only while open and there is something to offer.
    void setOpen(bool open);
    bool isOpen() const { return _open; }
    // Places the panel under its anchor again (after a scroll or a resize).
    void reposition();

    QListWidget* list() const { return _list; }
    void retranslate();

    // The keys of the field it hangs from, while it shows: Down and Up move through the rows
    // (Up from the first leaves them), Enter or Return picks the current row. Answers whether
    // the key was used.
    bool handleKey(const QKeyEvent* event);
    // No row marked: the keys are back in the field itself.
    void clearCurrentRow();

signals:
    void folderPicked(const QString& name);
    void moreRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshVisibility();
    void activate(QListWidgetItem* item);

    QPointer<QWidget> _anchor;
    QListWidget* _list;
    FolderSuggestions _suggestions;
    bool _open = false;
};
