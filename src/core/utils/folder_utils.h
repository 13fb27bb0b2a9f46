#pragma once

#include <QString>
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
};
