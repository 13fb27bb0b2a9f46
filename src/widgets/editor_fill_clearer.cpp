#include "widgets/editor_fill_clearer.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

EditorFillClearer::EditorFillClearer(QWidget* editor) : QObject(editor)
{
    editor->installEventFilter(this);
}

void EditorFillClearer::install(QWidget* editor)
{
    if (editor->findChild<EditorFillClearer*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new EditorFillClearer(editor);
    clear(editor);
}

void EditorFillClearer::clear(QWidget* editor)
{
    if (editor->palette().color(QPalette::Base) == QColor(Qt::transparent))
        return;
    QPalette clear = editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(clear);
}

bool EditorFillClearer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && watched == parent())
        clear(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}
