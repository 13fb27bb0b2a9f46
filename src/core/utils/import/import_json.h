#pragma once

#include "core/utils/import/import_cancel.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Imported files are read into nlohmann::json rather than the ordered form the models use:
// reading never depends on key order, and looking a key up in an ordered object is linear,
// which makes a hostile object with millions of keys quadratic to read.
using ImportJsonValue = nlohmann::json;

// Reading of the JSON exports of other apps.
// - decode fails with a FormatException "Invalid JSON format: " plus where the text breaks;
// - a value of the wrong kind where a text, number or list is read fails with a
//   WrongKindException (not a format error: the detector then tries other formats).
class ImportJson
{
public:
    // Deepest nesting taken in; deeper texts are no export and would only cost memory.
    static constexpr int maxDepth = 256;

    // Throws ImportCancel::Cancelled when `cancel` is set while the text is read.
    static ImportJsonValue decode(const QString& text, const ImportCancel& cancel = {});
    static ImportJsonValue decodeUtf8(std::string_view utf8, const ImportCancel& cancel = {});

    // The value under key when present and not null, else nullptr. object must be an object.
    static const ImportJsonValue* member(const ImportJsonValue& object, const char* key);
    // The member when it is an object / a list, else nullptr (never fails).
    static const ImportJsonValue* objectMember(const ImportJsonValue& object, const char* key);
    static const ImportJsonValue* listMember(const ImportJsonValue& object, const char* key);
    // The member when it is an object, else an empty object.
    static const ImportJsonValue& objectOrEmpty(const ImportJsonValue& object, const char* key);

    // Text: none when absent or null; a value of another kind fails.
    static std::optional<QString> optText(const ImportJsonValue& object, const char* key);
    // Text trimmed, empty when absent.
    static QString trimmedText(const ImportJsonValue& object, const char* key);
    // Number: none when absent or null; a value of another kind fails.
    static std::optional<double> optNumber(const ImportJsonValue& object, const char* key);
    // The text form of any value, trimmed: texts as they are, numbers in decimal, true or
    // false, lists and objects as compact JSON; empty when absent or null.
    static QString textForm(const ImportJsonValue& object, const char* key);
    static bool isTrue(const ImportJsonValue& object, const char* key);

    static QString toQString(const ImportJsonValue& text);
    [[noreturn]] static void failWrongKind(const char* key);
};
