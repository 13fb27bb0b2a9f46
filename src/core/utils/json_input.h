#pragma once

#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <string_view>

// What JSON from outside the app (server answers, stream frames, files) is taken as.
// - Nesting: copying, printing and comparing a parsed value recurse once per level, so a text
//   nested deeper than maxDepth is refused before it is parsed, as malformed.
// - Texts: decoded as sent. QString::fromUtf8 drops a leading U+FEFF, which would change a
//   name that starts with one at every save and load.
class JsonInput
{
public:
    static constexpr int maxDepth = 200;

    // Offset of the first '[' or '{' past `limit` levels, or npos. Brackets inside strings do
    // not count; whatever else is wrong with the text is for the parser to find.
    static std::size_t tooDeepAt(std::string_view utf8, int limit = maxDepth)
    {
        int depth = 0;
        bool inString = false;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (++depth > limit)
                    return i;
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return std::string_view::npos;
    }

    static bool isTooDeep(std::string_view utf8, int limit = maxDepth)
    {
        return tooDeepAt(utf8, limit) != std::string_view::npos;
    }

    // Every character kept, a leading U+FEFF too; invalid UTF-8 becomes U+FFFD.
    static QString text(std::string_view utf8)
    {
        const auto size = static_cast<qsizetype>(utf8.size());
        if (utf8.substr(0, 3) != "\xEF\xBB\xBF")
            return QString::fromUtf8(utf8.data(), size);
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(utf8.data(), size));
    }
};
