#pragma once

#include <QStringList>

// What the folder field's panel offers for the typed text: the existing folders that contain
// it (ignoring letter case), in the opener's order; at most five, or four and "More..." when
// more match.
struct FolderSuggestions
{
    static constexpr int maxRows = 5;

    QStringList shown;
    bool truncated = false;

    static FolderSuggestions of(const QStringList& existingFolders, const QString& text)
    {
        const QString query = text.trimmed().toLower();
        QStringList matches;
        for (const QString& folder : existingFolders) {
            if (query.isEmpty() || folder.toLower().contains(query))
                matches.append(folder);
        }
        FolderSuggestions result;
        result.truncated = matches.size() > maxRows;
        result.shown = result.truncated ? matches.mid(0, maxRows - 1) : matches;
        return result;
    }
};
