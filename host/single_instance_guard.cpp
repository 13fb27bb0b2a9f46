/*
 * Lets one process hold a lock file per data folder and carries a request from a later process to
 * it over a local socket. acquire either takes the lock and listens, or finds the lock held,
 * connects, sends raiseRequest and waits for raiseAnswer. The listening side emits raiseRequested
 * before it writes the answer. The lock is held as long as this object lives, and incoming
 * requests are served from the event loop.
 */
#include "single_instance_guard.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray raiseRequest = "raise\n";
const QByteArray raiseAnswer = "ok\n";
// sockaddr_un holds 108 bytes with the terminator.
constexpr qsizetype maxSocketPath = 100;
} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString dataFolder, QObject* parent)
    : QObject(parent), _dataFolder(std::move(dataFolder))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (_server)
        _server->close();
}

QString SingleInstanceGuard::serverName() const
{
    // Both processes work out this name on their own, so it may depend on nothing but the folder
    // string.
    const QString path = _dataFolder + QLatin1Char('/') + QLatin1String(socketFileName);
    // The encoded length is measured because a socket address counts bytes and one character may
    // take several. A path of 101 bytes already gets the hashed name.
    if (QFile::encodeName(path).size() <= maxSocketPath)
        return path;
    // A deep data folder: a name in the runtime folder, unique per folder.
    return QStringLiteral("quendrel-totp-")
        + QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(_dataFolder), QCryptographicHash::Sha256).toHex().left(24));
}

QString SingleInstanceGuard::alreadyRunningMessage()
{
    return QStringLiteral("Quendrel 已在运行，但没有响应。请切换到已打开的窗口。\n"
                          "Quendrel is already running but did not respond. Switch to its open window.");
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire(int answerTimeoutMs)
{
    if (_dataFolder.isEmpty())
        return Outcome::first;
    if (!QDir().mkpath(_dataFolder)) {
        qWarning().noquote() << "[Instance] Cannot create the data folder" << _dataFolder;
        return Outcome::first;
    }
    QFile::setPermissions(_dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    _lock = std::make_unique<QLockFile>(_dataFolder + QLatin1Char('/') + QLatin1String(lockFileName));
    // Only a lock whose process is gone is stale, however old it is.
    _lock->setStaleLockTime(0);
    if (_lock->tryLock(0)) {
        listen();
        return Outcome::first;
    }
    // LockFailedError means that another process holds the lock. Any other error tells nothing
    // about a second process, so the app starts without a lock and without listening.
    if (_lock->error() != QLockFile::LockFailedError) {
        qWarning().noquote() << "[Instance] Cannot take the instance lock in" << _dataFolder << "; running unguarded";
        _lock.reset();
        return Outcome::first;
    }
    _lock.reset();
    return askRunningInstance(answerTimeoutMs) ? Outcome::raisedOther : Outcome::otherUnreachable;
}

bool SingleInstanceGuard::askRunningInstance(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    // The answer may come in pieces, so reading goes on until 3 bytes are there or a wait fails.
    // Connecting, writing and each read wait get the full timeout, so the whole exchange can last
    // longer than timeoutMs.
    while (answer.size() < raiseAnswer.size() && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer.startsWith(raiseAnswer);
}

void SingleInstanceGuard::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left there belongs to an instance that is gone.
    QLocalServer::removeServer(serverName());
    // A failure here is only logged: the lock is still held and this process stays the first, but
    // later starts end with otherUnreachable.
    if (!_server->listen(serverName())) {
        qWarning().noquote() << "[Instance] Cannot listen for a second start:" << _server->errorString();
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // peek leaves a partial request in the socket, so a later readyRead can see it
                // whole.
                if (!socket->peek(raiseRequest.size()).startsWith(raiseRequest))
                    return;
                socket->readAll();
                qInfo() << "[Instance] A second start asked this window to come forward";
                emit raiseRequested();
                socket->write(raiseAnswer);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
}
