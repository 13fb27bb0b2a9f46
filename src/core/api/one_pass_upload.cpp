#include "core/api/one_pass_upload.h"

#include <algorithm>
#include <cstring>

OnePassUpload::OnePassUpload(QByteArray data, QObject* parent) : QIODevice(parent), _data(std::move(data))
{
    open(QIODevice::ReadOnly);
}

qint64 OnePassUpload::bytesAvailable() const
{
    return _data.size() - _position + QIODevice::bytesAvailable();
}

qint64 OnePassUpload::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, _data.size() - _position);
    if (count <= 0)
        return -1;
    std::memcpy(data, _data.constData() + _position, size_t(count));
    _position += count;
    return count;
}
