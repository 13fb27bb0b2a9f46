#include "core/utils/import/picked_file_reader.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

[[noreturn]] void failLocalized(const QString& zh, const QString& en)
{
    throw AppException(AppLocaleState::pick(zh, en));
}

// Bytes read or decoded between two looks at the stop request.
constexpr qsizetype sliceBytes = qsizetype(4) << 20;

} // namespace

void PickedFileReader::failTooLarge()
{
    failLocalized(QStringLiteral("文件过大（超过 64 MiB），无法导入"),
                  QStringLiteral("The file is larger than 64 MiB and cannot be imported."));
}

std::optional<QString> PickedFileReader::decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString PickedFileReader::decode(QByteArrayView bytes, const ImportCancel& cancel)
{
    if (bytes.size() > maxBytes)
        failTooLarge();
    // Decoded a slice at a time, each ending on a whole character: the same text and the same
    // verdict as one pass, with a look at the stop request between slices. Only the first
    // slice may hold the byte order mark that the decoder removes.
    std::optional<QString> text = QString();
    for (qsizetype at = 0; text && at < bytes.size();) {
        cancel.check();
        qsizetype end = std::min(at + sliceBytes, bytes.size());
        for (int back = 0; back < 3 && end < bytes.size() && (quint8(bytes[end]) & 0xC0) == 0x80; ++back)
            --end;
        const QByteArrayView slice = bytes.sliced(at, end - at);
        if (at == 0) {
            text = decodeUtf8Strict(slice);
            if (text)
                text->reserve(bytes.size());
        } else {
            QStringDecoder decoder(QStringConverter::Utf8,
                                   QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
            text->append(decoder.decode(slice));
            if (decoder.hasError())
                text.reset();
        }
        at = end;
    }
    if (!text)
        failLocalized(QStringLiteral("所选文件不是 UTF-8 文本，无法读取"),
                      QStringLiteral("The selected file is not UTF-8 text and cannot be read."));
    // The decoder has removed the file's own byte order mark; a second U+FEFF is text.
    return std::move(*text);
}

PickedFile PickedFileReader::read(const QString& path, const ImportCancel& cancel)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxBytes)
        failTooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failLocalized(QStringLiteral("无法读取所选文件: ") + file.errorString(),
                      QStringLiteral("Cannot read the selected file: ") + file.errorString());
    // Read at most one byte past the limit: a file that grew since the check is still refused.
    QByteArray bytes;
    bytes.reserve(std::min(info.size(), maxBytes) + 1);
    while (bytes.size() <= maxBytes) {
        cancel.check();
        const QByteArray slice = file.read(std::min(sliceBytes, maxBytes + 1 - bytes.size()));
        if (file.error() != QFileDevice::NoError)
            failLocalized(QStringLiteral("无法读取所选文件: ") + file.errorString(),
                          QStringLiteral("Cannot read the selected file: ") + file.errorString());
        if (slice.isEmpty())
            break;
        bytes += slice;
    }
    return PickedFile{info.fileName(), decode(bytes, cancel)};
}
