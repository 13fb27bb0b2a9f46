/*
 * Offers text to the desktop clipboard through a custom mime object. write() hands that object to
 * the clipboard, which owns it from then on, and retrieveData() serves the bytes when a format is
 * requested.
 */
#include "sensitive_clipboard.h"

#include "core/utils/secret_bytes.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const QString plainText = QStringLiteral("text/plain");
const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
} // namespace

bool SensitiveClipboard::write(QString& text)
{
    // QGuiApplication::clipboard() needs a GUI application, so a missing or non-GUI application
    // instance counts as having no clipboard.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return false;
    if (text.isEmpty()) {
        clipboard->clear();
        return true;
    }
    clipboard->setMimeData(new SensitiveMimeData(text));
    // Our own QString came decoded from the call and is not shared: wipe it in place.
    SecretBytes::wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
    return clipboard->ownsClipboard();
}

SensitiveMimeData::SensitiveMimeData(const QString& text) : _utf8(text.toUtf8()) {}

SensitiveMimeData::~SensitiveMimeData()
{
    SecretBytes::wipe(_utf8);
}

QStringList SensitiveMimeData::formats() const
{
    return {utf8Text, plainText, QString::fromLatin1(SensitiveClipboard::passwordManagerHint)};
}

bool SensitiveMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant SensitiveMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == QLatin1String(SensitiveClipboard::passwordManagerHint))
        return QByteArray("secret");
    if (mimeType != plainText && mimeType != utf8Text)
        return {};
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(_utf8);
    // Building from pointer and size makes a deep copy, so _utf8 does not share its buffer with
    // the requester and the destructor wipes the buffer itself, not a detached copy.
    return QByteArray(_utf8.constData(), _utf8.size());
}
