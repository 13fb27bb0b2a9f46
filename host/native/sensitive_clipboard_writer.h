#pragma once

#include <string_view>

// The clipboard for secrets: the text marked so that clipboard history, cloud clipboards and
// clipboard managers leave it out. An empty text empties the clipboard.
class SensitiveClipboardWriter
{
public:
    virtual ~SensitiveClipboardWriter() = default;
    virtual bool supported() const = 0;
    // The text is UTF-8; false when the clipboard could not be written.
    virtual bool copy(std::string_view text) = 0;
};
