#include "core/utils/import/picked_file_reader.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

[[noreturn]] void failLocalized(const QString& zh, const QString& en)
{
    throw AppException(AppLocaleState::pick(zh, en));
}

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

QString PickedFileReader::decode(QByteArrayView bytes)
{
    if (bytes.size() > maxBytes)
        failTooLarge();
    std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        failLocalized(QStringLiteral("所选文件不是 UTF-8 文本，无法读取"),
                      QStringLiteral("The selected file is not UTF-8 text and cannot be read."));
    // The decoder has removed the file's own byte order mark; a second U+FEFF is text.
    return std::move(*text);
}

PickedFile PickedFileReader::read(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxBytes)
        failTooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failLocalized(QStringLiteral("无法读取所选文件: ") + file.errorString(),
                      QStringLiteral("Cannot read the selected file: ") + file.errorString());
    // Read at most one byte past the limit: a file that grew since the check is still refused.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        failLocalized(QStringLiteral("无法读取所选文件: ") + file.errorString(),
                      QStringLiteral("Cannot read the selected file: ") + file.errorString());
    return PickedFile{info.fileName(), decode(bytes)};
}
