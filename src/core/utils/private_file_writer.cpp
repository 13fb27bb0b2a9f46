/*
 * Writes the bytes through a QSaveFile, so the target changes only at commit. Each failed step
 * goes through one lambda that always throws, which is why no check needs a return after it.
 * Leaving before commit destroys the QSaveFile and with it the temporary file.
 */
#include "core/utils/private_file_writer.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

void PrivateFileWriter::write(const QString& path, QByteArrayView bytes)
{
    const auto fail = [&path](const QString& reason) {
        throw AppException(AppLocaleState::pick(QStringLiteral("写入文件失败 (") + path + QStringLiteral("): ") + reason,
                                                QStringLiteral("Could not write the file (") + path + QStringLiteral("): ")
                                                    + reason));
    };
    const QFileInfo info(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        fail(AppLocaleState::pick(QStringLiteral("无法创建文件夹"), QStringLiteral("cannot create the folder")));
    QSaveFile file(path);
    // The temporary file carries the owner-only mode from its first byte; commit renames it.
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(file.errorString());
    // An error gives -1 and a short write a smaller count; both differ from the size. Errors met
    // while flushing can surface as late as commit, so its result counts too.
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}
