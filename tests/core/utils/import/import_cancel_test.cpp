/*
 * Checks that setting a shared flag ends a long import reading promptly with
 * ImportCancel::Cancelled. The first test builds texts of about 60 Mi characters in many formats
 * and passes each, with its reader, to readAndStop, which reads on a separate thread and measures
 * the time until that thread ends. The second test goes through ImportWorker and checks that a
 * cancelled reading frees the worker for the next one. Both rely on the texts being big enough
 * that the reading is still busy when the flag is set.
 */
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/import/clipboard_import_reader.h"
#include "core/utils/import/import_cancel.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/import_worker.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <thread>

namespace {

// Compared with QString::size, so it counts 16-bit characters: a text of this size takes about 120
// MiB of memory.
constexpr qsizetype bigSize = qsizetype(60) * 1024 * 1024;

// `head`, then `item(n)` for n = 0, 1, ... joined by `separator` until the text is near 60 MiB,
// then `tail`.
QString repeated(const QString& head, const std::function<QString(int)>& item, const QString& separator,
                 const QString& tail)
{
    QString text;
    // The loop stops 1024 short and the reserve goes 1024 beyond, so the last item and the tail
    // fit without a reallocation as long as they stay under about 2 KiB together.
    text.reserve(bigSize + 1024);
    text += head;
    for (int n = 0; text.size() < bigSize - 1024; ++n) {
        // Put before each item but the first, so no separator is left dangling before the tail,
        // which would make the JSON invalid.
        if (n > 0)
            text += separator;
        text += item(n);
    }
    text += tail;
    return text;
}

// One OtpParameters message of a migration payload: secret "Hello!" and a name.
QByteArray migrationEntry(int n)
{
    // Protobuf tags are the field number times 8 plus the wire type: 0x0a is field 1 and 0x12 is
    // field 2, both length-delimited. A length fits in one byte only below 128, which holds here:
    // for n = 7 the name is "user7" with 5 bytes, and the entry has 2 + 6 + 2 + 5 = 15.
    const QByteArray name = "user" + QByteArray::number(n);
    QByteArray entry;
    entry += char(0x0a);
    entry += char(6);
    entry += "Hello!";
    entry += char(0x12);
    entry += char(name.size());
    entry += name;
    QByteArray field;
    // Wraps the entry as field 1 of the payload, with its own length in front, so that entries can
    // simply be appended to one another.
    field += char(0x0a);
    field += char(entry.size());
    field += entry;
    return field;
}

QString bigMigrationLink()
{
    QByteArray payload;
    // Base64 turns 3 bytes into 4 characters, so three quarters of bigSize in bytes gives a link
    // of about bigSize characters.
    payload.reserve(bigSize / 4 * 3);
    for (int n = 0; payload.size() < bigSize / 4 * 3 - 1024; ++n)
        payload += migrationEntry(n);
    // The URL alphabet without padding has no "+", "/" or "=", so the data can stand in the query
    // without percent-encoding.
    return QStringLiteral("otpauth-migration://offline?data=")
           + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

using Reader = std::function<void(const QString&, const ImportCancel&)>;

// This and the two functions below give different entry points one signature, so a data row can
// name its reader. The results are dropped because only the way the reading ends matters.
void detect(const QString& text, const ImportCancel& cancel)
{
    (void)ImportFormatDetector::detectAndParse(text, std::nullopt, cancel);
}

void readClipboard(const QString& text, const ImportCancel& cancel)
{
    (void)ClipboardImportReader::read(text, cancel);
}

void readBackupPayload(const QString& text, const ImportCancel& cancel)
{
    (void)BackupRestoreService::parsePayloadJson(text, cancel);
}

enum class Stop { before, during };

// Runs `reader` on another thread, sets its flag (before it starts, or once it has read for a
// while), and answers whether it ended with the cancelled outcome and how long after the set.
std::pair<bool, qint64> readAndStop(const Reader& reader, const QString& text, Stop when)
{
    // For Stop::before the flag is already true when the thread starts, and setting it again
    // further down changes nothing.
    auto flag = std::make_shared<std::atomic_bool>(when == Stop::before);
    const ImportCancel cancel(flag);
    std::atomic_bool cancelled = false;
    std::atomic_bool ended = false;
    std::thread reading([&] {
        // An exception that left the thread's function would end the whole process. Other
        // exceptions and a normal return both leave cancelled false, which the caller reports as a
        // failure.
        try {
            reader(text, cancel);
        } catch (const ImportCancel::Cancelled&) {
            cancelled = true;
        } catch (...) {
        }
        ended = true;
    });
    // Gives the reader time to get into its work. A reader that finished within these 150 ms would
    // never see the flag and would fail the test, so a faster reader may need a larger text.
    if (when == Stop::during)
        QTest::qSleep(150);
    QElapsedTimer sinceSet;
    sinceSet.start();
    *flag = true;
    // The thread uses locals of this function by reference, so it must end before the return; only
    // then does the elapsed time cover the whole stop.
    reading.join();
    return {cancelled.load(), sinceSet.elapsed()};
}

} // namespace

class ImportCancelTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Each reader of a 60 MiB text (seconds of work when left alone) ends with the cancelled
    // outcome, and soon, whether its flag was set before it began or while it read.
    void aSetFlagStopsTheReading_data()
    {
        // A row value must have the column's exact type, so the rows wrap their functions in
        // Reader; a bare function pointer would not match.
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QString>("text");
        const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        // Qt Test builds the whole table before running the first row, so these texts are in
        // memory together and a further row adds about 120 MiB.
        QTest::newRow("Aegis") << Reader(detect) << repeated(
            QStringLiteral(R"({"version":1,"db":{"version":2,"entries":[)"),
            [&](int n) {
                return QStringLiteral(R"({"type":"totp","name":"user%1","issuer":"Acme","info":{"secret":"%2","digits":6,"period":30}})")
                    .arg(n)
                    .arg(secret);
            },
            QStringLiteral(","), QStringLiteral("]}}"));
        QTest::newRow("2FAS") << Reader(detect) << repeated(
            QStringLiteral(R"({"schemaVersion":4,"services":[)"),
            [&](int n) {
                // QString::arg fills the lowest-numbered marker first, so n goes to %1 and the
                // secret to %2 although %2 comes earlier in the text.
                return QStringLiteral(R"({"name":"Acme","secret":"%2","otp":{"account":"user%1","digits":6,"period":30}})")
                    .arg(n)
                    .arg(secret);
            },
            QStringLiteral(","), QStringLiteral("]}"));
        QTest::newRow("entries list") << Reader(detect) << repeated(
            QStringLiteral(R"({"entries":[)"),
            [&](int n) { return QStringLiteral(R"({"name":"user%1","issuer":"Acme","secret":"%2"})").arg(n).arg(secret); },
            QStringLiteral(","), QStringLiteral("]}"));
        QTest::newRow("Bitwarden JSON") << Reader(detect) << repeated(
            QStringLiteral(R"({"items":[)"),
            [&](int n) {
                // One arg call replaces both places of %1: for n = 7 the item gets the name
                // "site7" and the user name "u7".
                return QStringLiteral(R"({"type":1,"name":"site%1","login":{"username":"u%1","totp":"%2"}})").arg(n).arg(secret);
            },
            QStringLiteral(","), QStringLiteral("]}"));
        QTest::newRow("Bitwarden CSV") << Reader(detect) << repeated(
            QStringLiteral("folder,type,name,login_username,login_totp\n"),
            [&](int n) { return QStringLiteral(",login,site%1,u%1,%2").arg(n).arg(secret); }, QStringLiteral("\n"),
            QString());
        QTest::newRow("generic CSV") << Reader(detect) << repeated(
            QStringLiteral("name,issuer,secret\n"),
            [&](int n) { return QStringLiteral("user%1,Acme,%2").arg(n).arg(secret); }, QStringLiteral("\n"), QString());
        QTest::newRow("links in a text") << Reader(detect) << repeated(
            QString(), [&](int n) { return QStringLiteral("otpauth://totp/Acme:user%1?secret=%2").arg(n).arg(secret); },
            QStringLiteral("\n"), QString());
        QTest::newRow("one migration link") << Reader(detect) << bigMigrationLink();
        QTest::newRow("clipboard, links") << Reader(readClipboard) << repeated(
            QString(), [&](int n) { return QStringLiteral("otpauth://totp/Acme:user%1?secret=%2").arg(n).arg(secret); },
            QStringLiteral("\n"), QString());
        QTest::newRow("clipboard, CSV") << Reader(readClipboard) << repeated(
            QStringLiteral("name,secret\n"), [&](int n) { return QStringLiteral("user%1,%2").arg(n).arg(secret); },
            QStringLiteral("\r\n"), QString());
        QTest::newRow("backup payload, older entries") << Reader(readBackupPayload) << repeated(
            QStringLiteral(R"({"version":2,"records":[)"),
            [&](int n) { return QStringLiteral(R"({"issuer":"Acme","account":"user%1","key":"%2"})").arg(n).arg(secret); },
            QStringLiteral(","), QStringLiteral("]}"));
    }

    void aSetFlagStopsTheReading()
    {
        QFETCH(Reader, reader);
        QFETCH(QString, text);
        // Both ways use the same text; each call makes a fresh flag, so the first stop does not
        // affect the second.
        for (const Stop when : {Stop::before, Stop::during}) {
            const auto [cancelled, afterSet] = readAndStop(reader, text, when);
            QVERIFY2(cancelled, when == Stop::before ? "set before" : "set while reading");
            // A blink on an idle machine; the bound leaves room for a busy one.
            QVERIFY2(afterSet < 1000, qPrintable(QStringLiteral("%1 ms after the set").arg(afterSet)));
        }
    }

    // A reading given up on frees the one worker thread: a one-link reading handed over after
    // it gets its result about as soon as on an idle worker, and the given-up one gets none.
    void theNextReadingDoesNotWaitBehindACancelledOne()
    {
        const QString big = repeated(
            QStringLiteral("name,secret\n"), [](int n) { return QStringLiteral("user%1,JBFHX9CSUMMI2IFV").arg(n); },
            QStringLiteral("\n"), QString());
        // Shared ownership keeps both flags alive for the worker thread as well as for this
        // function.
        auto flag = std::make_shared<std::atomic_bool>(false);
        auto started = std::make_shared<std::atomic_bool>(false);
        // The text and the started flag are captured by value because the function runs on another
        // thread; copying a QString only shares its data.
        auto first = ImportWorker::run(ImportCancel(flag), [big, started](const ImportCancel& cancel) {
            *started = true;
            return ClipboardImportReader::read(big, cancel);
        });
        // Without this wait the cancel could arrive before the reading has begun, and the test
        // would not show that a busy worker gets free.
        QTRY_VERIFY(*started);
        QTest::qSleep(150);
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        *flag = true;
        // waitFor runs an event loop until the task is done. This call passes no cancel flag and
        // yields the reading itself, while the cancellable one yields a result that may be empty.
        const ClipboardImportReading link = QCoro::waitFor(ImportWorker::run([] {
            return ClipboardImportReader::read(QStringLiteral("otpauth://totp/Acme:me?secret=JBFHX9CSUMMI2IFV"));
        }));
        // Taken before the checks so that their own time does not count.
        const qint64 waited = sinceCancel.elapsed();
        QCOMPARE(link.kind, ClipboardImportReading::Kind::link);
        QVERIFY2(waited < 1500, qPrintable(QStringLiteral("the link's result came %1 ms after the cancel").arg(waited)));
        // The given-up reading must end without a value rather than with a partial one. A QCoro
        // task can only be moved, hence std::move.
        QVERIFY(!QCoro::waitFor(std::move(first)));
    }
};

QTEST_GUILESS_MAIN(ImportCancelTest)
#include "import_cancel_test.moc"
