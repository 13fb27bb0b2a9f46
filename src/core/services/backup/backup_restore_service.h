#pragma once

#include "core/models/backup_payload.h"
#include "core/models/inspected_backup.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_cancel.h"
#include "core/utils/secret_bytes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class FileDialogs;
class RescueBackupService;

// The app's own backup file ("v3:" text around a JSON payload; older forms still read), the
// plaintext CSV export, and the operations that save, pick and inspect them. The codec is
// static and keeps nothing between calls; the operations hold the dialogs and the source of
// the device identifier they run with.
class BackupRestoreService
{
public:
    static constexpr int v3Iterations = 60000;
    static constexpr int legacyIterations = 10000;

    BackupRestoreService(FileDialogs& dialogs, const RescueBackupService& rescue,
                         std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    // --- codec ---
    // The whole backup line for a payload text: "v3:" salt ":" IV ":" MAC ":" ciphertext.
    static QString encryptAuthenticatedData(const QString& plaintext, const QString& password);
    // The same with the salt and IV given (tests, golden files).
    static QString encryptAuthenticatedData(const QString& plaintext, const QString& password, const QByteArray& salt,
                                            const QByteArray& iv);
    // Opens any encrypted form; with an empty password a text that is not "v3:" comes back
    // unchanged. Throws FormatException with the form's message in the user's language.
    static QString decryptData(const QString& content, const QString& password);
    // Whether the text has the shape of an encrypted form that decryptData opens with a
    // password: "v3:" or "r3:" at its start, or two or three Base64 fields on one line.
    // Whether it opens is then the password's matter; any other text fails whatever the
    // password.
    static bool hasEncryptedForm(const QString& content);
    // Records of a payload text. Throws FormatException for a text that is no payload,
    // WrongKindException for a list, a time or an older entry's value of the wrong kind,
    // ImportCancel::Cancelled once `cancel` is set.
    static BackupPayload parsePayloadJson(const QString& json, const ImportCancel& cancel = {});
    // One CSV field: quoted, with quotes doubled, only when it holds a comma, a quote, LF or CR.
    static QString _escapeCsv(const QString& text);

    // Compact payload JSON (UTF-8), keys in the file format's order.
    static std::string buildPayloadJson(const QList<TotpRecord>& records, const QDateTime& exportedAt,
                                        bool isDeviceBound);
    // The CSV export: header line, one line per record, every line ending in LF.
    static QString buildCsv(const QList<TotpRecord>& records);
    static QString backupFileName(const QDateTime& localTime, bool isDeviceBound);
    static QString csvFileName(const QDateTime& localTime);

    // (AES key, HMAC key) of a "v3:" file.
    static std::pair<SecretBytes, SecretBytes> _deriveV3Keys(const QString& password, const QByteArray& salt);
    static QByteArray _computeV3Hmac(const SecretBytes& hmacKey, const QByteArray& salt, const QByteArray& iv,
                                     const QByteArray& ciphertext);
    static QString _decryptAuthenticatedV3(const QString& content, const QString& password);
    // The fields of a "v3:" text after the checks that come before any key derivation;
    // throws the tampered-file FormatException.
    struct V3Fields
    {
        QByteArray salt;
        QByteArray iv;
        QByteArray mac;
        QByteArray ciphertext;
    };
    static V3Fields _readV3Fields(const QString& content);
    // The key of a legacy three-field file.
    static SecretBytes _deriveKey(const QString& password, const QByteArray& salt);

    // --- operations ---
    // Saves an encrypted backup where the user chooses; the path, or none when cancelled.
    // A device-bound backup, or a password backup without a password, uses this device's
    // identifier as its password and fails when the device has none of its own.
    QCoro::Task<std::optional<QString>> exportBackup(std::optional<QString> password, QList<TotpRecord> records,
                                                     std::optional<QRectF> anchor, bool isDeviceBound);
    QCoro::Task<std::optional<QString>> exportCsv(QList<TotpRecord> records, std::optional<QRectF> anchor);
    // Picks a file and quietly tries to open it with this device's identifier; none when
    // the user cancelled.
    QCoro::Task<std::optional<InspectedBackup>> pickAndInspectBackup();
    // The two halves of it: the path of the file the user picked (none when cancelled), and
    // the reading, decrypting and parsing of that file, which run on the import worker and
    // stop once `cancel` is set (then the inspection throws ImportCancel::Cancelled).
    QCoro::Task<std::optional<QString>> pickBackupFile();
    QCoro::Task<InspectedBackup> inspectBackup(QString path, ImportCancel cancel = {});

    // Anchor for a share sheet: the rectangle when it has an area, else 100 x 100 in the
    // middle of the app's first window, else (0, 0, 100, 100).
    static QRectF getSafeSharePositionOrigin(std::optional<QRectF> rect);

private:
    FileDialogs& _dialogs;
    const RescueBackupService& _rescue;
    std::function<QDateTime()> _clock;
};
