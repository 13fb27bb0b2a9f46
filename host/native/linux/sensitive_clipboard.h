#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>

// The sensitive clipboard of the Linux host: the text plus the "x-kde-passwordManagerHint"
// = "secret" target, which desktop clipboard managers and history tools honour by not
// keeping the entry. The host's copies of the text are zero-filled when released.
class SensitiveClipboard
{
public:
    static constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

    // Puts the text on the system clipboard; an empty text clears it. False when there is no
    // clipboard, or when the app does not own the clipboard afterwards. Zero-fills `text`.
    static bool write(QString& text);
};

// Clipboard contents that hold the text only as UTF-8 bytes, handed out on request and
// zero-filled when the clipboard lets go of them.
class SensitiveMimeData : public QMimeData
{
    Q_OBJECT
public:
    // Takes a copy of the text; the caller wipes its own.
    explicit SensitiveMimeData(const QString& text);
    ~SensitiveMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray _utf8;
};
