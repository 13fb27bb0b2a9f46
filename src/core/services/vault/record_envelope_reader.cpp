#include "core/services/vault/record_envelope_reader.h"

#include "core/utils/fast_json_parser.h"
#include "core/utils/json_input.h"
#include "core/utils/secret_bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The envelope's own keys, in the order the writer puts them.
enum Key : int {
    nameKey,
    issuerKey,
    secretKey,
    digitsKey,
    periodKey,
    algorithmKey,
    iconKeyKey,
    isArchivedKey,
    isFavoriteKey,
    passwordKey,
    websiteUrlKey,
    notesKey,
    folderKey,
    customFieldsKey,
    passkeysKey,
    isFavoriteCamelKey,
    customFieldsCamelKey,
    keyCount,
    unknownKey = keyCount
};

constexpr std::array<std::string_view, keyCount> keyNames = {
    "name",     "issuer",      "secret", "digits", "period",        "algorithm", "icon_key",   "is_archived", "is_favorite",
    "password", "website_url", "notes",  "folder", "custom_fields", "passkeys",  "isFavorite", "customFields"};

// The writer's order is tried first: the key after the last one read.
Key envelopeKeyOf(std::string_view key, int expected = keyCount)
{
    if (expected < keyCount && key == keyNames[static_cast<std::size_t>(expected)])
        return static_cast<Key>(expected);
    for (int i = 0; i < keyCount; ++i) {
        if (key == keyNames[static_cast<std::size_t>(i)])
            return static_cast<Key>(i);
    }
    return unknownKey;
}

using Contents = RecordEnvelopeReader::Contents;

// Where a private text goes; trimmed when given, none when null.
std::optional<QString> Contents::*textMember(Key key)
{
    switch (key) {
    case nameKey:
        return &Contents::name;
    case issuerKey:
        return &Contents::issuer;
    case secretKey:
        return &Contents::secret;
    case iconKeyKey:
        return &Contents::iconKey;
    case passwordKey:
        return &Contents::password;
    case websiteUrlKey:
        return &Contents::websiteUrl;
    case notesKey:
        return &Contents::notes;
    default:
        return &Contents::folder;
    }
}

// Steps through the text; every step that meets something it does not read fails, and the
// whole text goes to the general reader.
class EnvelopeText
{
public:
    EnvelopeText(std::string_view text, std::string& scratch)
        : _p(text.data()), _end(text.data() + text.size()), _scratch(scratch)
    {
    }

    void skipSpace()
    {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    bool take(char c)
    {
        if (_p == _end || *_p != c)
            return false;
        ++_p;
        return true;
    }

    bool atEnd() const { return _p == _end; }
    bool next(char c) const { return _p != _end && *_p == c; }
    bool startsNumber() const { return _p != _end && (*_p == '-' || (*_p >= '0' && *_p <= '9')); }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(_end - _p) < word.size() || std::string_view(_p, word.size()) != word)
            return false;
        _p += word.size();
        return true;
    }

    // A string, decoded into out (cleared first).
    bool string(std::string& out)
    {
        out.clear();
        return FastJsonParser::readString(_p, _end, out);
    }

    // A string decoded into the scratch buffer, as the general reader's QString.
    bool text(QString& out)
    {
        if (!string(_scratch))
            return false;
        out = JsonInput::text(_scratch);
        return true;
    }

    // An integer of up to nine digits, which converts to double and back to int exactly; a
    // longer one, a fraction or an exponent stops the caller's next step.
    bool smallInteger(int& out)
    {
        const bool negative = take('-');
        int value = 0;
        int count = 0;
        while (_p != _end && *_p >= '0' && *_p <= '9' && count < 9) {
            value = value * 10 + (*_p - '0');
            ++_p;
            ++count;
            if (value == 0)
                break; // "0" stands alone; "01" stops at the '1'
        }
        if (count == 0)
            return false;
        out = negative ? -value : value;
        return true;
    }

    // Any value, read by FastJsonParser from its extent in the text.
    bool json(Json& out)
    {
        const char* first = _p;
        if (!skipValue())
            return false;
        std::optional<Json> value = FastJsonParser::tryParse(std::string_view(first, static_cast<std::size_t>(_p - first)));
        if (!value)
            return false;
        out = std::move(*value);
        return true;
    }

private:
    const char* _p;
    const char* _end;
    std::string& _scratch;

    // Past a string whose opening quote is at _p, escapes skipped without checking.
    bool skipString()
    {
        ++_p;
        while (_p != _end) {
            const char c = *_p++;
            if (c == '"')
                return true;
            if (c == '\\') {
                if (_p == _end)
                    return false;
                ++_p;
            }
        }
        return false;
    }

    // Past the value at _p: a string, a balanced list or object, or a run of other bytes up to
    // a separator. Only its extent is found; tryParse then checks it whole.
    bool skipValue()
    {
        if (_p == _end)
            return false;
        if (*_p == '"')
            return skipString();
        if (*_p == '[' || *_p == '{') {
            int depth = 0;
            while (_p != _end) {
                const char c = *_p;
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++_p;
                if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    if (--depth == 0)
                        return true;
                }
            }
            return false;
        }
        const char* first = _p;
        while (_p != _end && *_p != ',' && *_p != '}' && *_p != ']' && *_p != ' ' && *_p != '\n' && *_p != '\r' && *_p != '\t')
            ++_p;
        return _p != first;
    }
};

// Wipes the decoded texts, which hold the record's secrets, whatever way the read ends.
struct ScratchWipe
{
    std::string& text;
    ~ScratchWipe()
    {
        text.resize(text.capacity());
        SecretBytes::wipe(text);
    }
};

} // namespace

void RecordEnvelopeReader::Contents::applyTo(TotpRecordFields& fields) &&
{
    fields.name = name ? std::move(*name) : QString();
    const auto keepUnlessGiven = [](std::optional<QString>& field, std::optional<QString>& given) {
        if (given)
            field = std::move(given);
    };
    keepUnlessGiven(fields.issuer, issuer);
    keepUnlessGiven(fields.secret, secret);
    keepUnlessGiven(fields.iconKey, iconKey);
    keepUnlessGiven(fields.password, password);
    keepUnlessGiven(fields.websiteUrl, websiteUrl);
    keepUnlessGiven(fields.notes, notes);
    keepUnlessGiven(fields.folder, folder);
    if (digits)
        fields.digits = *digits;
    if (period)
        fields.period = *period;
    fields.algorithm = algorithm;
    fields.isArchived = isArchived;
    fields.isFavorite = isFavorite;
    fields.customFields = std::move(customFields);
    fields.passkeys = std::move(passkeys);
    fields.unknownEnvelopeFields = std::move(unknownFields);
}

bool RecordEnvelopeReader::isKnownKey(std::string_view key)
{
    return envelopeKeyOf(key) != unknownKey;
}

QList<VaultCustomField> RecordEnvelopeReader::customFieldsOf(const Json* value)
{
    QList<VaultCustomField> list;
    if (value && value->is_array()) {
        for (const Json& element : *value) {
            if (element.is_object())
                list.append(VaultCustomField::fromJson(element));
        }
    }
    return list;
}

bool RecordEnvelopeReader::read(std::string_view json, TotpRecordFields& fields)
{
    std::string scratch;
    scratch.reserve(json.size());
    const ScratchWipe wipe{scratch};
    std::string key;
    EnvelopeText in(json, scratch);

    std::uint32_t seen = 0;
    int expected = nameKey;
    Contents contents;
    bool favorite = false, favoriteCamel = false;
    Json customFields, customFieldsCamel, passkeys;

    in.skipSpace();
    if (!in.take('{'))
        return false;
    in.skipSpace();
    if (!in.take('}')) {
        for (;;) {
            if (!in.string(key))
                return false;
            in.skipSpace();
            if (!in.take(':'))
                return false;
            in.skipSpace();
            const Key which = envelopeKeyOf(key, expected);
            expected = which == unknownKey ? expected : which + 1;
            // A repeated key: the general reader keeps the first place and the last value.
            if (which == unknownKey) {
                if (contents.unknownFields.contains(key))
                    return false;
            } else {
                const std::uint32_t bit = 1U << which;
                if (seen & bit)
                    return false;
                seen |= bit;
            }

            switch (which) {
            case digitsKey:
            case periodKey: {
                // Any other kind keeps the record's value.
                int number = 0;
                if (in.startsNumber()) {
                    if (!in.smallInteger(number))
                        return false;
                    (which == digitsKey ? contents.digits : contents.period) = number;
                } else {
                    Json ignored;
                    if (!in.json(ignored))
                        return false;
                }
                break;
            }
            case algorithmKey:
                if (in.next('"')) {
                    QString text;
                    if (!in.text(text))
                        return false;
                    contents.algorithm = parseTotpAlgorithm(text);
                } else {
                    Json ignored;
                    if (!in.json(ignored))
                        return false;
                }
                break;
            case isArchivedKey:
            case isFavoriteKey:
            case isFavoriteCamelKey: {
                // Only JSON true counts; any other value is false.
                bool value = false;
                if (in.literal("true")) {
                    value = true;
                } else if (!in.literal("false") && !in.literal("null")) {
                    Json ignored;
                    if (!in.json(ignored))
                        return false;
                }
                (which == isArchivedKey ? contents.isArchived : which == isFavoriteKey ? favorite : favoriteCamel) = value;
                break;
            }
            case customFieldsKey:
                if (!in.json(customFields))
                    return false;
                break;
            case customFieldsCamelKey:
                if (!in.json(customFieldsCamel))
                    return false;
                break;
            case passkeysKey:
                if (!in.json(passkeys))
                    return false;
                break;
            case unknownKey: {
                Json value;
                if (!in.json(value))
                    return false;
                contents.unknownFields.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
                break;
            }
            default: {
                // A private text: text or null; any other kind fails the general reader.
                std::optional<QString>& slot = contents.*textMember(which);
                if (!in.literal("null")) {
                    QString text;
                    if (!in.next('"') || !in.text(text))
                        return false;
                    slot = std::move(text).trimmed();
                }
                break;
            }
            }

            in.skipSpace();
            if (in.take('}'))
                break;
            if (!in.take(','))
                return false;
            in.skipSpace();
        }
    }
    in.skipSpace();
    if (!in.atEnd())
        return false;

    // Lists read the general reader's way: "custom_fields" wins over "customFields" even when
    // it is not a list; "passkeys" may be a list or its JSON text.
    const auto has = [seen](Key k) { return (seen & (1U << k)) != 0; };
    contents.isFavorite = has(isFavoriteKey) ? favorite : favoriteCamel;
    contents.customFields = customFieldsOf(has(customFieldsKey) ? &customFields
                                           : has(customFieldsCamelKey) ? &customFieldsCamel
                                                                       : nullptr);
    contents.passkeys = PasskeyCredential::parseList(has(passkeysKey) ? &passkeys : nullptr);
    std::move(contents).applyTo(fields);
    return true;
}
