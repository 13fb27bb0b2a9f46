/*
 * Answers a request for the clipboard's text, first through a separate X11 read where Qt runs on
 * X11, otherwise through Qt's clipboard.
 */
#include "app/system_clipboard_text_source.h"

#include "core/utils/import/import_text.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/import/picked_file_reader.h"
#include "core/utils/secret_bytes.h"

#include <QClipboard>
#include <QGuiApplication>

#if defined(Q_OS_LINUX)
#include "app/x11_clipboard_reader.h"
#endif

SystemClipboardTextSource& SystemClipboardTextSource::instance()
{
    static SystemClipboardTextSource source;
    return source;
}

QCoro::Task<QString> SystemClipboardTextSource::text(Dropped dropped)
{
#if defined(Q_OS_LINUX)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The display Qt's own connection was opened on.
        const QByteArray display = qgetenv("DISPLAY");
        // The worker gets its own copies of the display name and the flag.
        auto fetch = ImportWorker::run([display, dropped] { return X11ClipboardReader::read(display, *dropped); });
        std::optional<QString> text = co_await std::move(fetch);
        // No value means the X11 read gave no answer, and Qt's clipboard is tried next.
        if (text)
            co_return std::move(*text);
    }
#endif
    if (*dropped)
        co_return QString();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString text = clipboard ? clipboard->text() : QString();
    // The limit counts UTF-8 bytes, not characters; an oversized text is wiped before the failure
    // is reported.
    if (ImportText::utf8Size(text) > PickedFileReader::maxBytes) {
        SecretBytes::wipe(text);
        PickedFileReader::failTooLarge();
    }
    co_return text;
}
