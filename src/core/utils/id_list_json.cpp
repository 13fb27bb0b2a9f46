#include "core/utils/id_list_json.h"

#include "core/utils/json_reader.h"

#include <QSet>

QString IdListJson::write(const QList<qint64>& ids)
{
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    return QString::fromStdString(list.dump());
}

QList<qint64> IdListJson::read(const std::optional<QString>& text)
{
    QList<qint64> ids;
    if (!text || text->trimmed().isEmpty())
        return ids;
    try {
        const Json list = Json::parse(text->toStdString());
        if (!list.is_array())
            return ids;
        for (const Json& entry : list) {
            if (entry.is_number_integer() || entry.is_number_unsigned())
                ids.append(entry.get<qint64>());
            else if (entry.is_number_float())
                ids.append(JsonReader::truncate(entry.get<double>()));
        }
    } catch (const std::exception&) {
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
