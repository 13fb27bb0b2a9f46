#pragma once

#include <QList>
#include <QString>
#include <optional>

// The stored form of a list of record ids: a JSON array of numbers ("[1,2,3]"). Reading is
// lenient as every stored list is: numeric entries only, fractions truncated, anything that
// is not an array reads as no ids.
class IdListJson
{
public:
    IdListJson() = delete;

    static QString write(const QList<qint64>& ids);
    static QList<qint64> read(const std::optional<QString>& text);
    // The ids in their first order, each once.
    static QList<qint64> unique(const QList<qint64>& ids);
};
