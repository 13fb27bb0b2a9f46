#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

class AppButton;
class DialogCard;
class OverlayLayer;
class ElidedLabel;
class PlainLabel;

// Says that a picked file (or the clipboard's text) is being read, decrypted and parsed while
// that work runs off the UI thread: a spinner, the file's name as written and a Cancel button.
// Cancel (or Escape) closes it, which stops the reading on the import worker (its closedFlag()
// is the reading's ImportCancel), and the flow drops whatever the reading gives.
// When to use: from the pick of a file to import (or the clipboard import's start) until its
// preview, its editor or its question opens.
//
//   FileReadingDialog::Reading reading = FileReadingDialog::open(context, fileName);
//   auto parse = ImportWorker::run(ImportCancel(reading.closedFlag()), work);
//   std::optional<Parsed> parsed = co_await std::move(parse);
//   if (!self || !parsed || reading.cancelled()) co_return;
//   reading.close();
class FileReadingDialog : public QWidget
{
    Q_OBJECT
public:
    // The open dialog of one flow; closes it when the flow lets it go.
    class Reading
    {
    public:
        Reading() = default;
        explicit Reading(OverlayLayer* layer);
        ~Reading();
        Reading(Reading&& other) noexcept;
        Reading& operator=(Reading&& other) noexcept;
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // The user closed the dialog, or the window that held it went away, before the flow
        // closed it.
        bool cancelled() const;
        // The flow is done with it (nothing when it is already gone).
        void close();
        // Paints the window now, dialog included, before work that may hold the UI thread
        // (Qt's clipboard, where it is read there).
        void paintNow() const;
        // Set once the dialog closes, whoever closed it: work on another thread that reads
        // it can stop early. Never set when no dialog opened (no overlay host).
        std::shared_ptr<const std::atomic_bool> closedFlag() const;

    private:
        QPointer<OverlayLayer> _layer;
        // Opened and not yet closed by the flow.
        bool _watching = false;
    };

    enum class Source { file, clipboard };

    // Opens the dialog over the window of `context`; `fileName` is shown as written.
    static Reading open(QWidget* context, const QString& fileName);
    // The same for the clipboard's text: the reading names the clipboard instead of a file.
    static Reading openClipboard(QWidget* context);

    explicit FileReadingDialog(QString fileName, QWidget* parent = nullptr);
    FileReadingDialog(Source source, QString fileName, QWidget* parent = nullptr);
    void retranslate();

private:
    static Reading push(QWidget* context, Source source, const QString& fileName);

    Source _source;
    QString _fileName;
    DialogCard* _card;
    ElidedLabel* _name;
    PlainLabel* _hint;
    AppButton* _cancel;
};
