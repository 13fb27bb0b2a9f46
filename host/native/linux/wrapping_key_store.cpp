/*
 * Obtains the key from the first source that can answer: memory, then the key file, then the
 * Secret Service. Each stored source reports found, missing or failed, and the difference decides
 * what may follow: missing lets the search go on and in the end a new key be made, while failed
 * stops it with no key. Only ensureKey() runs this sequence; the other methods are its steps and
 * leave a key they load or create in _key. The Secret Service steps are coroutines, so ensureKey()
 * can suspend there, while the file steps block.
 */
#include "wrapping_key_store.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <qt6keychain/keychain.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WrappingKeyStore::Options WrappingKeyStore::defaultOptions(const QString& dataFolder)
{
    // The remaining options keep the defaults of the struct. The folder need not exist yet, since
    // createKeyFile() makes it.
    Options options;
    options.keyFilePath = dataFolder + QStringLiteral("/wrapping.key");
    return options;
}

WrappingKeyStore::WrappingKeyStore(Options options) : _options(std::move(options)) {}

QCoro::Task<bool> WrappingKeyStore::ensureKey()
{
    // A key already in memory ends the call here, so repeated calls touch neither disk nor D-Bus.
    if (_key.size() == keySize)
        co_return true;

    // A key file, once made, stays the key even if a Secret Service appears later.
    switch (readKeyFile()) {
    case Lookup::found:
        co_return true;
    case Lookup::failed:
        co_return false;
    case Lookup::missing:
        break;
    }

    // With useSecretService off, the session bus is not contacted at all.
    if (_options.useSecretService && secretServiceRuns()) {
        const Lookup lookup = co_await readSecretService();
        if (lookup == Lookup::found)
            co_return true;
        if (lookup == Lookup::failed)
            co_return false; // locked or refused: never replace a key we could not read
        // Reached only when the service answered that it has no such entry. The buffer lives in
        // this coroutine's frame, so the reference given to writeSecretService() stays valid while
        // that call is suspended.
        SecretBytes fresh(keySize);
        if (RAND_bytes(fresh.data(), static_cast<int>(keySize)) != 1)
            co_return false;
        if (co_await writeSecretService(fresh)) {
            _key = std::move(fresh);
            co_return true;
        }
        qWarning() << "[WrappingKey] Secret Service refused the key; using a key file";
    }
    // Reached without a usable service or after it refused the write. createKeyFile() draws its
    // own random key, and from then on the file is found first.
    co_return createKeyFile();
}

WrappingKeyStore::Lookup WrappingKeyStore::readKeyFile()
{
    const QByteArray path = QFile::encodeName(_options.keyFilePath);
    // Not followed through a link, and only a private file of this user: a key others can
    // read (or swap) protects nothing.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a path that does not exist counts as missing. A symbolic link, for example, fails
        // with ELOOP and becomes failed, so no new key is made in its place.
        if (errno == ENOENT)
            return Lookup::missing;
        qWarning().noquote() << "[WrappingKey] Cannot read" << _options.keyFilePath << ":" << std::strerror(errno);
        return Lookup::failed;
    }
    // The checks go through the open descriptor, not the path, so they describe the very file that
    // is read below even if the path is renamed meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        qWarning().noquote() << "[WrappingKey] Refusing" << _options.keyFilePath << ": not a regular file";
        return Lookup::failed;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        qWarning().noquote() << "[WrappingKey] Refusing" << _options.keyFilePath << ": owned by another user";
        return Lookup::failed;
    }
    // Any group or other bit refuses the file: 0640 leaves 040 under this mask, 0600 leaves 0.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        qWarning().noquote() << "[WrappingKey] Refusing" << _options.keyFilePath << ": other users can access it (mode"
                             << QString::number(st.st_mode & 07777, 8) << "); it must be 0600";
        return Lookup::failed;
    }
    // One byte more than a key, so that an oversized file shows: a 40-byte file gives 33 bytes
    // here and fails the size check, where a 32-byte buffer would look like a full key.
    QByteArray bytes(keySize + 1, '\0');
    qsizetype got = 0;
    // read() may return fewer bytes than asked, hence the loop. An interrupted call is retried;
    // end of file or another error ends the loop, and the size check judges what arrived.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    if (static_cast<std::size_t>(bytes.size()) != keySize) {
        SecretBytes::wipe(bytes);
        qWarning() << "[WrappingKey] Key file has the wrong size; leaving it untouched";
        return Lookup::failed;
    }
    _key = SecretBytes::takeByteArray(bytes);
    return Lookup::found;
}

bool WrappingKeyStore::createKeyFile()
{
    const QFileInfo info(_options.keyFilePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qWarning().noquote() << "[WrappingKey] Cannot create the folder" << info.absolutePath() << "; nothing can be wrapped";
        return false;
    }
    SecretBytes fresh(keySize);
    if (RAND_bytes(fresh.data(), static_cast<int>(keySize)) != 1) {
        qWarning() << "[WrappingKey] The random generator failed; nothing can be wrapped";
        return false;
    }

    // Written in full under a temporary name (0600), then linked into place: a second
    // process racing us either wins the link or reads the complete winner.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.wrapping-key-XXXXXX"));
    if (!temp.open()) {
        qWarning().noquote() << "[WrappingKey] Cannot write a key file in" << info.absolutePath() << ":" << temp.errorString();
        return false;
    }
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // flush() hands Qt's buffer to the kernel and fsync() pushes it to disk. Both must come before
    // the link, or a crash could leave the final name on an incomplete key.
    if (temp.write(reinterpret_cast<const char*>(fresh.data()), keySize) != static_cast<qint64>(keySize) ||
        !temp.flush() || ::fsync(temp.handle()) != 0) {
        qWarning().noquote() << "[WrappingKey] Cannot write the key file" << temp.fileName() << ":" << temp.errorString();
        return false;
    }
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(_options.keyFilePath);
    // Unlike rename(), link() fails when the target exists, so it cannot overwrite a key. On
    // success the data has two names, and the QTemporaryFile destructor removes only the temporary
    // one.
    if (::link(from.constData(), to.constData()) == 0) {
        _key = std::move(fresh);
        return true;
    }
    // Another process made the file first. Its key is loaded through the usual checks, and the
    // fresh one is dropped.
    if (errno == EEXIST)
        return readKeyFile() == Lookup::found;
    qWarning().noquote() << "[WrappingKey] Cannot create" << _options.keyFilePath << ":" << std::strerror(errno);
    return false;
}

bool WrappingKeyStore::secretServiceRuns()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    // A service that is not running but can be activated counts too, as the bus starts it on first
    // use.
    return bus.interface()->activatableServiceNames().value().contains(name);
}

QCoro::Task<WrappingKeyStore::Lookup> WrappingKeyStore::readSecretService()
{
    auto* job = new QKeychain::ReadPasswordJob(_options.service);
    // The job must outlive its finished signal, because its error and data are read after the
    // await; deleteLater() then frees it.
    job->setAutoDelete(false);
    job->setKey(_options.account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Stays failed unless proven otherwise, so an entry of the wrong size makes ensureKey() give
    // up instead of overwriting it.
    Lookup result = Lookup::failed;
    if (job->error() == QKeychain::NoError) {
        QByteArray bytes = job->binaryData();
        if (static_cast<std::size_t>(bytes.size()) == keySize) {
            _key = SecretBytes::takeByteArray(bytes);
            result = Lookup::found;
        } else {
            SecretBytes::wipe(bytes);
            qWarning() << "[WrappingKey] Stored key has the wrong size";
        }
    } else if (job->error() == QKeychain::EntryNotFound) {
        result = Lookup::missing;
    } else {
        qWarning() << "[WrappingKey] Secret Service read failed:" << job->errorString();
    }
    job->deleteLater();
    co_return result;
}

QCoro::Task<bool> WrappingKeyStore::writeSecretService(const SecretBytes& key)
{
    auto* job = new QKeychain::WritePasswordJob(_options.service);
    job->setAutoDelete(false);
    job->setKey(_options.account);
    QByteArray bytes = key.toByteArray();
    job->setBinaryData(bytes);
    SecretBytes::wipe(bytes);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // A false result is not final: ensureKey() then falls back to a key file.
    const bool ok = job->error() == QKeychain::NoError;
    job->deleteLater();
    co_return ok;
}
