/*
 * Checks that QR codes are read from image files and from video frames, and that unusable input is
 * refused with the right failure code. The helpers build every input in memory: rendered codes, a
 * handmade PNG with a huge declared size, and frames in several pixel layouts. File cases are
 * written to a temporary directory and decoded either into an outcome value or through the
 * asynchronous call that throws. Frame cases submit to a decoder that takes one frame at a time
 * and reports by signals, so they need a running event loop.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/capture/qr_frame_decoder.h"
#include "core/services/capture/qr_image_decoder.h"
#include "core/utils/qr_code_matrix.h"
#include "support/task_waiter.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QtEndian>
#include <cstring>

namespace {
using Code = QrScannerException::Code;

const QString githubLink = QStringLiteral(
    "otpauth://totp/GitHub:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=GitHub&algorithm=SHA256&digits=8&period=60");

// The text must fit into a QR code, as the matrix is used right after the assertion. The result is
// the code in black on white, 400 by default.
QImage qrImage(const QString& text, int size = 400)
{
    const auto matrix = QrCodeMatrix::encode(text);
    Q_ASSERT(matrix);
    return matrix->render(size, size / 10, Qt::black, Qt::white);
}

// The checksum PNG requires for each chunk: the reflected CRC-32 with all bits set at the start
// and inverted at the end. For the nine bytes "123456789" it gives 0xcbf43926.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        // The cast keeps a byte such as 0x89 from being sign-extended to 0xffffff89, which would
        // spoil the upper bits.
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out a chunk as length, type, data and checksum. The length counts the data alone while the
// checksum covers type and data, so the empty IEND chunk has length 0 and takes 12 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return chunk + body + crc;
}

// A valid PNG declaring a gray image of the given size, with the first few rows of pixel data:
// a few hundred bytes that would unpack to the whole declared image.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth; colour type 0 (gray), no interlace
    // The extra 1 is the filter byte in front of each PNG row. With the cap, a width of 50000
    // gives 4096 * 4 = 16384 zero bytes before compression. qCompress puts a four-byte length
    // ahead of the zlib stream; PNG expects the bare stream, so it is cut off.
    const QByteArray rows = qCompress(QByteArray(int(std::min<quint32>(width + 1, 4096)) * 4, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", rows)
           + pngChunk("IEND", {});
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as an error as well. Aborting keeps a setup problem from looking like a
    // damaged image further on.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file");
    return path;
}

// Copies an image into a new video frame in one of three layouts. The YUV ones carry brightness
// with neutral colour; BGRA keeps the real colours. Other formats abort the run.
QVideoFrame frameFrom(const QImage& image, QVideoFrameFormat::PixelFormat format)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        qFatal("cannot map frame");
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        // Rows are found through the frame's own stride, which may be larger than the width times
        // the bytes per pixel.
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        const uchar* luma = gray.constScanLine(y);
        const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            switch (format) {
            case QVideoFrameFormat::Format_NV12:
                row[x] = luma[x];
                break;
            case QVideoFrameFormat::Format_UYVY:
                // Two bytes per pixel, colour first and brightness second: pixel 3 fills bytes 6
                // and 7. The value 128 is the neutral point, meaning no colour.
                row[2 * x] = 128;
                row[2 * x + 1] = luma[x];
                break;
            case QVideoFrameFormat::Format_BGRA8888:
                row[4 * x] = uchar(qBlue(pixels[x]));
                row[4 * x + 1] = uchar(qGreen(pixels[x]));
                row[4 * x + 2] = uchar(qRed(pixels[x]));
                row[4 * x + 3] = 255;
                break;
            default:
                qFatal("format not drawn by this test");
            }
        }
    }
    // NV12 keeps its colour samples in a second plane with half as many rows, 240 for a height of
    // 480. Left unfilled, they would hold undefined values.
    if (format == QVideoFrameFormat::Format_NV12) {
        for (int y = 0; y < h / 2; ++y)
            std::memset(frame.bits(1) + y * frame.bytesPerLine(1), 128, size_t(frame.bytesPerLine(1)));
    }
    // The write mapping has to end before the frame is handed out, so that a reader can map it in
    // turn.
    frame.unmap();
    return frame;
}
} // namespace

class QrImageDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, none of which could write its files.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void stillImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("failure"); // -1: decoded
        QTest::addColumn<QStringList>("texts");

        QImage blank(300, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // The painter is a temporary that finishes at the end of the statement, so the drawing is
        // complete before the image is encoded. The black box gives the decoder something to look
        // at that is not a code.
        QPainter(&blank).fillRect(40, 40, 120, 60, Qt::black);
        const QByteArray qrPng = encoded(qrImage(githubLink), "PNG");

        QTest::newRow("otpauth link") << "code.png" << qrPng << -1 << QStringList{githubLink};
        QTest::newRow("jpeg named .png") << "photo.png" << encoded(qrImage(githubLink), "JPG") << -1
                                         << QStringList{githubLink};
        QTest::newRow("hotp link is read as it stands")
            << "hotp.png" << encoded(qrImage("otpauth://hotp/Acme:bob?secret=JBFHX9CSUMMI2IFV&counter=1"), "PNG")
            << -1 << QStringList{"otpauth://hotp/Acme:bob?secret=JBFHX9CSUMMI2IFV&counter=1"};
        QTest::newRow("fido link") << "fido.png" << encoded(qrImage("FIDO:/abc"), "PNG") << -1
                                   << QStringList{"FIDO:/abc"};
        QTest::newRow("spaces kept") << "spaces.png" << encoded(qrImage("   "), "PNG") << -1
                                     << QStringList{"   "};
        QTest::newRow("chinese label") << "zh.png" << encoded(qrImage("otpauth://totp/示例:张三?secret=JBSWY3DP"), "PNG")
                                       << -1 << QStringList{"otpauth://totp/示例:张三?secret=JBSWY3DP"};
        QTest::newRow("no code") << "blank.png" << encoded(blank, "PNG") << -1 << QStringList{};
        // Half of the file still starts with a valid PNG signature and header, so the format is
        // recognised and the failure is damage, not an unsupported type as for the text file
        // below.
        QTest::newRow("truncated png") << "cut.png" << qrPng.left(qrPng.size() / 2) << int(Code::imageDamaged)
                                       << QStringList{};
        QTest::newRow("text named .png") << "notes.png" << QByteArray("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\n")
                                         << int(Code::imageNotSupported) << QStringList{};
        QTest::newRow("empty file") << "empty.png" << QByteArray() << int(Code::imageNotSupported) << QStringList{};
        // The pixel data is far too short for the declared size, yet the expected failure is the
        // size and not damage: the limit must be applied before the pixels are unpacked.
        QTest::newRow("50000x50000 header") << "bomb.png" << pngHeaderOnly(50000, 50000)
                                            << int(Code::imageTooLarge) << QStringList{};
        // Just 30000 * 10 = 300000 pixels in total, so a limit on the area would let it pass; the
        // length of a side has to be checked too.
        QTest::newRow("one side too long") << "strip.png" << pngHeaderOnly(30000, 10) << int(Code::imageTooLarge)
                                           << QStringList{};
    }

    void stillImages()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, failure);
        QFETCH(QStringList, texts);
        const QrImageDecoder::FileOutcome outcome = QrImageDecoder::decodeFile(writeFile(_dir, name, bytes));
        // A picture without a code is a success with an empty list, so the absence of a failure
        // and the found texts are checked separately.
        if (failure < 0) {
            QVERIFY(!outcome.failure);
        } else {
            QVERIFY(outcome.failure);
            QCOMPARE(int(*outcome.failure), failure);
        }
        QStringList found;
        for (const QrScanCode& code : outcome.codes)
            found << code.rawText;
        QCOMPARE(found, texts);
    }

    void missingFileIsUnreadable()
    {
        const auto outcome = QrImageDecoder::decodeFile(_dir.filePath("nowhere.png"));
        QCOMPARE(outcome.failure, std::optional(Code::imageUnreadable));
        // A directory exists but cannot be read as an image file, and is reported the same way as
        // a missing path.
        const auto folder = QrImageDecoder::decodeFile(_dir.path());
        QCOMPARE(folder.failure, std::optional(Code::imageUnreadable));
    }

    void analyzeFileThrowsPlainMessagesInBothLanguages()
    {
        const QString bomb = writeFile(_dir, "bomb2.png", pngHeaderOnly(50000, 50000));
        for (const auto& [language, expected] :
             {std::pair{QStringLiteral("en"), QStringLiteral("the image is too large to scan")},
              std::pair{QStringLiteral("zh"), QStringLiteral("图片尺寸过大，无法识别")}}) {
            // Set before the call because the message of the exception is expected in the language
            // in force at that time. The override outlives the loop and is cleared after it.
            AppLocaleState::setOverrideLocale(language);
            try {
                TaskWaiter::wait(QrImageDecoder::analyzeFile(bomb));
                QFAIL("a refused image must fail");
            } catch (const QrScannerException& error) {
                QCOMPARE(error.code(), Code::imageTooLarge);
                QCOMPARE(error.message(), expected);
            }
        }
        AppLocaleState::setOverrideLocale(std::nullopt);
        const QString good = writeFile(_dir, "good.png", encoded(qrImage(githubLink), "PNG"));
        const QrScanCodes codes = TaskWaiter::wait(QrImageDecoder::analyzeFile(good));
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().rawText, githubLink);
    }

    void largePhotoIsReadScaledDown()
    {
        // A 24-megapixel photo with the code in one corner: decoded at a bounded size.
        QImage photo(6000, 4000, QImage::Format_RGB32);
        photo.fill(QColor(200, 190, 170));
        QPainter(&photo).drawImage(400, 300, qrImage(githubLink, 1200));
        const QString path = writeFile(_dir, "photo.jpg", encoded(photo, "JPG"));
        const QrScanCodes codes = TaskWaiter::wait(QrImageDecoder::analyzeFile(path));
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().rawText, githubLink);
    }

    void frameDecoderReadsVideoFrames_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("NV12") << int(QVideoFrameFormat::Format_NV12);
        QTest::newRow("UYVY") << int(QVideoFrameFormat::Format_UYVY);
        QTest::newRow("BGRA8888") << int(QVideoFrameFormat::Format_BGRA8888);
    }

    void frameDecoderReadsVideoFrames()
    {
        QFETCH(int, format);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(90, 110, 130));
        QPainter(&picture).drawImage(180, 100, qrImage(githubLink, 280));
        const QVideoFrame frame = frameFrom(picture, QVideoFrameFormat::PixelFormat(format));

        QrFrameDecoder decoder;
        // Both spies are connected before the first submit, so no signal can be missed.
        // frameDecoded counts finished frames, detected only those in which a code was found.
        QSignalSpy detected(&decoder, &QrFrameDecoder::detected);
        QSignalSpy decoded(&decoder, &QrFrameDecoder::frameDecoded);
        QVERIFY(decoder.submit(frame));
        // A frame arriving while one is decoded is dropped, not queued.
        QVERIFY(!decoder.submit(frame));
        // Waits while processing events, since the result arrives by signal after submit() has
        // returned.
        QTRY_COMPARE_WITH_TIMEOUT(decoded.size(), 1, 30000);
        QCOMPARE(detected.size(), 1);
        // The first recorded emission, then its first argument, which holds the list of codes.
        const auto codes = detected.first().first().value<QrScanCodes>();
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().rawText, githubLink);
        QVERIFY(!decoder.isBusy());

        // Idle again: the next frame is taken; a frame without a code reports nothing.
        QImage empty(320, 240, QImage::Format_RGB32);
        empty.fill(Qt::white);
        QVERIFY(decoder.submit(frameFrom(empty, QVideoFrameFormat::PixelFormat(format))));
        QTRY_COMPARE_WITH_TIMEOUT(decoded.size(), 2, 30000);
        // Two frames are finished but the count stays at 1: the white frame ended without a
        // detected signal.
        QCOMPARE(detected.size(), 1);
    }

    // An empty frame and a compressed one are turned down by submit() itself. The decoder must not
    // stay busy afterwards, or it would go on refusing readable frames.
    void frameDecoderSkipsFormatsItCannotRead()
    {
        QrFrameDecoder decoder;
        QVERIFY(!decoder.submit(QVideoFrame()));
        QVERIFY(!decoder.submit(QVideoFrame(QVideoFrameFormat(QSize(64, 64), QVideoFrameFormat::Format_Jpeg))));
        QVERIFY(!decoder.isBusy());
    }

private:
    // Shared by the cases of this class, so each writes under its own file name; the directory is
    // removed together with the test object.
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(QrImageDecoderTest)
#include "qr_image_decoder_test.moc"
