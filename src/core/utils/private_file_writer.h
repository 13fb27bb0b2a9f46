#pragma once

#include <QByteArrayView>
#include <QString>

// Writes a whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk, readable by the owner alone (0600).
// A failure leaves an earlier file at the path as it was.
class PrivateFileWriter
{
public:
    // Creates missing parent folders. Throws AppException (message in the user's language)
    // when anything fails.
    static void write(const QString& path, QByteArrayView bytes);
};
