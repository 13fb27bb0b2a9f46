/*
 * Tests AppStorage on its three backings: a mapped store, a JSON file and plain memory. A test
 * picks the backing through AppStorageOptions, starts the storage on a temporary folder, writes,
 * drops back to memory with TestAppStorage::useFreshMemory() and starts again to see what
 * survived. Other tests damage the files between two starts and check what is reported and that
 * the original bytes are kept. The binary also runs itself as a child process, as a writer to be
 * killed or, for one row, without root rights. AppStorage is process-wide, so tests close a store
 * before they damage it.
 */
#include "core/services/storage/app_storage.h"
#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_check.h"
#include "support/test_app_storage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
// The killed writer and the parent that reads its store both use this pair, so the two sides agree
// on what must survive.
const QString deviceKeyName = QStringLiteral("qd_totp_local_device_key_v1");
const QString deviceKeyValue = QStringLiteral("ls1:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// Places the mapped store in a kvstore folder below the given one. The default map size is 1 <<
// 20, or 1,048,576 bytes; callers that want the store to outgrow its map pass 64 KiB instead.
AppStorageOptions mappedOptions(const QString& folder, std::size_t mapSize = std::size_t(1) << 20)
{
    AppStorageOptions options;
    options.applicationSupportFolder = folder;
    options.mappedStoreFolder = folder + QStringLiteral("/kvstore");
    options.initialMapSize = mapSize;
    // Every variable reads as empty, so the environment of whoever runs the tests cannot move the
    // storage elsewhere.
    options.environment = [](const char*) { return QString(); };
    return options;
}

AppStorageOptions fileOptions(const QString& folder)
{
    AppStorageOptions options = mappedOptions(folder);
    // With no folder for the mapped store, AppStorage falls back to app_storage.json in the
    // support folder.
    options.mappedStoreFolder.clear();
    return options;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    // QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY returns only from this helper: the test is marked as failed, but the caller goes on
    // with its next line.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Child mode: write without end until killed.
int runChildWriter(const QString& mode, const QString& folder)
{
    // The 64 KiB map is smaller than the filler values together, 64 x 4096 = 262,144 characters,
    // so the mapped writer has to grow its store while it may be killed.
    AppStorage::initializeSync(mode == QLatin1String("file") ? fileOptions(folder) : mappedOptions(folder, 64 * 1024));
    AppStorage& storage = AppStorage::instance();
    // Written once, before the loop and before the ready file, so the parent can demand exactly
    // this value however early the kill comes.
    storage.setStringSync(deviceKeyName, deviceKeyValue);
    const QString filler(4096, QLatin1Char('x'));
    for (qint64 i = 0;; ++i) {
        storage.setIntSync(QStringLiteral("counter"), i);
        // The remainder limits the fillers to 64 keys, so later turns overwrite: i = 64 writes
        // filler_0 again, with a different ending.
        storage.setStringSync(QStringLiteral("filler_%1").arg(i % 64), filler + QString::number(i));
        if (i == 0) {
            // Tell the parent the first write is done.
            QFile ready(folder + QStringLiteral("/ready"));
            // Opening for writing creates the empty file; its existence is the whole signal.
            ready.open(QIODevice::WriteOnly);
        }
    }
}
} // namespace

class AppStorageTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test and each data row, so the backing of one does not reach
    // the next.
    void cleanup() { TestAppStorage::useFreshMemory(); }

    void mappedStoreKeepsTypedValuesAcrossRestart()
    {
        QTemporaryDir dir;
        AppStorage::initializeSync(mappedOptions(dir.path()));
        QVERIFY(AppStorage::usesMappedStore());
        // The same reference is used again after the restart below, so the test counts on
        // instance() staying one object.
        AppStorage& storage = AppStorage::instance();
        // QStringLiteral takes its length from the array, so the nul and the text after it belong
        // to the value and must come back too.
        storage.setStringSync(QStringLiteral("s"), QStringLiteral("文本 with \0 nul"));
        // The lowest 64-bit value would be lost in any narrower integer type; the read below falls
        // back to 0, so a missing key fails as well.
        storage.setIntSync(QStringLiteral("i"), std::numeric_limits<qint64>::min());
        storage.setBoolSync(QStringLiteral("b"), false);
        storage.setStringSync(QStringLiteral("gone"), QStringLiteral("x"));
        storage.removeSync(QStringLiteral("gone"));
        storage.removeSync(QStringLiteral("never written"));

        TestAppStorage::useFreshMemory(); // closes the environment
        QVERIFY(!AppStorage::usesMappedStore());
        AppStorage::initializeSync(mappedOptions(dir.path()));
        QCOMPARE(storage.getStringSync(QStringLiteral("s")).value_or(QString()), QStringLiteral("文本 with \0 nul"));
        QCOMPARE(storage.getIntSync(QStringLiteral("i")).value_or(0), std::numeric_limits<qint64>::min());
        // Read through the asynchronous getter and compared as an optional, so that a stored false
        // is told apart from a missing key.
        QCOMPARE(QCoro::waitFor(storage.getBool(QStringLiteral("b"))), std::optional<bool>(false));
        QVERIFY(!storage.getStringSync(QStringLiteral("gone")));
        // A key holds one type: other reads are null, and an absent bool is null, not false.
        QVERIFY(!storage.getIntSync(QStringLiteral("s")));
        QVERIFY(!storage.getStringSync(QStringLiteral("i")));
        QVERIFY(!storage.getBoolSync(QStringLiteral("i")));
        QVERIFY(!storage.getBoolSync(QStringLiteral("never written")));
    }

    void mappedStoreGrowsWhenFull()
    {
        QTemporaryDir dir;
        AppStorage::initializeSync(mappedOptions(dir.path(), 64 * 1024));
        QVERIFY(AppStorage::usesMappedStore());
        const std::size_t before = AppStorage::mappedStore()->mapSize();
        // Each value has over 102,400 characters, so the first one is already larger than the
        // 65,536-byte map, and all 40 come to about 4 million.
        const QString big(100 * 1024, QLatin1Char('v'));
        for (int i = 0; i < 40; ++i)
            AppStorage::instance().setStringSync(QStringLiteral("k%1").arg(i), big + QString::number(i));
        QVERIFY(AppStorage::mappedStore()->mapSize() > before);
        // Values written before a growth must survive it: k0 has 102,401 characters and k39 has
        // 102,402, because of the digits added at the end.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("k%1").arg(i))->size(), big.size() + QString::number(i).size());
    }

    void withoutMappedStoreValuesLandInTheJsonFile()
    {
        QTemporaryDir dir;
        // Written while the storage is memory only. Starting with a folder replaces that memory,
        // as the null read below shows.
        AppStorage::instance().setStringSync(QStringLiteral("before"), QStringLiteral("x"));
        AppStorage::initializeSync(fileOptions(dir.path()));
        QVERIFY(!AppStorage::usesMappedStore());
        AppStorage& storage = AppStorage::instance();
        QVERIFY(!storage.getStringSync(QStringLiteral("before")));
        QCoro::waitFor(storage.setInt(QStringLiteral("n"), 42));
        storage.setBoolSync(QStringLiteral("flag"), true);
        const QString path = dir.filePath(QStringLiteral("app_storage.json"));
        const auto json = nlohmann::json::parse(readFile(path).toStdString());
        QCOMPARE(json.at("n").get<int>(), 42);
        QCOMPARE(json.at("flag").get<bool>(), true);
        // Qt keeps the rights of each class in one hexadecimal digit, so 0x0077 covers group and
        // others and leaves the owner out.
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());

        TestAppStorage::useFreshMemory();
        AppStorage::initializeSync(fileOptions(dir.path()));
        QCOMPARE(storage.getIntSync(QStringLiteral("n")).value_or(0), 42);
        QCOMPARE(storage.getBoolSync(QStringLiteral("flag")), std::optional<bool>(true));
    }

    void fileFolderFallbacks_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("subPath");
        QTest::newRow("APPDATA") << "APPDATA" << "quendrel-totp/app_storage.json";
        QTest::newRow("USERPROFILE") << "USERPROFILE" << "quendrel-totp/app_storage.json";
        QTest::newRow("HOME") << "HOME" << ".local/share/quendrel-totp/app_storage.json";
    }

    void fileFolderFallbacks()
    {
        QFETCH(QString, variable);
        QFETCH(QString, subPath);
        QTemporaryDir dir;
        AppStorageOptions options;
        // Answers for the row's variable alone. In the HOME row, HOME gives the temporary folder
        // and every other name an empty string, so the file belongs in .local/share/quendrel-totp
        // below that folder.
        options.environment = [&](const char* name) {
            return QString::fromLatin1(name) == variable ? dir.path() : QString();
        };
        AppStorage::initializeSync(options);
        QVERIFY(!AppStorage::usesMappedStore());
        QVERIFY(!QFile::exists(dir.filePath(subPath)));
        AppStorage::instance().setStringSync(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(QFile::exists(dir.filePath(subPath))); // the sub-folder is made at the first write
    }

    void withNoFolderMemoryKeepsEarlierValues()
    {
        AppStorage::instance().setStringSync(QStringLiteral("early"), QStringLiteral("kept"));
        AppStorageOptions options;
        options.environment = [](const char*) { return QString(); };
        // With no folder and no variable there is nowhere to write, so the start keeps the memory
        // and its values, unlike a start that is given a folder.
        AppStorage::initializeSync(options);
        QVERIFY(!AppStorage::usesMappedStore());
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("early")).value_or(QString()), QStringLiteral("kept"));
        AppStorage::instance().setIntSync(QStringLiteral("n"), 1);
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("n")));
    }

    void jsonFileReading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keepsValues");
        QTest::addColumn<bool>("logsFailure");
        // The types are chosen for the reads below: 5 reads as an integer, 5.0 and "5" do not, and
        // the list is not readable as a string.
        QTest::newRow("object") << QByteArray(R"({"int":5,"float":5.0,"text":"5","bool":true,"list":[1]})") << true << false;
        // Valid JSON but not an object, so there are no keys to read and it is expected to be
        // logged like a parse failure.
        QTest::newRow("array") << QByteArray("[1,2]") << false << true;
        QTest::newRow("invalid") << QByteArray("{\"int\":5,") << false << true;
        // Blank content is expected to count as an empty storage, with no failure logged.
        QTest::newRow("blank") << QByteArray("  \n") << false << false;
    }

    void jsonFileReading()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keepsValues);
        QFETCH(bool, logsFailure);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_storage.json"));
        writeFile(path, content);
        // The message has to be registered before the start that logs it, and QtTest fails the
        // test if it never arrives.
        if (logsFailure)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^读取本地 JSON 存储失败: ")));
        AppStorage::initializeSync(fileOptions(dir.path()));
        AppStorage& storage = AppStorage::instance();
        QCOMPARE(storage.getIntSync(QStringLiteral("int")), keepsValues ? std::optional<qint64>(5) : std::nullopt);
        QVERIFY(!storage.getIntSync(QStringLiteral("float"))); // 5.0 is not an integer
        QVERIFY(!storage.getIntSync(QStringLiteral("text")));
        QVERIFY(!storage.getStringSync(QStringLiteral("int")));
        QVERIFY(!storage.getStringSync(QStringLiteral("list")));
        QCOMPARE(storage.getStringSync(QStringLiteral("text")), keepsValues ? std::optional<QString>(QStringLiteral("5")) : std::nullopt);
        QCOMPARE(storage.getBoolSync(QStringLiteral("bool")), keepsValues ? std::optional<bool>(true) : std::nullopt);

        // Removing an absent key still rewrites the file, as a valid object.
        storage.removeSync(QStringLiteral("absent"));
        const auto json = nlohmann::json::parse(readFile(path).toStdString());
        QVERIFY(json.is_object());
        QCOMPARE(json.contains("text"), keepsValues);
        // Only what the store can read back is kept.
        QVERIFY(!json.contains("list"));
    }

    void damagedFilesAtStart_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("reported"); // the error page; otherwise a clean start
        // Compared only in reported rows; the 0 in the others is a filler.
        QTest::addColumn<int>("reason");
        using Reason = StorageStartupFailure::Reason;
        QTest::newRow("store truncated to 0") << "truncate-0" << true << int(Reason::storeTruncated);
        QTest::newRow("store truncated to one page") << "truncate-page" << true << int(Reason::storeTruncated);
        QTest::newRow("store truncated mid-file") << "truncate-half" << true << int(Reason::storeTruncated);
        QTest::newRow("pages after the header overwritten") << "garbage-pages" << true << int(Reason::storePagesDamaged);
        QTest::newRow("header page 0 zeroed") << "zero-meta" << true << int(Reason::storeHeaderDamaged);
        QTest::newRow("data file unreadable") << "unreadable" << true << int(Reason::storeUnreadable);
        QTest::newRow("store folder replaced by a file") << "folder-is-file" << true << int(Reason::storeNotAFolder);
        QTest::newRow("settings file invalid") << "json-invalid" << false << 0;
        QTest::newRow("settings file an array") << "json-array" << false << 0;
        // Nesting this deep could exhaust the stack if it were handled by plain recursion.
        QTest::newRow("settings file 200000 deep") << "json-deep" << false << 0;
        QTest::newRow("settings file over 64 MiB") << "json-huge" << true << int(Reason::settingsFileTooLarge);
    }

    void damagedFilesAtStart()
    {
        QFETCH(QString, damage);
        QFETCH(bool, reported);
        QFETCH(int, reason);
        if (damage == QLatin1String("unreadable") && ::geteuid() == 0) {
            // Root reads any file: this row runs again in a child of this test that has
            // given up root for nobody before it starts.
            const passwd* nobody = ::getpwnam("nobody");
            // Looked up before the child starts, since the modifier below runs between fork and
            // exec, where few calls are allowed. The fixed id is used when the account has no
            // entry.
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The order matters: the groups and the group id go first, because a process that has
            // given up root through setuid may no longer change them. If a step is refused, exit
            // code 126 makes the parent's check fail.
            child.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(126);
            });
            // QtTest takes function:tag, here "damagedFilesAtStart:data file unreadable", and runs
            // that one row. The child is no longer root, so it skips this branch and does not
            // start a child of its own.
            const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
                + QString::fromLatin1(QTest::currentDataTag());
            child.start(QCoreApplication::applicationFilePath(), {row});
            QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            // The exit code alone does not say which row ran; the PASS line with this row's tag
            // does.
            QVERIFY2(output.contains(QByteArray("PASS   : AppStorageTest::damagedFilesAtStart(")
                                     + QTest::currentDataTag() + ")"),
                     output.constData());
            return;
        }
        QTemporaryDir dir;
        const bool json = damage.startsWith(QLatin1String("json-"));
        const QString data = dir.filePath(QStringLiteral("kvstore/data.mdb"));
        const QString jsonPath = dir.filePath(QStringLiteral("app_storage.json"));
        const QString damaged = json ? jsonPath : data;

        if (json) {
            if (damage == QLatin1String("json-invalid"))
                writeFile(jsonPath, "{\"qd_totp_local_device_key_v1\": \"ls1:");
            else if (damage == QLatin1String("json-array"))
                writeFile(jsonPath, "[1,2,3]");
            else if (damage == QLatin1String("json-deep"))
                writeFile(jsonPath, "{\"a\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
            else {
                writeFile(jsonPath, "{}");
                QFile huge(jsonPath);
                // (64 << 20) + 1 is 67,108,865 bytes, one byte over 64 MiB.
                QVERIFY(huge.resize((qint64(64) << 20) + 1)); // sparse: nothing to read
            }
        } else {
            // A real store with enough values to span many pages.
            AppStorage::initializeSync(mappedOptions(dir.path()));
            QVERIFY(AppStorage::usesMappedStore());
            // 200 values of 500 characters make 100,000 characters, which is more than the 65,536
            // bytes required below.
            for (int i = 0; i < 200; ++i)
                AppStorage::instance().setStringSync(QStringLiteral("key_%1").arg(i), QString(500, QLatin1Char('a' + i % 26)));
            TestAppStorage::useFreshMemory(); // closes the store
            // The damage is done only after the store is closed, so the next start has to read the
            // changed file afresh.
            QFile file(data);
            const qint64 size = file.size();
            // More than 16 pages make each kind of damage count: half the file is still over 8
            // pages, and over 14 pages lie behind the first two.
            QVERIFY(size > 16 * 4096);
            if (damage == QLatin1String("truncate-0")) {
                QVERIFY(file.resize(0));
            } else if (damage == QLatin1String("truncate-page")) {
                QVERIFY(file.resize(4096));
            } else if (damage == QLatin1String("truncate-half")) {
                QVERIFY(file.resize(size / 2));
            } else if (damage == QLatin1String("garbage-pages") || damage == QLatin1String("zero-meta")) {
                QVERIFY(file.open(QIODevice::ReadWrite));
                const bool garbage = damage == QLatin1String("garbage-pages");
                // Garbage starts at byte 8192 and leaves pages 0 and 1 whole; the zeroed case
                // wipes bytes 0 to 4095 and leaves page 1.
                QVERIFY(file.seek(garbage ? 2 * 4096 : 0));
                QByteArray bytes(garbage ? size - 2 * 4096 : 4096, '\0');
                if (garbage) {
                    // A fixed seed gives the same garbage in each run, so a failure can be
                    // repeated.
                    QRandomGenerator generator(15);
                    for (char& c : bytes)
                        c = char(generator.generate());
                }
                file.write(bytes);
                // Closing flushes the buffered bytes, so the snapshot below sees the damaged
                // content.
                file.close();
            } else if (damage == QLatin1String("unreadable")) {
                QVERIFY(QFile::setPermissions(data, {}));
            } else if (damage == QLatin1String("folder-is-file")) {
                // A plain file cannot take the name while the folder exists, so the whole store
                // goes first.
                QVERIFY(QDir(dir.filePath(QStringLiteral("kvstore"))).removeRecursively());
                writeFile(dir.filePath(QStringLiteral("kvstore")), "a file where the store was");
            }
        }
        // In the folder-is-file row data.mdb is gone, so the file that took the folder's name is
        // the one that must stay unchanged.
        const QString original = damage == QLatin1String("folder-is-file") ? dir.filePath(QStringLiteral("kvstore")) : damaged;
        // In the unreadable row this read and the later one both return nothing, so the
        // modification time is what shows that the file was left alone.
        const QByteArray before = readFile(original);
        const QDateTime modified = QFileInfo(original).lastModified();

        AppStorage::initializeSync(json ? fileOptions(dir.path()) : mappedOptions(dir.path()));
        const auto& failure = AppStorage::startupFailure();
        QCOMPARE(failure.has_value(), reported);
        QVERIFY(!AppStorage::usesMappedStore());
        if (reported) {
            QCOMPARE(int(failure->reason), reason);
            QCOMPARE(failure->folder, dir.path());
            // For a store the reported path is the whole kvstore folder, not data.mdb in it; the
            // folder is also what is moved aside on request.
            QCOMPARE(failure->damagedPath, json ? jsonPath : dir.filePath(QStringLiteral("kvstore")));
        }
        // The app goes on writing (consent, settings): never into the damaged original.
        AppStorage::instance().setStringSync(QStringLiteral("after"), QStringLiteral("start"));
        QVERIFY(QFileInfo::exists(original));
        if (reported) {
            QCOMPARE(QFileInfo(original).lastModified(), modified);
            QCOMPARE(readFile(original), before);
        } else {
            // A clean start: the unreadable file was copied aside before being replaced.
            const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("app_storage.json.corrupt-*")});
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readFile(dir.filePath(copies.first())), before);
            QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("after")), std::optional<QString>(QStringLiteral("start")));
        }
    }

    void aDamagedStoreIsMovedAsideNeverDeleted()
    {
        QTemporaryDir dir;
        AppStorage::initializeSync(mappedOptions(dir.path()));
        AppStorage::instance().setStringSync(QStringLiteral("k"), QStringLiteral("v"));
        TestAppStorage::useFreshMemory();
        const QString data = dir.filePath(QStringLiteral("kvstore/data.mdb"));
        // One page is left, and this size identifies the damaged file again at the end of the
        // test.
        QVERIFY(QFile(data).resize(4096));

        AppStorage::initializeSync(mappedOptions(dir.path()));
        QVERIFY(AppStorage::startupFailure());
        AppStorage::retryInitialization(); // nothing changed: still reported
        QVERIFY(AppStorage::startupFailure());

        // Gives the damaged folder a kvstore.damaged-* name and starts again on an empty store, so
        // the failure is cleared and k reads as null.
        QVERIFY(AppStorage::moveDamagedAsideAndRetry());
        QVERIFY(!AppStorage::startupFailure());
        QVERIFY(AppStorage::usesMappedStore());
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("k")));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("kvstore.damaged-*")});
        QCOMPARE(aside.size(), 1);
        // Still 4096 bytes, so the folder moved aside holds the damaged file as it was, neither
        // repaired nor replaced.
        QCOMPARE(QFileInfo(dir.filePath(aside.first() + QStringLiteral("/data.mdb"))).size(), 4096);
    }

    // Two processes starting on a brand-new profile: one has just made the empty data file
    // under the store's lock and is writing its header when the other looks at it.
    void aStoreBeingCreatedByAnotherProcessIsNotDamage()
    {
        QTemporaryDir dir;
        AppStorage::initializeSync(mappedOptions(dir.path()));
        AppStorage::instance().setStringSync(QStringLiteral("k"), QStringLiteral("v"));
        TestAppStorage::useFreshMemory();
        const QString folder = dir.filePath(QStringLiteral("kvstore"));
        const QString data = folder + QStringLiteral("/data.mdb");
        // Keeps the bytes of a real store and then empties the file, to look like one that another
        // process has only just made.
        const QByteArray whole = readFile(data);
        QVERIFY(QFile(data).resize(0));

        // Plays the creating process: it holds a shared lock on lock.mdb for up to 10 seconds.
        QProcess creator;
        // -o: the lock stays with flock itself, so killing it releases the lock.
        creator.start(QStringLiteral("flock"), {QStringLiteral("-s"), QStringLiteral("-o"), folder + QStringLiteral("/lock.mdb"),
                                                 QStringLiteral("sleep"), QStringLiteral("10")});
        QVERIFY(creator.waitForStarted());
        // waitForStarted says nothing about the lock, which flock takes a little later, so the
        // test polls until the lock is seen.
        QTRY_VERIFY(MappedStoreCheck::lockedByAnotherProcess(folder + QStringLiteral("/lock.mdb")));
        // The header arrives in one write, as the store library writes it.
        const int fd = ::open(QFile::encodeName(data).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        // The 300 ms give the check time to meet the empty file first. The lambda uses fd and
        // whole by reference, so the thread has to end before the descriptor is closed.
        QThread* writer = QThread::create([&] {
            QThread::msleep(300);
            (void)!::pwrite(fd, whole.constData(), size_t(whole.size()), 0);
        });
        writer->start();
        // Called while the lock is held and the file is still empty: it must not settle on
        // truncation before the header arrives.
        const MappedStoreCheck::Result result = MappedStoreCheck::run(folder);
        writer->wait();
        delete writer;
        ::close(fd);
        // The process is stopped before the result is compared, since a failing QCOMPARE returns
        // at once and would skip these steps.
        creator.kill();
        creator.waitForFinished();
        QCOMPARE(int(result.state), int(MappedStoreCheck::State::healthy));
        QTRY_VERIFY(!MappedStoreCheck::lockedByAnotherProcess(folder + QStringLiteral("/lock.mdb")));
    }

    void aFreshProfileFolderIsOwnerOnly()
    {
        QTemporaryDir dir;
        // Neither profile nor the folder inside it exists yet, so the rights checked below are
        // those given by the start itself.
        const QString folder = dir.filePath(QStringLiteral("profile/quendrel-totp"));
        AppStorage::initializeSync(mappedOptions(folder));
        QVERIFY(AppStorage::usesMappedStore());
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder + QStringLiteral("/kvstore")).permissions() & others, QFileDevice::Permissions());
    }

    void failedFileWriteIsLoggedAndKeptInMemory()
    {
        QTemporaryDir dir;
        // The folder of the file is a plain file: no write can succeed, whoever runs the test.
        writeFile(dir.filePath(QStringLiteral("blocked")), "not a folder");
        AppStorage::initializeSync(fileOptions(dir.filePath(QStringLiteral("blocked"))));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^写入本地 JSON 存储失败: ")));
        AppStorage::instance().setStringSync(QStringLiteral("k"), QStringLiteral("v"));
        // Nothing could be written to the file, so this answer comes from memory.
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("k")).value_or(QString()), QStringLiteral("v"));
    }

    void killedWriterLeavesAReadableStore_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("json file") << "file";
        QTest::newRow("mapped store") << "mapped";
    }

    void killedWriterLeavesAReadableStore()
    {
        QFETCH(QString, mode);
        // The pauses after the ready signal are 20, 57, 94 and 131 ms, so the kills land at
        // different points of the writer's loop.
        for (int round = 0; round < 4; ++round) {
            QTemporaryDir dir;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Starts this same binary; main() turns the three arguments into a call of
            // runChildWriter().
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-writer"), mode, dir.path()});
            QVERIFY(child.waitForStarted());
            // Before this file exists the device key or the counter might not be written yet, and
            // a missing value would prove nothing.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("ready"))), 20000);
            QThread::msleep(20 + 37 * round);
            // On Unix this sends SIGKILL, so the child gets no chance to finish a write or close
            // its store.
            child.kill();
            QVERIFY(child.waitForFinished());

            AppStorage::initializeSync(mode == QLatin1String("file") ? fileOptions(dir.path()) : mappedOptions(dir.path()));
            QCOMPARE(AppStorage::usesMappedStore(), mode == QLatin1String("mapped"));
            QCOMPARE(AppStorage::instance().getStringSync(deviceKeyName).value_or(QString()), deviceKeyValue);
            // How far the counter got depends on timing, so only its presence is checked.
            QVERIFY(AppStorage::instance().getIntSync(QStringLiteral("counter")).has_value());
            // cleanup() runs only after the whole row, so each round closes its own store before
            // its temporary folder is removed.
            TestAppStorage::useFreshMemory();
        }
    }
};

// Replaces the usual QtTest main macro because child mode must be recognised before QtTest parses
// the arguments; it would reject --child-writer as unknown.
int main(int argc, char** argv)
{
    // The count of 4 is the program name, the flag, the mode and the folder.
    if (argc == 4 && qstrcmp(argv[1], "--child-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runChildWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    AppStorageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_storage_test.moc"
