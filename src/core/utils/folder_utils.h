#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Folder names: CJK ideographs U+4E00..U+9FA5, ASCII letters, digits and "_", not made of
// underscores only. A folder is just this name stored in each record.
class FolderUtils
{
public:
    static bool isAllowedChar(QChar c);

    // A valid name made from any text (white space runs become "_", other symbols are
    // dropped, "_" runs collapse and are stripped at both ends), or none.
    static std::optional<QString> sanitizeFolderName(const std::optional<QString>& text);
    // True when the trimmed text is a valid name as it stands.
    static bool isValidFolderName(const QString& text);

    // The input filter of folder name fields: drops every character that may not appear in
    // a name (typed or pasted) and moves the cursor back by what was dropped before it.
    static QString filterInput(const QString& text, int* cursor = nullptr);

    // The user's folder order, kept under "folder_custom_display_order" as a JSON array.
    static inline const QString displayOrderKey = QStringLiteral("folder_custom_display_order");
    // Trimmed, empty names and repeats dropped; replaces the stored order whole.
    static void saveFolderOrder(const QStringList& names);
    // The stored order; empty when absent, not JSON or not a list.
    static QStringList getSavedFolderOrder();
    // Distinct trimmed names: those in the saved order first, in that order, then the rest
    // by UTF-16 code units.
    static QStringList sortFolders(const QStringList& names);
};
