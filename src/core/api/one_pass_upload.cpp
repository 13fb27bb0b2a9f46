/*
 * Serves a byte array as a sequential device, with _position marking how much has been handed out.
 * Only reset() moves it back, and at most once.
 */
#include "core/api/one_pass_upload.h"

#include <QNetworkReply>

#include <algorithm>
#include <cstring>

OnePassUpload::OnePassUpload(QByteArray data, QObject* parent) : QIODevice(parent), _data(std::move(data))
{
    open(QIODevice::ReadOnly);
}

bool OnePassUpload::reset()
{
    // The body must be a child of its reply; with another parent, or before an answer, the status
    // is 0 and the rewind is refused.
    const auto* reply = qobject_cast<const QNetworkReply*>(parent());
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (_rewound || (status != 307 && status != 308))
        return false;
    _rewound = true;
    close();
    _position = 0;
    open(QIODevice::ReadOnly);
    return true;
}

qint64 OnePassUpload::bytesAvailable() const
{
    return _data.size() - _position + QIODevice::bytesAvailable();
}

qint64 OnePassUpload::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, _data.size() - _position);
    // -1 marks the end; for a sequential device 0 would only mean nothing yet.
    if (count <= 0)
        return -1;
    std::memcpy(data, _data.constData() + _position, size_t(count));
    _position += count;
    return count;
}
