#pragma once

#include <QByteArrayView>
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
    // The list when the bytes are exactly what write() makes ("[1,-2,3]": no spaces, no
    // leading zeros, at most 18 digits), read without building a JSON tree: such a text reads
    // the same through read() and is written back unchanged. Null for any other text.
    static std::optional<QList<qint64>> readWritten(QByteArrayView utf8);
    // The ids in their first order, each once.
    static QList<qint64> unique(const QList<qint64>& ids);
};
