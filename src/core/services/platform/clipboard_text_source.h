#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <memory>

// Where the clipboard import takes the clipboard's plain text from. A text of tens of
// megabytes takes seconds to arrive from another program; a source fetches it without
// holding the window. Tests hand in one that answers when they let it.
class ClipboardTextSource
{
public:
    // Set on the UI thread once the text is no longer wanted (its reading was cancelled): a
    // fetch under way may stop early and answer an empty text.
    using Dropped = std::shared_ptr<const std::atomic_bool>;

    virtual ~ClipboardTextSource() = default;

    // The clipboard's plain text as it holds it; empty when it holds none, when its owner did
    // not answer, or when the fetch was dropped. A text larger than the import takes in
    // (PickedFileReader::maxBytes) throws AppException, the failure a file that large gets.
    virtual QCoro::Task<QString> text(Dropped dropped) = 0;
};
