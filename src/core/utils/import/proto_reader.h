#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The few parts of the protocol-buffers wire format a migration payload needs: varints,
// length-delimited fields and skipping. Every read is bounds-checked and fails with a
// FormatException in the user's language.
class ProtoReader
{
public:
    explicit ProtoReader(QByteArrayView data) : _data(data) {}

    bool atEnd() const { return _position >= _data.size(); }
    qsizetype position() const { return _position; }

    // At most 10 bytes, 7 bits each, low group first. The end of the buffer ends the number
    // with what was read; a 10th byte that still announces more fails.
    qint64 readVarint();
    // A length varint and that many bytes, as a view into the buffer.
    QByteArrayView readLengthDelimited();
    // Skips one field's value of the given wire type.
    void skipField(int wireType);

private:
    QByteArrayView _data;
    qsizetype _position = 0;
};
