#include "widgets/editor_fill_clearer.h"

#include <QPalette>
#include <QWidget>

void EditorFillClearer::install(QWidget* editor)
{
    QPalette clear = editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(clear);
    // The rule names the editor's own class, so nothing inside it (a scroll bar) changes.
    editor->setStyleSheet(QStringLiteral("%1 { background: transparent; }")
                              .arg(QString::fromLatin1(editor->metaObject()->className())));
}
