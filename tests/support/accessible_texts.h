#pragma once

#include <QAccessible>
#include <QSet>
#include <QString>
#include <QWidget>

// The names and values a screen reader would present of `root` and everything shown below it.
inline void collectAccessibleTexts(QAccessibleInterface* node, QSet<QString>& texts)
{
    if (!node || node->state().invisible)
        return;
    for (const QString& text : {node->text(QAccessible::Name), node->text(QAccessible::Value)}) {
        if (!text.trimmed().isEmpty())
            texts << text;
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessibleTexts(node->child(i), texts);
}

inline QSet<QString> accessibleTexts(QWidget* root)
{
    QSet<QString> texts;
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(root), texts);
    return texts;
}
