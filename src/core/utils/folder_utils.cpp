/*
 * Keeps folder names to one small alphabet and orders them for display. isAllowedChar() is the
 * single rule behind the three ways of applying it: sanitizeFolderName() repairs a text,
 * isValidFolderName() only judges it, and filterInput() cleans a field while it is edited. The
 * order is a JSON list of names in AppStorage; it may name folders that are gone or miss new ones,
 * and sortFolders() reconciles it with the names it is given.
 */
#include "core/utils/folder_utils.h"

#include "core/services/storage/app_storage.h"
#include "core/utils/json_reader.h"

#include <QSet>

#include <algorithm>

namespace {

// Also true for an empty text, so callers test for that separately.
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
    // Tracks the last character kept, not the last one read: a dropped symbol leaves it alone, so
    // "a_!_b" becomes "a_b".
    bool lastWasUnderscore = false;
    for (const QChar c : *text) {
        QChar out;
        // White space is tested before the alphabet, which would drop it. " my  folder! x " is
        // built as "_my_folder_x_" and leaves as "my_folder_x" once both ends are stripped.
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

// Unlike sanitizeFolderName(), a space is dropped here and not turned into "_". Underscores alone
// pass, so the result still needs isValidFolderName().
QString FolderUtils::filterInput(const QString& text, int* cursor)
{
    QString kept;
    kept.reserve(text.size());
    int newCursor = cursor ? *cursor : 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isAllowedChar(text.at(i)))
            kept.append(text.at(i));
        else if (cursor && i < *cursor)
            --newCursor;
    }
    // Also brings a cursor that was already outside the text back into range.
    if (cursor)
        *cursor = std::clamp(newCursor, 0, static_cast<int>(kept.size()));
    return kept;
}

namespace {

// Keeps the first place of each name; names that differ only in outer white space count as one.
QStringList distinctTrimmed(const QStringList& names)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    return result;
}

} // namespace

void FolderUtils::saveFolderOrder(const QStringList& names)
{
    Json list = Json::array();
    for (const QString& name : distinctTrimmed(names))
        list.push_back(JsonReader::toStd(name));
    AppStorage::instance().setStringSync(displayOrderKey, QString::fromStdString(list.dump()));
}

QStringList FolderUtils::getSavedFolderOrder()
{
    const std::optional<QString> stored = AppStorage::instance().getStringSync(displayOrderKey);
    if (!stored || stored->trimmed().isEmpty())
        return {};
    const QByteArray utf8 = stored->toUtf8();
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    const Json decoded = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array())
        return {};
    QStringList names;
    for (const Json& element : decoded) {
        const QString name = JsonReader::textOf(element).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QStringList FolderUtils::sortFolders(const QStringList& names)
{
    const QStringList distinct = distinctTrimmed(names);
    const QSet<QString> present(distinct.cbegin(), distinct.cend());
    QStringList result;
    QSet<QString> placed;
    for (const QString& saved : getSavedFolderOrder()) {
        // present skips saved names that no longer exist, and placed guards against repeats in the
        // stored list, which reading does not remove. With "c", "x" saved, the names "b", "A", "c"
        // come out as "c", "A", "b".
        if (present.contains(saved) && !placed.contains(saved)) {
            placed.insert(saved);
            result.append(saved);
        }
    }
    QStringList rest;
    for (const QString& name : distinct) {
        if (!placed.contains(name))
            rest.append(name);
    }
    // QString's operator< compares UTF-16 code units: capitals, then small letters, then CJK.
    std::sort(rest.begin(), rest.end());
    return result + rest;
}
