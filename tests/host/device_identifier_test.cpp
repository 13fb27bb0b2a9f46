/*
 * Checks where a device id comes from, in order of preference: the machine id file, then the
 * device_id file in the data folder, then a newly made id that is saved there. Each test passes
 * its own pair of machine id path and data folder to DeviceIdentifier::read, mostly inside a fresh
 * temporary folder. An id that can't be saved is withheld, and having no folder at all gives a
 * fixed value.
 */
#include "device_identifier.h"

#include "config/app_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The parent folder must already exist. A failed open marks the test as failed but returns only
// from this helper.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file reads as empty, just like an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class DeviceIdentifierTest : public QObject
{
    Q_OBJECT

private slots:
    void machineIdComesFirst()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("machine-id")), "0123456789abcdef0123456789abcdef\n");
        const auto id = DeviceIdentifier::read({dir.filePath(QStringLiteral("machine-id")), dir.filePath(QStringLiteral("data"))});
        QCOMPARE(id.value_or(QString()), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data/device_id"))));
    }

    void withoutMachineIdTheFileIsReadAndLeftAlone()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        const QString file = dir.filePath(QStringLiteral("data/device_id"));
        writeFile(file, "first-word second");
        // An absent file and an empty path must both fall through to device_id, of which only the
        // first word counts.
        for (const QString& machineId : {dir.filePath(QStringLiteral("absent")), QString()}) {
            const auto id = DeviceIdentifier::read({machineId, dir.filePath(QStringLiteral("data"))});
            QCOMPARE(id.value_or(QString()), QStringLiteral("first-word"));
        }
        // systemd's placeholder for a machine id not yet set; it must not pass as an id.
        writeFile(dir.filePath(QStringLiteral("uninit")), "uninitialized\n");
        QCOMPARE(DeviceIdentifier::read({dir.filePath(QStringLiteral("uninit")), dir.filePath(QStringLiteral("data"))})
                     .value_or(QString()),
                 QStringLiteral("first-word"));
        QCOMPARE(readFile(file), QByteArray("first-word second"));
    }

    void aNewIdIsPersistedAndStableAcrossRestarts()
    {
        QTemporaryDir dir;
        // Neither a nor a/b exists, so saving has to create both levels.
        const DeviceIdentifier::Sources sources{dir.filePath(QStringLiteral("absent")), dir.filePath(QStringLiteral("a/b"))};
        const auto first = DeviceIdentifier::read(sources);
        QVERIFY(first.has_value());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(*first)
                    .hasMatch());
        QCOMPARE(QString::fromLatin1(readFile(dir.filePath(QStringLiteral("a/b/device_id")))), *first);
        // Ids are random, so equality means the second read took the saved one.
        QCOMPARE(DeviceIdentifier::read(sources), first);
    }

    void anIdThatCannotBeSavedIsNotHandedOut()
    {
        QTemporaryDir dir;
        // A plain file where the folder should be: nothing can be written below it.
        writeFile(dir.filePath(QStringLiteral("blocked")), "x");
        const auto id = DeviceIdentifier::read({QString(), dir.filePath(QStringLiteral("blocked/quendrel-totp"))});
        QVERIFY(!id.has_value());
    }

    void noDataFolderGivesTheFixedFallback()
    {
        const auto id = DeviceIdentifier::read({QString(), QString()});
        QCOMPARE(id.value_or(QString()), QString::fromLatin1(AppConfig::deviceIdFallbackNoDataFolder));
    }
};

QTEST_GUILESS_MAIN(DeviceIdentifierTest)
#include "device_identifier_test.moc"
