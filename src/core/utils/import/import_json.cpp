/*
 * Decodes import text into a JSON tree and gives the parsers typed lookups on it. Text becomes
 * UTF-8, is measured for nesting depth and only then parsed, with the stop request looked at
 * throughout; failures in the text leave as FormatException. The lookups all rest on member, which
 * treats null like a missing key. They differ on a value of another kind: some answer as if it
 * were missing, optText and optNumber throw WrongKindException, and textForm converts it.
 */
#include "core/utils/import/import_json.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"
#include "core/utils/json_input.h"
#include "core/utils/wrong_kind_exception.h"

#include <algorithm>
#include <iterator>

namespace {
// Line and column (both from 1, the column in bytes) of a byte offset.
std::pair<qsizetype, qsizetype> lineAndColumn(std::string_view utf8, std::size_t offset)
{
    qsizetype line = 1;
    qsizetype column = 1;
    for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
        if (utf8[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

[[noreturn]] void failAt(std::string_view utf8, std::size_t offset, bool tooDeep)
{
    const auto [line, column] = lineAndColumn(utf8, offset);
    const QString l = QString::number(line);
    const QString c = QString::number(column);
    const QString zh = tooDeep ? QStringLiteral("第 ") + l + QStringLiteral(" 行第 ") + c + QStringLiteral(" 列嵌套层级过深")
                               : QStringLiteral("第 ") + l + QStringLiteral(" 行第 ") + c + QStringLiteral(" 列存在语法错误");
    const QString en = tooDeep ? QStringLiteral("nesting too deep at line ") + l + QStringLiteral(", column ") + c
                               : QStringLiteral("syntax error at line ") + l + QStringLiteral(", column ") + c;
    throw FormatException(ImportText::pick(QStringLiteral("无法解析为合法 JSON: ") + zh,
                                               QStringLiteral("Invalid JSON format: ") + en));
}
// The bytes as the JSON reader takes them, one at a time, with a look at the stop request
// every few thousand: the reader itself has no such hook, and a large text takes it seconds.
class CancellableBytes
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The parser may copy its iterators, so the copies share one counter through the pointer; the
    // counter must outlive them all.
    CancellableBytes(const char* at, ImportCancel::Every* every) : _at(at), _every(every) {}
    reference operator*() const { return *_at; }
    CancellableBytes& operator++()
    {
        ++_at;
        // May throw Cancelled out of the middle of the parse. That is no nlohmann exception, so
        // the handlers in decodeUtf8 let it pass.
        _every->tick();
        return *this;
    }
    CancellableBytes operator++(int)
    {
        CancellableBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CancellableBytes& other) const { return _at == other._at; }

private:
    const char* _at;
    ImportCancel::Every* _every;
};

// The text as UTF-8, made a slice at a time with a look at the stop request between slices:
// tens of megabytes take a good part of a second. Slices never split a surrogate pair, so the
// bytes are those of one conversion of the whole.
QByteArray utf8Of(const QString& text, const ImportCancel& cancel)
{
    constexpr qsizetype slice = qsizetype(1) << 20;
    QByteArray utf8;
    // A lower bound: each UTF-16 unit needs at least one byte in UTF-8, and text beyond ASCII
    // makes the array grow.
    utf8.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        cancel.check();
        qsizetype end = std::min(at + slice, text.size());
        // With a pair at units 1048575 and 1048576, the first slice would end between them; it
        // takes one unit more instead. The test against the size keeps that extra unit inside the
        // text.
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            ++end;
        utf8 += QStringView(text).sliced(at, end - at).toUtf8();
        at = end;
    }
    return utf8;
}
} // namespace

ImportJsonValue ImportJson::decode(const QString& text, const ImportCancel& cancel)
{
    cancel.check();
    // Named rather than passed on directly, because decodeUtf8 sees only a view of these bytes.
    const QByteArray utf8 = utf8Of(text, cancel);
    return decodeUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), cancel);
}

ImportJsonValue ImportJson::decodeUtf8(std::string_view utf8, const ImportCancel& cancel)
{
    cancel.check();
    // Checked on the raw bytes before any tree is built, so that text nested too deeply is refused
    // early and with its own message and position.
    const std::size_t deep = JsonInput::tooDeepAt(utf8, maxDepth);
    if (deep != std::string_view::npos)
        failAt(utf8, deep, true);
    cancel.check();
    // The handler for parse_error must come first: it derives from the general exception type,
    // which would otherwise catch it and lose the position.
    try {
        ImportCancel::Every every(cancel);
        return ImportJsonValue::parse(CancellableBytes(utf8.data(), &every),
                                      CancellableBytes(utf8.data() + utf8.size(), &every));
    } catch (const nlohmann::json::parse_error& error) {
        // byte is 1-based: the character where reading stopped.
        failAt(utf8, error.byte > 0 ? error.byte - 1 : 0, false);
    } catch (const nlohmann::json::exception&) {
        // A number too large for a double ("1E400") is the reader's only other failure.
        ImportText::fail(QStringLiteral("无法解析为合法 JSON: 数值超出范围"),
                         QStringLiteral("Invalid JSON format: a number is out of range"));
    }
}

// The pointer leads into the given tree and is good only while that tree lives unchanged. On a
// value that is no object, find gives end, so the answer is null there too.
const ImportJsonValue* ImportJson::member(const ImportJsonValue& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const ImportJsonValue* ImportJson::objectMember(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

// A value of another kind counts as missing here rather than failing, so a caller can use the
// answer to recognise a format.
const ImportJsonValue* ImportJson::listMember(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

const ImportJsonValue& ImportJson::objectOrEmpty(const ImportJsonValue& object, const char* key)
{
    // One shared empty object, which lives until the program ends, so the returned reference stays
    // good and callers can look up further keys without a null test.
    static const ImportJsonValue empty = ImportJsonValue::object();
    const ImportJsonValue* value = objectMember(object, key);
    return value ? *value : empty;
}

// Missing and null give no value, while an empty string is a value of its own. A number or any
// other kind throws.
std::optional<QString> ImportJson::optText(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        failWrongKind(key);
    return toQString(*value);
}

// Missing, null and blank all become the empty string here; a value of another kind still throws.
QString ImportJson::trimmedText(const ImportJsonValue& object, const char* key)
{
    return optText(object, key).value_or(QString()).trimmed();
}

std::optional<double> ImportJson::optNumber(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    if (!value)
        return std::nullopt;
    // No conversion from text: 6 is accepted, "6" in quotes throws.
    if (!value->is_number())
        failWrongKind(key);
    return value->get<double>();
}

QString ImportJson::textForm(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    if (!value)
        return {};
    if (value->is_string())
        return toQString(*value).trimmed();
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers, lists and objects become compact JSON on one line, so 42 gives "42". The replace
    // handler keeps invalid UTF-8 inside a string from throwing.
    const std::string dumped = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromUtf8(dumped.data(), static_cast<qsizetype>(dumped.size())).trimmed();
}

// Only the JSON value true counts; the text "true" and the number 1 answer false.
bool ImportJson::isTrue(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The value must be a string, which the callers here test first; get_ref throws on any other kind.
QString ImportJson::toQString(const ImportJsonValue& text)
{
    return JsonInput::text(text.get_ref<const std::string&>());
}

void ImportJson::failWrongKind(const char* key)
{
    const QString name = QString::fromUtf8(key);
    // A type of its own lets callers tell this from broken JSON: the format detector abandons only
    // its JSON step on this one, while a FormatException ends the detection.
    throw WrongKindException(ImportText::pick(QStringLiteral("数据格式无效：字段 \"") + name + QStringLiteral("\" 的类型不正确"),
                                                  QStringLiteral("Invalid data: \"") + name + QStringLiteral("\" has the wrong type")));
}
