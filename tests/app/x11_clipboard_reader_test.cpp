// The clipboard import's X11 reader on a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips): texts held by another client (xclip),
// large ones sent piece by piece (INCR), this process's own clipboard, which its UI thread
// serves while the reader waits on a worker, and owners that answer out of the ordinary (an
// owner of the test's own).
#include "app/x11_clipboard_reader.h"
#include "core/utils/app_exception.h"
#include "core/utils/import/picked_file_reader.h"
#include "support/x11_app_run.h"
#include "support/x11_test_display.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr int readTimeoutMs = 60000;

struct ClipboardRead
{
    std::optional<QString> text;
    // The message the read failed with, if it failed.
    QString failure;
};

// Reads the clipboard on a thread of its own while this thread's event loop turns.
ClipboardRead readTurning(const std::atomic_bool& dropped, std::chrono::milliseconds timeout = 5000ms)
{
    ClipboardRead read;
    std::atomic_bool finished{false};
    std::thread reader([&] {
        try {
            read.text = X11ClipboardReader::read(qgetenv("DISPLAY"), dropped, timeout);
        } catch (const AppException& error) {
            read.failure = error.message();
        }
        finished = true;
    });
    const bool ended = QTest::qWaitFor([&] { return finished.load(); }, readTimeoutMs);
    reader.join();
    if (!ended)
        qWarning("the read took longer than %d ms", readTimeoutMs);
    return read;
}

QString tooLargeFailure()
{
    try {
        PickedFileReader::failTooLarge();
    } catch (const AppException& error) {
        return error.message();
    }
}

// A clipboard owner of the test's own, on an X connection and a thread of its own: it
// answers a request for text with `bytes` of `type`, at once or, when it announces a size,
// piece by piece (INCR) until `total` bytes are sent, whatever the reader does meanwhile.
class TestClipboardOwner
{
public:
    struct Answer
    {
        const char* type = "UTF8_STRING";
        QByteArray bytes;
        // The size announced for a transfer in pieces; none for an answer at once.
        std::optional<quint32> announced;
        qint64 total = 0;
    };

    explicit TestClipboardOwner(Answer answer) : _answer(std::move(answer))
    {
        _connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        _window = xcb_generate_id(_connection);
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        _clipboard = atom("CLIPBOARD");
        _incr = atom("INCR");
        _utf8 = atom("UTF8_STRING");
        _type = atom(_answer.type);
        xcb_set_selection_owner(_connection, _window, _clipboard, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(_connection, xcb_get_selection_owner(_connection, _clipboard), nullptr),
            &std::free);
        if (!owner || owner->owner != _window)
            return;
        _owns = true;
        _thread = std::thread([this] { serve(); });
    }

    ~TestClipboardOwner()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        xcb_disconnect(_connection);
    }

    TestClipboardOwner(const TestClipboardOwner&) = delete;
    TestClipboardOwner& operator=(const TestClipboardOwner&) = delete;

    bool owns() const { return _owns; }
    qint64 sent() const { return _sent; }

private:
    xcb_atom_t atom(const char* name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                _connection, xcb_intern_atom(_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void serve()
    {
        const int fd = xcb_get_file_descriptor(_connection);
        while (!_stop && !xcb_connection_has_error(_connection)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
                handle(event);
                std::free(event);
            }
            xcb_flush(_connection);
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, 20);
        }
    }

    void handle(const xcb_generic_event_t* event)
    {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            // The reader took the last piece: the next one, an empty one at the end.
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->state != XCB_PROPERTY_DELETE || change->window != _requestor || change->atom != _property)
                return;
            const qint64 piece = std::min<qint64>(_answer.total - _sent, _answer.bytes.size());
            xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _requestor, _property, _type, 8,
                                static_cast<uint32_t>(piece), _answer.bytes.constData());
            _sent += piece;
            if (piece == 0)
                _requestor = XCB_WINDOW_NONE;
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        const bool text = request.target == _utf8 || request.target == XCB_ATOM_STRING;
        if (text && _answer.announced) {
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
            xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, _incr, 32, 1,
                                &*_answer.announced);
            _requestor = request.requestor;
            _property = property;
        } else if (text) {
            xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, _type, 8,
                                static_cast<uint32_t>(_answer.bytes.size()), _answer.bytes.constData());
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = text ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    Answer _answer;
    xcb_connection_t* _connection = nullptr;
    xcb_window_t _window = 0;
    xcb_atom_t _clipboard = XCB_ATOM_NONE;
    xcb_atom_t _incr = XCB_ATOM_NONE;
    xcb_atom_t _utf8 = XCB_ATOM_NONE;
    xcb_atom_t _type = XCB_ATOM_NONE;
    bool _owns = false;
    std::atomic_bool _stop{false};
    std::atomic<qint64> _sent{0};
    // The reader of a transfer in pieces under way.
    xcb_window_t _requestor = XCB_WINDOW_NONE;
    xcb_atom_t _property = XCB_ATOM_NONE;
    std::thread _thread;
};

// A figure of this process's /proc status, in KiB ("VmHWM", the peak of its resident memory;
// "VmPeak", of its address space).
qint64 processStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(field)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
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
        const std::optional<QString> read = readTurning(dropped).text;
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
        const std::optional<QString> read = readTurning(dropped).text;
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
        QCOMPARE(readTurning(kept).text, std::optional<QString>(QString()));

        QGuiApplication::clipboard()->setText(QStringLiteral("never sent"));
        QCOMPARE(X11ClipboardReader::read(qgetenv("DISPLAY"), kept, 300ms), std::optional<QString>(QString()));
        const std::atomic_bool dropped{true};
        QCOMPARE(X11ClipboardReader::read(qgetenv("DISPLAY"), dropped), std::optional<QString>(QString()));
        QGuiApplication::clipboard()->clear();

        QCOMPARE(X11ClipboardReader::read(QByteArrayLiteral(":4093"), kept), std::optional<QString>());
    }

    // The answer is decoded by the type its owner gave it, not by the one asked for: STRING
    // is Latin-1, also when it answers a request for UTF8_STRING, at once or in pieces.
    void decodesByTheAnswersType_data()
    {
        QTest::addColumn<bool>("inPieces");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at once") << false << QStringLiteral("Caf\u00e9 \u00bd");
        QTest::newRow("in pieces") << true << QStringLiteral("Caf\u00e9 \u00bdCaf\u00e9 \u00bd");
    }

    void decodesByTheAnswersType()
    {
        QFETCH(bool, inPieces);
        QFETCH(QString, expected);
        const QByteArray latin1("Caf\xe9 \xbd");
        const TestClipboardOwner owner({.type = "STRING",
                                        .bytes = latin1,
                                        .announced = inPieces ? std::optional<quint32>(12) : std::nullopt,
                                        .total = 12});
        QVERIFY(owner.owns());
        const std::atomic_bool kept{false};
        const ClipboardRead read = readTurning(kept);
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.text, std::optional<QString>(expected));
    }

    // Any program may own the clipboard: one that announces 4 GiB and sends 1 MiB pieces
    // without end. The read ends by itself with a file's too-large failure once the text
    // passes the cap; it never made room for the announced size, nor took in much more
    // than the cap.
    void endlessTransferEndsAtTheCap()
    {
        constexpr qint64 cap = PickedFileReader::maxBytes;
        const TestClipboardOwner owner({.bytes = QByteArray(1 << 20, 'A'), .announced = 0xFFFFFFFFu, .total = 3 * cap});
        QVERIFY(owner.owns());
        // Resets the peak of the resident memory: earlier tests read tens of megabytes.
        QFile peakReset(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(peakReset.open(QIODevice::WriteOnly) && peakReset.write("5") == 1);
        peakReset.close();
        const qint64 residentBefore = processStatusKiB("VmHWM");
        const qint64 addressSpaceBefore = processStatusKiB("VmSize");

        const std::atomic_bool kept{false};
        const ClipboardRead read = readTurning(kept);
        const qint64 addressSpaceGrowth = (processStatusKiB("VmPeak") - addressSpaceBefore) << 10;
        QVERIFY2(addressSpaceGrowth < qint64(1) << 30, QByteArray::number(addressSpaceGrowth));
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer keeps freed pieces resident for a while.
        const qint64 residentGrowth = (processStatusKiB("VmHWM") - residentBefore) << 10;
        QVERIFY2(residentGrowth < cap + cap / 2, QByteArray::number(residentGrowth));
#endif
        QVERIFY2(owner.sent() <= cap + (qint64(2) << 20), QByteArray::number(owner.sent()));
        QCOMPARE(read.failure, tooLargeFailure());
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
