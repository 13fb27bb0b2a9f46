#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

class FolderSuggestionPanel;
class FormFieldBox;
class QKeyEvent;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QWidget;

// The editor's folder field with its list of the existing folders that match what is typed.
// The list hangs under the field; the focus coming in, a press in the field, typing and the
// drop-down button open it; the arrows walk it; a pick, Escape, a press elsewhere and the
// focus leaving the field close it; its last row opens "Select Folder" with every folder.
// Without existing folders the field is a plain one. Not the editor's child: it goes before
// the editor's widgets, whose last focus moves it must not hear.
class TotpEditFolderField : public QObject
{
    Q_OBJECT
public:
    // The list lives in `editor`'s own widget tree and follows the field as `body` scrolls.
    TotpEditFolderField(QStringList existingFolders, QWidget* editor, QScrollArea* body);

    QLineEdit* edit() const { return _edit; }
    FormFieldBox* box() const { return _box; }
    // Null without existing folders.
    FolderSuggestionPanel* panel() const { return _panel; }

    void retranslate();
    // Places the list under the field again (the editor resized).
    void reposition();
    // Closes the list (the editor closing).
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The field's keys for the list; true when one was used.
    bool handleKey(QKeyEvent* event);
    void onFocusChanged(QWidget* old, QWidget* now);
    void refresh();
    void setOpen(bool open);
    void pick(const QString& name);
    QCoro::Task<void> showAllFolders();

    QStringList _existingFolders;
    QWidget* _editor;
    QLineEdit* _edit;
    FormFieldBox* _box;
    QToolButton* _dropDown = nullptr;
    FolderSuggestionPanel* _panel = nullptr;
};
