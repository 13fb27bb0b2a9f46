/*
 * Converts id lists to and from their stored JSON text. read() first tries readWritten(), a scan
 * that accepts only the compact form, and falls back to a full JSON parse for any other text, so a
 * null from the scan means "use the slow way" and not "bad list".
 */
#include "core/utils/id_list_json.h"

#include "core/utils/json_input.h"
#include "core/utils/json_reader.h"

#include <QSet>

QString IdListJson::write(const QList<qint64>& ids)
{
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    return QString::fromStdString(list.dump());
}

std::optional<QList<qint64>> IdListJson::readWritten(QByteArrayView utf8)
{
    const qsizetype size = utf8.size();
    // The closing bracket checked here also acts as a sentinel: it ends every digit loop, so the
    // index stays inside the text.
    if (size < 2 || utf8.front() != '[' || utf8.back() != ']')
        return std::nullopt;
    QList<qint64> ids;
    // About 8 bytes per id in a large list.
    ids.reserve(size / 8);
    qsizetype at = 1;
    if (at == size - 1)
        return ids;
    for (;;) {
        const bool negative = utf8[at] == '-';
        if (negative)
            ++at;
        const qsizetype first = at;
        qint64 value = 0;
        while (at < size && utf8[at] >= '0' && utf8[at] <= '9') {
            // Reached only when a 19th digit follows; 18 digits cannot overflow a qint64.
            if (at - first == 18)
                return std::nullopt;
            value = value * 10 + (utf8[at++] - '0');
        }
        const qsizetype digits = at - first;
        // Refuses what would not be written back the same: "[1,]" has no digits after the comma,
        // "01" would return as "1" and "-0" as "0".
        if (digits == 0 || (digits > 1 && utf8[first] == '0') || (negative && value == 0))
            return std::nullopt;
        ids.append(negative ? -value : value);
        if (at == size - 1)
            return ids;
        if (utf8[at] != ',')
            return std::nullopt;
        ++at;
    }
}

QList<qint64> IdListJson::read(const std::optional<QString>& text)
{
    QList<qint64> ids;
    if (!text || text->trimmed().isEmpty())
        return ids;
    if (std::optional<QList<qint64>> written = readWritten(text->toUtf8()))
        return *written;
    try {
        const std::string utf8 = text->toStdString();
        // Depth is checked before the parse, so a deeply nested text never becomes a tree.
        if (JsonInput::isTooDeep(utf8))
            return ids;
        const Json list = Json::parse(utf8);
        if (!list.is_array())
            return ids;
        for (const Json& entry : list) {
            // "[1, 2.7, null]" gets here because of its spaces and gives 1 and 2; entries that are
            // not numbers are skipped without failing the list.
            if (entry.is_number_integer() || entry.is_number_unsigned())
                ids.append(entry.get<qint64>());
            else if (entry.is_number_float())
                ids.append(JsonReader::truncate(entry.get<double>()));
        }
    } catch (const std::exception&) {
        // A failure reads as no ids, not as the part gathered before it.
        ids.clear();
    }
    return ids;
}

QList<qint64> IdListJson::unique(const QList<qint64>& ids)
{
    QList<qint64> result;
    QSet<qint64> seen;
    for (qint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            result.append(id);
        }
    }
    return result;
}
