#pragma once

#include "core/utils/import/import_cancel.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// A file the user picked, read whole as text.
struct PickedFile
{
    QString fileName;
    // The text without its leading byte-order mark; may be empty.
    QString text;
};

// The one reader of files the user picks for an import or a restore. The text must be
// UTF-8: bytes that are not fail the read rather than turn into replacement characters in
// names and secrets. Files over 64 MiB are refused unread.
class PickedFileReader
{
public:
    static constexpr qint64 maxBytes = qint64(64) * 1024 * 1024;

    // Throws AppException with a message in the user's language when the file cannot be
    // read, is too large or is not UTF-8; ImportCancel::Cancelled once `cancel` is set (a
    // file near the cap takes a good part of a second to read and decode).
    static PickedFile read(const QString& path, const ImportCancel& cancel = {});
    // The same checks on bytes already in memory.
    static QString decode(QByteArrayView bytes, const ImportCancel& cancel = {});
    // The failure of a file over maxBytes, also that of a clipboard text over it.
    [[noreturn]] static void failTooLarge();

    // Strict UTF-8; none when a sequence is malformed.
    static std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
};
