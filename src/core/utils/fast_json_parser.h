#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// A quicker reader for the JSON this system writes itself (stored rows, sealed record
// envelopes), giving exactly what nlohmann's parser gives. It scans text in runs instead of
// one character at a time. Whatever it does not handle alone (numbers with a fraction or an
// exponent or more than 18 digits, a byte order mark, any error) is left to nlohmann, so
// the result and the errors are always nlohmann's.
class FastJsonParser
{
public:
    using Json = nlohmann::ordered_json;

    // The value, or none when the text must go to nlohmann's parser to be decided.
    static std::optional<Json> tryParse(std::string_view text);
    // The JSON string whose opening quote is at `at`: its text, escapes decoded and UTF-8
    // checked as nlohmann does, is appended to out and `at` moves past the closing quote.
    // False when it is not read here (nlohmann's parser would decide it, or reject it).
    static bool readString(const char*& at, const char* end, std::string& out);
    // What Json::parse(text) returns or throws; a text nested deeper than JsonInput::maxDepth
    // fails as a malformed one does.
    static Json parse(std::string_view text);
};
