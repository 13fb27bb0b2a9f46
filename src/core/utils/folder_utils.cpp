#include "core/utils/folder_utils.h"

namespace {

bool isUnderscoresOnly(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('_'))
            return false;
    }
    return true;
}

} // namespace

bool FolderUtils::isAllowedChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
        || (u >= 0x4E00 && u <= 0x9FA5);
}

std::optional<QString> FolderUtils::sanitizeFolderName(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // One pass: white space runs count as "_", disallowed symbols vanish, "_" runs collapse.
    QString result;
    result.reserve(text->size());
    bool lastWasUnderscore = false;
    for (const QChar c : *text) {
        QChar out;
        if (c.isSpace() || c == QLatin1Char('_'))
            out = QLatin1Char('_');
        else if (isAllowedChar(c))
            out = c;
        else
            continue;
        if (out == QLatin1Char('_')) {
            if (lastWasUnderscore)
                continue;
            lastWasUnderscore = true;
        } else {
            lastWasUnderscore = false;
        }
        result.append(out);
    }
    while (result.startsWith(QLatin1Char('_')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('_')))
        result.chop(1);
    if (result.isEmpty() || isUnderscoresOnly(result))
        return std::nullopt;
    return result;
}

bool FolderUtils::isValidFolderName(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isUnderscoresOnly(trimmed))
        return false;
    for (const QChar c : trimmed) {
        if (!isAllowedChar(c))
            return false;
    }
    return true;
}
