#pragma once

#include <QByteArray>
#include <QIODevice>

// A request body that can be read once only. The network library sends a request again by
// itself when the connection closes before any answer; for a create the first may have been
// carried out, and a second would make a second record. Given this body, the library cannot
// rewind it for that second sending and ends the request without an answer instead.
class OnePassUpload : public QIODevice
{
public:
    explicit OnePassUpload(QByteArray data, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Refused, except once for a redirect that keeps the body (307, 308) answered to the
    // reply this body belongs to: the body then goes to the new address.
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _data;
    bool _rewound = false;
    qint64 _position = 0;
};
