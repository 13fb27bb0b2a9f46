#include "core/services/storage/mapped_store_check.h"

#include <QFile>
#include <QFileInfo>

#include <lmdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Reason = StorageStartupFailure::Reason;
using State = MappedStoreCheck::State;

// The on-disk header of an LMDB data file (64-bit build): two meta pages, each a 16-byte
// page header followed by the meta record.
constexpr std::size_t pageHeaderSize = 16;
constexpr std::size_t metaEnd = pageHeaderSize + 136;
constexpr std::uint16_t metaPageFlag = 0x08;
constexpr std::uint32_t storeMagic = 0xBEEFC0DE;
constexpr std::uint32_t storeVersion = 1;
constexpr std::uint64_t noPage = ~std::uint64_t(0);

struct Meta
{
    std::uint32_t pageSize = 0;
    std::uint64_t lastPage = 0;
    std::uint64_t txnId = 0;
    std::uint64_t freeRoot = 0;
    std::uint64_t mainRoot = 0;
};

template <typename T>
T readAt(const unsigned char* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

MappedStoreCheck::Result damaged(Reason reason, const QString& detail)
{
    return {State::damaged, reason, detail};
}

bool readExactly(int fd, unsigned char* into, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Meta> parseMeta(const unsigned char* page)
{
    if (!(readAt<std::uint16_t>(page, 10) & metaPageFlag) || readAt<std::uint32_t>(page, 16) != storeMagic ||
        readAt<std::uint32_t>(page, 20) != storeVersion)
        return std::nullopt;
    Meta meta;
    meta.pageSize = readAt<std::uint32_t>(page, 40);
    meta.freeRoot = readAt<std::uint64_t>(page, 80);
    meta.mainRoot = readAt<std::uint64_t>(page, 128);
    meta.lastPage = readAt<std::uint64_t>(page, 136);
    meta.txnId = readAt<std::uint64_t>(page, 144);
    return meta;
}

bool plausiblePageSize(std::uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Reads one byte in each memory page the bytes span, and their last: that faults every page
// of the range in, so a page the file lacks raises its SIGBUS here, in the child. Reading
// every byte would find nothing more (the store keeps no checksums) and costs the start its
// time: the walk is waited for.
void touchPages(const void* data, std::size_t size, volatile unsigned char& sink)
{
    constexpr std::size_t memoryPage = 4096;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; i += memoryPage)
        sink = sink ^ bytes[i];
    if (size > 0)
        sink = sink ^ bytes[size - 1];
}

// In the child: read every entry of one database, touching every page of keys and values.
int walkDatabase(MDB_txn* txn, MDB_dbi dbi, std::vector<std::string>* names, volatile unsigned char& sink)
{
    MDB_cursor* cursor = nullptr;
    int rc = mdb_cursor_open(txn, dbi, &cursor);
    if (rc != MDB_SUCCESS)
        return rc;
    MDB_val key{};
    MDB_val value{};
    while ((rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) == MDB_SUCCESS) {
        touchPages(key.mv_data, key.mv_size, sink);
        touchPages(value.mv_data, value.mv_size, sink);
        if (names)
            names->emplace_back(static_cast<const char*>(key.mv_data), key.mv_size);
    }
    mdb_cursor_close(cursor);
    return rc == MDB_NOTFOUND ? MDB_SUCCESS : rc;
}

void report(int fd, const char* what, int rc)
{
    const std::string text = std::string(what) + ": " + mdb_strerror(rc);
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

// Runs in the forked child: LMDB only, no Qt, then _exit.
int walkInChild(const char* path, int errorFd)
{
    MDB_env* env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc == MDB_SUCCESS)
        rc = mdb_env_set_maxdbs(env, 256);
    if (rc == MDB_SUCCESS)
        rc = mdb_env_open(env, path, MDB_RDONLY | MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS) {
        report(errorFd, "open", rc);
        return 3;
    }
    MDB_txn* txn = nullptr;
    if ((rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn)) != MDB_SUCCESS) {
        report(errorFd, "read transaction", rc);
        return 3;
    }
    volatile unsigned char sink = 0;
    // Database 0 is the free-page list: a later write reads it.
    if ((rc = walkDatabase(txn, 0, nullptr, sink)) != MDB_SUCCESS) {
        report(errorFd, "free list", rc);
        return 3;
    }
    MDB_dbi main = 0;
    std::vector<std::string> names;
    if ((rc = mdb_dbi_open(txn, nullptr, 0, &main)) != MDB_SUCCESS || (rc = walkDatabase(txn, main, &names, sink)) != MDB_SUCCESS) {
        report(errorFd, "main database", rc);
        return 3;
    }
    for (const std::string& name : names) {
        MDB_dbi dbi = 0;
        if ((rc = mdb_dbi_open(txn, name.c_str(), 0, &dbi)) != MDB_SUCCESS ||
            (rc = walkDatabase(txn, dbi, nullptr, sink)) != MDB_SUCCESS) {
            report(errorFd, ("database " + name).c_str(), rc);
            return 3;
        }
    }
    mdb_txn_abort(txn);
    mdb_env_close(env);
    return 0;
}
} // namespace

bool MappedStoreCheck::lockedByAnotherProcess(const QString& file)
{
    // Read from the kernel's lock table: opening the file to ask would, once closed, drop
    // any lock this process itself holds on it (POSIX record-lock rules).
    struct stat st{};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray self = QByteArray::number(static_cast<qint64>(::getpid()));
    // "1: POSIX  ADVISORY  READ 1234 fd:01:5678 0 0"; lines of waiters start with "->".
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) != "->" && fields.at(5) == wanted && fields.at(4) != self)
            return true;
    }
    return false;
}

MappedStoreCheck::Result MappedStoreCheck::run(const QString& folder, std::chrono::milliseconds walkTimeout)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists() && !folderInfo.isSymLink())
        return {};
    if (!folderInfo.isDir())
        return damaged(Reason::storeNotAFolder, folder + QStringLiteral(" is not a folder"));
    const QString dataFile = folder + QLatin1Char('/') + QLatin1String(dataFileName);
    if (!QFileInfo::exists(dataFile))
        return {};
    Result header = checkHeader(dataFile);
    // A data file without its full header while another process holds the store's lock file
    // is a store that process is creating this instant (it locks, makes the empty data file,
    // then writes the header). Wait for it rather than calling a fresh store damaged.
    const QString lockFile = folder + QLatin1Char('/') + QLatin1String(lockFileName);
    for (int tries = 0; header.state == State::damaged && header.reason == Reason::storeTruncated
                        && QFileInfo(dataFile).size() < qint64(creationWindowBytes)
                        && lockedByAnotherProcess(lockFile) && tries < 250;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        header = checkHeader(dataFile);
    }
    if (header.state != State::healthy)
        return header;
    return walkPages(folder, walkTimeout);
}

MappedStoreCheck::Result MappedStoreCheck::checkHeader(const QString& dataFile)
{
    const QByteArray path = QFile::encodeName(dataFile);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return damaged(Reason::storeUnreadable, dataFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return damaged(Reason::storeUnreadable, dataFile + QStringLiteral(" is not a regular file"));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char page0[metaEnd];
    unsigned char page1[metaEnd];
    if (size < metaEnd || !readExactly(fd, page0, metaEnd, 0)) {
        ::close(fd);
        return damaged(Reason::storeTruncated, dataFile + QStringLiteral(" holds ") + QString::number(size)
                                                   + QStringLiteral(" bytes, less than its header"));
    }
    const std::optional<Meta> first = parseMeta(page0);
    if (!first || !plausiblePageSize(first->pageSize)) {
        ::close(fd);
        return damaged(Reason::storeHeaderDamaged, dataFile + QStringLiteral(": the first header page is not valid"));
    }
    const std::uint64_t pageSize = first->pageSize;
    if (size < 2 * pageSize || !readExactly(fd, page1, metaEnd, static_cast<off_t>(pageSize))) {
        ::close(fd);
        return damaged(Reason::storeTruncated, dataFile + QStringLiteral(" holds ") + QString::number(size)
                                                   + QStringLiteral(" bytes, less than its two header pages"));
    }
    ::close(fd);
    const std::optional<Meta> second = parseMeta(page1);
    if (!second || second->pageSize != first->pageSize)
        return damaged(Reason::storeHeaderDamaged, dataFile + QStringLiteral(": the second header page is not valid"));

    // The store opens on the header with the newer transaction.
    const Meta& current = second->txnId > first->txnId ? *second : *first;
    const std::uint64_t pages = current.lastPage + 1;
    if (current.lastPage < 1 || current.lastPage >= size / pageSize)
        return damaged(Reason::storeTruncated, dataFile + QStringLiteral(" holds ") + QString::number(size)
                                                   + QStringLiteral(" bytes; its header says ") + QString::number(pages)
                                                   + QStringLiteral(" pages of ") + QString::number(pageSize));
    for (std::uint64_t root : {current.freeRoot, current.mainRoot}) {
        if (root != noPage && (root < 2 || root > current.lastPage))
            return damaged(Reason::storeHeaderDamaged, dataFile + QStringLiteral(": the header points outside the file"));
    }
    return {State::healthy, Reason::storeCannotOpen, {}};
}

MappedStoreCheck::Result MappedStoreCheck::walkPages(const QString& folder, std::chrono::milliseconds timeout)
{
    const QByteArray path = QFile::encodeName(folder);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return damaged(Reason::storeCannotOpen, QStringLiteral("cannot start the store check: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return damaged(Reason::storeCannotOpen, QStringLiteral("cannot start the store check: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (child == 0) {
        // Drop every inherited descriptor at once: a socket of the parent kept open here
        // would hold its connection open after the parent closed it.
        const unsigned int keep = static_cast<unsigned int>(pipeFds[1]);
        ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0U, 0);
        // A fault in there must end this child quietly, not run the parent's crash handlers.
        ::signal(SIGSEGV, SIG_DFL);
        ::signal(SIGBUS, SIG_DFL);
        ::signal(SIGABRT, SIG_DFL);
        ::_exit(walkInChild(path.constData(), pipeFds[1]));
    }
    ::close(pipeFds[1]);

    int status = 0;
    bool finished = false;
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            finished = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // The start waits for this: woken by what the child writes or by its end of the pipe
        // closing as it exits, not at the next tick of a poll.
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50))) <= 0)
            continue;
        char chunk[256];
        const ssize_t length = ::read(pipeFds[0], chunk, sizeof chunk);
        if (length > 0) {
            if (said.size() < 512)
                said.append(chunk, static_cast<std::size_t>(length));
        } else if (length == 0) {
            // Every write end is closed: the child is exiting.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            finished = true;
            break;
        }
    }
    // What it wrote just before it ended, when it was reaped first. Never blocks: another
    // process forked meanwhile may still hold the write end.
    pollfd rest{pipeFds[0], POLLIN, 0};
    while (said.size() < 512 && ::poll(&rest, 1, 0) > 0 && (rest.revents & POLLIN)) {
        char chunk[256];
        const ssize_t length = ::read(pipeFds[0], chunk, sizeof chunk);
        if (length <= 0)
            break;
        said.append(chunk, static_cast<std::size_t>(length));
    }
    ::close(pipeFds[0]);

    if (!finished)
        return damaged(Reason::storePagesDamaged, QStringLiteral("reading the store's pages did not finish"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {State::healthy, Reason::storeCannotOpen, {}};
    if (WIFSIGNALED(status))
        return damaged(Reason::storePagesDamaged,
                       QStringLiteral("reading the store's pages crashed (signal ") + QString::number(WTERMSIG(status)) + QLatin1Char(')'));
    return damaged(Reason::storePagesDamaged,
                   said.empty() ? QStringLiteral("reading the store's pages failed") : QString::fromUtf8(said.data(), qsizetype(said.size())));
}
