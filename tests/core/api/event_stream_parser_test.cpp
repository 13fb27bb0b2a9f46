/*
 * Tests EventStreamParser at its two levels: feed and finish turn bytes into lines, and takeLine
 * turns finished lines into frames. Most byte-level tests go through feedChunks, which gathers the
 * delivered lines and the combined result. The parser keeps state between calls, namely an
 * unfinished line, a failure and the current event name, so the order of calls matters and each
 * test starts with its own parser.
 */
#include "core/api/event_stream_parser.h"

#include <QTest>

namespace {

struct Fed
{
    QStringList lines;
    bool ok = true;
};

Fed feedChunks(EventStreamParser& parser, const QList<QByteArray>& chunks, bool finish = false)
{
    Fed fed;
    const auto sink = [&fed](const QString& line) { fed.lines.append(line); };
    // The call stands left of && so that each chunk is fed even after a failure. With fed.ok
    // first, later chunks would be skipped and lines delivered after a fault would go unnoticed.
    for (const QByteArray& chunk : chunks)
        fed.ok = parser.feed(chunk, sink) && fed.ok;
    if (finish)
        fed.ok = parser.finish(sink) && fed.ok;
    return fed;
}

} // namespace

class EventStreamParserTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("lf") << QList<QByteArray>{"a\nb\n"} << QStringList{"a", "b"};
        QTest::newRow("cr") << QList<QByteArray>{"a\rb\r"} << QStringList{"a", "b"};
        QTest::newRow("crlf") << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{"a", "b"};
        // The CR ends "a" at once, and the LF opening the next chunk belongs to it. Counting that
        // LF as a line end would give "a", "", "b", "".
        QTest::newRow("crlf split across chunks") << QList<QByteArray>{"a\r", "\nb\r", "\n"} << QStringList{"a", "b"};
        QTest::newRow("cr cr is two lines") << QList<QByteArray>{"a\r\rb\n"} << QStringList{"a", "", "b"};
        QTest::newRow("lf cr is two line ends") << QList<QByteArray>{"a\n\rb\n"} << QStringList{"a", "", "b"};
        QTest::newRow("cr then split lf then text") << QList<QByteArray>{"a\r", "\n", "b\n"} << QStringList{"a", "b"};
        QTest::newRow("line across chunks") << QList<QByteArray>{"da", "ta: {}", "\n"} << QStringList{"data: {}"};
        QTest::newRow("empty lines") << QList<QByteArray>{"\n\n"} << QStringList{"", ""};
        // feedChunks does not call finish here, so "b" stays in the parser.
        QTest::newRow("unterminated waits") << QList<QByteArray>{"a\nb"} << QStringList{"a"};
        // "é" is C3 A9, "中" is E4 B8 AD, "😀" is F0 9F 98 80.
        QTest::newRow("2-byte char split") << QList<QByteArray>{"x\xC3", "\xA9\n"} << QStringList{QStringLiteral("x\u00E9")};
        QTest::newRow("3-byte char split twice") << QList<QByteArray>{"\xE4", "\xB8", "\xAD\n"}
                                                 << QStringList{QStringLiteral("\u4E2D")};
        QTest::newRow("4-byte char split") << QList<QByteArray>{"\xF0\x9F", "\x98\x80\r\n"}
                                           << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80")};
    }

    void splitsLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        EventStreamParser parser;
        const Fed fed = feedChunks(parser, chunks);
        QVERIFY(fed.ok);
        QCOMPARE(fed.lines, lines);
    }

    void byteAtATimeEqualsWhole()
    {
        const QByteArray stream = "event: vault_changed\r\ndata: {\"op\":\"\xE5\x88\xA0\"}\r\n\r\n: ping\rdata: x\n";
        EventStreamParser whole;
        const Fed expected = feedChunks(whole, {stream});
        EventStreamParser split;
        QList<QByteArray> bytes;
        // One byte per chunk separates each CR from its LF and cuts the three-byte character into
        // three pieces.
        for (char c : stream)
            bytes.append(QByteArray(1, c));
        const Fed got = feedChunks(split, bytes);
        QVERIFY(got.ok);
        QCOMPARE(got.lines, expected.lines);
        // The five are the event line, the data line, the empty line, ": ping" ended by a lone CR,
        // and "data: x". The fixed count catches both parsers agreeing on a wrong split.
        QCOMPARE(got.lines.size(), 5);
    }

    void rejectsMalformedUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation") << QByteArray("\x80\n");
        QTest::newRow("invalid lead") << QByteArray("\xFF\n");
        // C0 AF would decode to 2F, a slash, which must be written as one byte. The next row pads
        // the same value to three bytes.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF\n");
        QTest::newRow("overlong 3-byte") << QByteArray("\xE0\x80\xAF\n");
        // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80\n");
        // These bytes would give 0x110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80\n");
        QTest::newRow("truncated before line end") << QByteArray("\xE4\xB8\n");
        // No line end follows and finish is not called, so feed itself must report the fault.
        QTest::newRow("bad byte in unterminated line") << QByteArray("abc\xFE");
    }

    void rejectsMalformedUtf8()
    {
        QFETCH(QByteArray, bytes);
        EventStreamParser parser;
        Fed fed = feedChunks(parser, {QByteArray("ok\n") + bytes});
        QVERIFY(!fed.ok);
        QVERIFY(parser.failed());
        // Lines before the fault were delivered; nothing after it.
        QCOMPARE(fed.lines, QStringList{"ok"});
        // A failure lasts: even valid input is refused until reset.
        fed = feedChunks(parser, {"more\n"});
        QVERIFY(!fed.ok);
        QVERIFY(fed.lines.isEmpty());
    }

    void finishFlushesLastLineOrFailsInsideCharacter()
    {
        EventStreamParser parser;
        Fed fed = feedChunks(parser, {"a\ndata: {}"}, true);
        QVERIFY(fed.ok);
        QCOMPARE(fed.lines, (QStringList{"a", "data: {}"}));

        // E4 B8 is a valid start of a three-byte character, so feed can wait for the rest, but
        // finish cannot and must fail without delivering the partial line.
        EventStreamParser cut;
        fed = feedChunks(cut, {"a\n\xE4\xB8"}, true);
        QVERIFY(!fed.ok);
        QCOMPARE(fed.lines, QStringList{"a"});
    }

    void overlongLineFails()
    {
        EventStreamParser parser;
        QByteArray chunk(64 * 1024, 'x');
        bool ok = true;
        // No chunk holds a line end, so the bytes pile up in one line. A chunk is still sent when
        // the count equals the limit, so the total always passes it: a limit of 128 KiB would
        // allow three chunks, 192 KiB.
        for (qsizetype sent = 0; ok && sent <= EventStreamParser::maxLineBytes; sent += chunk.size())
            ok = parser.feed(chunk, [](const QString&) {});
        QVERIFY(!ok);
        QVERIFY(parser.failed());
        parser.reset();
        QVERIFY(feedChunks(parser, {"fine\n"}).ok);
    }

    void lineRules()
    {
        EventStreamParser parser;
        QVERIFY(!parser.takeLine(QStringLiteral(": keep-alive")));
        QVERIFY(!parser.takeLine(QStringLiteral(":")));
        // An event line yields no frame; it only sets the name, with the spaces around it trimmed.
        QVERIFY(!parser.takeLine(QStringLiteral("event:  vault_changed ")));
        QCOMPARE(parser.currentEvent(), std::optional<QString>(QStringLiteral("vault_changed")));
        QVERIFY(!parser.takeLine(QStringLiteral("id: 7")));
        QVERIFY(!parser.takeLine(QStringLiteral("retry: 10")));

        // Every data line is a frame on its own, under the name until an empty line.
        auto frame = parser.takeLine(QStringLiteral("data:  {\"a\":1} "));
        QVERIFY(frame);
        QCOMPARE(frame->event, std::optional<QString>(QStringLiteral("vault_changed")));
        QCOMPARE(frame->data, QStringLiteral("{\"a\":1}"));
        frame = parser.takeLine(QStringLiteral("data:{\"a\":2}"));
        QVERIFY(frame);
        QCOMPARE(frame->event, std::optional<QString>(QStringLiteral("vault_changed")));
        QCOMPARE(frame->data, QStringLiteral("{\"a\":2}"));

        // The empty line yields no frame but clears the name, so the next frame has no event.
        QVERIFY(!parser.takeLine(QString()));
        frame = parser.takeLine(QStringLiteral("data: {}"));
        QVERIFY(frame);
        QVERIFY(!frame->event);

        // Field names are exact: "Event:" and "data" without a colon are other lines.
        QVERIFY(!parser.takeLine(QStringLiteral("Event: ready")));
        QVERIFY(!parser.currentEvent());
        QVERIFY(!parser.takeLine(QStringLiteral("data")));
        // Empty data still makes a frame, unlike "data" without the colon.
        frame = parser.takeLine(QStringLiteral("data:"));
        QVERIFY(frame);
        QVERIFY(frame->data.isEmpty());
    }
};

QTEST_GUILESS_MAIN(EventStreamParserTest)
#include "event_stream_parser_test.moc"
