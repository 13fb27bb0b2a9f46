/*
 * Decodes a byte view from front to back through one cursor, _position, which is shared by the
 * methods and moves only forward. The length and skip paths take their sizes from readVarint and
 * compare them with the bytes left before they move, so the cursor does not pass the end of the
 * data.
 */
#include "core/utils/import/proto_reader.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"

qint64 ProtoReader::readVarint()
{
    quint64 value = 0;
    for (int k = 0; k < 10; ++k) {
        if (_position >= _data.size())
            return static_cast<qint64>(value);
        const auto byte = static_cast<quint8>(_data[_position++]);
        // The bytes 0xAC 0x02 give 44 and then 2 << 7 = 256, together 300. A tenth byte can set
        // bit 63, so the signed result can be negative.
        value |= quint64(byte & 0x7f) << (7 * k);
        if (byte < 0x80)
            return static_cast<qint64>(value);
    }
    ImportText::fail(QStringLiteral("Varint 溢出或数据损坏"), QStringLiteral("Protobuf varint overflow or corrupt data."));
}

QByteArrayView ProtoReader::readLengthDelimited()
{
    // At the end of the buffer this is 0, which gives an empty view and no failure; callers tell
    // the two apart with atEnd().
    const qint64 length = readVarint();
    // Compared against what is left, unsigned: a length near 2^63 cannot wrap the sum.
    if (length < 0 || quint64(length) > quint64(_data.size() - _position))
        ImportText::fail(QStringLiteral("Protobuf 长度超出缓冲区边界"), QStringLiteral("Protobuf length exceeds buffer bounds."));
    const QByteArrayView bytes = _data.sliced(_position, static_cast<qsizetype>(length));
    _position += static_cast<qsizetype>(length);
    return bytes;
}

void ProtoReader::skipField(int wireType)
{
    const auto skip = [this](quint64 count, const QString& zh, const QString& en) {
        if (count > quint64(_data.size() - _position))
            ImportText::fail(zh, en);
        _position += static_cast<qsizetype>(count);
    };
    switch (wireType) {
    case 0:
        readVarint();
        return;
    case 1:
        skip(8, QStringLiteral("非法的 64 位定长数据"), QStringLiteral("Invalid 64-bit Protobuf field."));
        return;
    case 2: {
        const qint64 length = readVarint();
        const QString zh = QStringLiteral("非法的 Length-delimited 数据");
        const QString en = QStringLiteral("Invalid length-delimited Protobuf field.");
        if (length < 0)
            ImportText::fail(zh, en);
        skip(quint64(length), zh, en);
        return;
    }
    case 5:
        skip(4, QStringLiteral("非法的 32 位定长数据"), QStringLiteral("Invalid 32-bit Protobuf field."));
        return;
    // The group markers, wire types 3 and 4, end here too.
    default:
        ImportText::fail(QStringLiteral("不支持的 Protobuf Wire Type: ") + QString::number(wireType),
             QStringLiteral("Unsupported Protobuf wire type: ") + QString::number(wireType));
    }
}
