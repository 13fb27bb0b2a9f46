// The clipboard import's X11 reader on a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips): texts held by another client (xclip),
// large ones sent piece by piece (INCR), and this process's own clipboard, which its UI thread
// serves while the reader waits on a worker.
#include "app/x11_clipboard_reader.h"
#include "support/x11_app_run.h"
#include "support/x11_test_display.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr int readTimeoutMs = 60000;

// Reads the clipboard on a thread of its own while this thread's event loop turns.
std::optional<QString> readTurning(const std::atomic_bool& dropped, std::chrono::milliseconds timeout = 5000ms)
{
    std::optional<QString> text;
    std::atomic_bool finished{false};
    std::thread reader([&] {
        text = X11ClipboardReader::read(qgetenv("DISPLAY"), dropped, timeout);
        finished = true;
    });
    const bool ended = QTest::qWaitFor([&] { return finished.load(); }, readTimeoutMs);
    reader.join();
    if (!ended)
        qWarning("the read took longer than %d ms", readTimeoutMs);
    return text;
}

// `bytes` of text in lines of ASCII, Latin, CJK and emoji, so that a piece boundary falls
// inside a character somewhere.
QString largeText(qsizetype bytes)
{
    const QString line = QStringLiteral("otpauth://totp/Z\u00fcrich:\u5f20\u4e09?secret=JBSWY3DPEHPK3PXP \U0001F511 ");
    QString text;
    text.reserve(bytes);
    for (qsizetype n = 0; text.size() * 2 < bytes; ++n)
        text += line + QString::number(n) + QLatin1Char('\n');
    return text;
}
} // namespace

class X11ClipboardReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const std::optional<QByteArray> why = x11TestSkipReason(QStringLiteral("xclip")))
            QSKIP(why->constData());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // Held by another program, small or tens of megabytes; the text comes back whole.
    void readsWhatAnotherClientHolds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a short text") << QStringLiteral("My code: otpauth://totp/Z\u00fcrich?secret=JBSWY3DPEHPK3PXP");
        QTest::newRow("40 MiB, in pieces") << largeText(qsizetype(40) << 20);
    }

    void readsWhatAnotherClientHolds()
    {
        QFETCH(QString, text);
        QVERIFY(X11AppRun::setClipboardText(text.toUtf8()));
        const std::atomic_bool dropped{false};
        const std::optional<QString> read = readTurning(dropped);
        QVERIFY(read);
        QCOMPARE(read->size(), text.size());
        QVERIFY(*read == text);
    }

    // This process owns the clipboard: its UI thread answers the reader's request while the
    // reader waits on its own thread (a text Qt writes at once, larger than one reply).
    void readsThisProcesssOwnClipboard()
    {
        const QString text = largeText(qsizetype(24) << 20);
        QGuiApplication::clipboard()->setText(text);
        const std::atomic_bool dropped{false};
        const std::optional<QString> read = readTurning(dropped);
        QVERIFY(read);
        QCOMPARE(read->size(), text.size());
        QVERIFY(*read == text);
        QGuiApplication::clipboard()->clear();
    }

    // Nothing to read: no owner, an owner that never answers (this thread does not turn), a
    // read dropped at once, no X server.
    void answersEmptyOrNone()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("held"));
        QGuiApplication::clipboard()->clear();
        QCoreApplication::processEvents();
        const std::atomic_bool kept{false};
        QCOMPARE(readTurning(kept), std::optional<QString>(QString()));

        QGuiApplication::clipboard()->setText(QStringLiteral("never sent"));
        QCOMPARE(X11ClipboardReader::read(qgetenv("DISPLAY"), kept, 300ms), std::optional<QString>(QString()));
        const std::atomic_bool dropped{true};
        QCOMPARE(X11ClipboardReader::read(qgetenv("DISPLAY"), dropped), std::optional<QString>(QString()));
        QGuiApplication::clipboard()->clear();

        QCOMPARE(X11ClipboardReader::read(QByteArrayLiteral(":4093"), kept), std::optional<QString>());
    }
};

int main(int argc, char** argv)
{
    X11AppRun::useTestDisplay();
    QGuiApplication app(argc, argv);
    X11ClipboardReaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_clipboard_reader_test.moc"
