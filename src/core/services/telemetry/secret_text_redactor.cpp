/*
 * Four scans rewrite the text one after another: parameters and labels, bearer tokens, JSON
 * members, e-mail addresses. Each walks its input with an index, keeps in copied the end of the
 * input already dealt with, and on a find appends the untouched stretch and the mark before moving
 * both past the value. The small helpers answer where a name, a separator or a value begins and
 * ends. Each scan reads the output of the one before, so a mark set early must not look like a
 * secret to a later scan.
 */
#include "core/services/telemetry/secret_text_redactor.h"

#include <cstring>

namespace {

// Neither bracket is a bearer-token or e-mail character, so the later scans stop at a mark that is
// already there.
const QLatin1StringView redactedMark("[REDACTED]");

// Folds A to Z only, by their fixed distance of 32 (K, 75, becomes k, 107). Other characters come
// back unchanged, so a match does not depend on locale or Unicode folding.
char16_t lowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}

// Whether the text holds the lower-case ASCII word at that position, ignoring case.
bool startsWithAt(QStringView text, qsizetype at, const char* word)
{
    // Only the text is folded, so a word given with a capital letter would never match. A position
    // at or past the end answers false, which lets callers pass at + 1 unchecked.
    for (qsizetype i = 0; word[i]; ++i) {
        if (at + i >= text.size() || lowerAscii(text[at + i]) != char16_t(word[i]))
            return false;
    }
    return true;
}

// end is exclusive. The length test keeps the start from going negative: with end 3 and the word
// "token" the answer is false before a character is read.
bool endsWithAt(QStringView text, qsizetype end, const char* word)
{
    const auto length = qsizetype(std::strlen(word));
    return end >= length && startsWithAt(text, end - length, word);
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The alphabet has no 0, 1, 8 or 9, so a numeric code such as "180924" is not taken for the first
// group of a grouped secret.
bool isBase32(QChar c)
{
    const char16_t u = lowerAscii(c);
    return (u >= u'a' && u <= u'z') || (u >= u'2' && u <= u'7');
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Names whose value a parameter or label never shows, matched at the end of the name (so
// "api_key", "totpSecret" and "?code" count, as "secret%3D" does inside an encoded link).
const char* const parameterWords[] = {"secret", "password", "passwd", "passphrase", "pwd",  "token",
                                      "auth",   "authorization", "key", "code",     "otp", "pin",
                                      "cookie", "credential",    "credentials", "session"};
// Labels whose value runs to the end of the line: a password may hold spaces.
const char* const wholeLineWords[] = {"password", "passwd", "passphrase", "pwd", "secret"};
// Authorization schemes: the scheme stays, its credentials go.
const char* const authSchemes[] = {"basic", "bearer", "digest", "token", "negotiate", "ntlm"};

// A separator of a name and its value: "=", ":" or an encoded "=" (once or twice encoded).
struct Separator
{
    // Zero means no separator stands here; otherwise the number of characters to step over: 1, 3
    // or 5.
    qsizetype length = 0;
    int encoding = 0; // 0 plain, 1 "%3D", 2 "%253D"
    bool colon = false;
};

// The position must lie inside the text, because its character is read before any check. A "%"
// that begins neither encoded form gives length 0.
Separator separatorAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c == u'=')
        return {1, 0, false};
    if (c == u':')
        return {1, 0, true};
    if (c == u'%') {
        if (startsWithAt(text, at + 1, "3d"))
            return {3, 1, false};
        if (startsWithAt(text, at + 1, "253d"))
            return {5, 2, false};
    }
    return {};
}

// Where a value that began at start ends: at white space, "&" or its encoded form.
qsizetype tokenEnd(QStringView text, qsizetype start, int encoding)
{
    qsizetype end = start;
    while (end < text.size()) {
        const QChar c = text[end];
        if (c.isSpace() || c == u'&')
            break;
        // An "&" counts in the encoding its separator had: after "secret%3D" the value in
        // "JBSW%26issuer" ends before "%26", while after a plain "=" the same "%26" belongs to the
        // value.
        if (c == u'%' && ((encoding == 1 && startsWithAt(text, end + 1, "26"))
                          || (encoding == 2 && startsWithAt(text, end + 1, "2526"))))
            break;
        ++end;
    }
    return end;
}

// A Base32 value written in groups ("JBSW Y3DP EHPK 3PXP") ends after its last group.
qsizetype groupedSecretEnd(QStringView text, qsizetype start, qsizetype end)
{
    // A first group of more than 8 characters is taken as a complete value, so the words after it
    // stay in the text.
    if (end - start > 8)
        return end;
    for (qsizetype i = start; i < end; ++i) {
        if (!isBase32(text[i]))
            return end;
    }
    // For "JBSW Y3DP" end starts at 4, group runs from 5 to 9 and end becomes 9. Reading stops
    // after 8 characters; a ninth then makes closed false and the group is refused.
    while (end + 1 < text.size() && (text[end] == u' ' || text[end] == u'-')) {
        qsizetype group = end + 1;
        while (group < text.size() && isBase32(text[group]) && group - end <= 8)
            ++group;
        const qsizetype length = group - end - 1;
        // A group followed by "=", "%" or ":" is the name of the next parameter. In "key=ABCD
        // name=x" the word "name" consists of Base32 letters, but the "=" behind it keeps it out
        // of the value.
        const bool closed = group >= text.size()
            || !(isAsciiAlnum(text[group]) || text[group] == u'=' || text[group] == u'%' || text[group] == u':');
        if (length < 1 || length > 8 || !closed)
            break;
        end = group;
    }
    return end;
}

bool isJsonNameChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'_' || c == u'-' || c == u'.' || c == u'$';
}

// The end of a JSON string whose content starts at start; escaped is true for a string inside
// an escaped JSON text (quotes written as \"). The whole rest when it never ends.
qsizetype jsonStringEnd(QStringView text, qsizetype start, bool escaped)
{
    qsizetype i = start;
    bool innerEscape = false;
    while (i < text.size()) {
        QChar decoded = text[i];
        qsizetype step = 1;
        if (escaped && decoded == u'\\' && i + 1 < text.size()) {
            decoded = text[i + 1];
            step = 2;
            if (decoded == u'"' && !innerEscape)
                return i + 2;
        } else if (!escaped) {
            if (decoded == u'\\') {
                // Steps over the backslash together with the character it escapes, so a quote
                // inside the string does not end it.
                i += 2;
                continue;
            }
            if (decoded == u'"')
                return i + 1;
        }
        innerEscape = escaped && decoded == u'\\' && step == 2 ? !innerEscape : false;
        i += step;
    }
    return text.size();
}

bool isEmailLocalChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

} // namespace

// Short words belong in the exact list, since as a part they would hit harmless names: "mapping"
// contains "pin". Both lists ignore case.
bool SecretTextRedactor::nameMatches(QStringView name, std::initializer_list<const char*> contains,
                                     std::initializer_list<const char*> exact)
{
    for (const char* word : contains) {
        if (name.contains(QLatin1StringView(word), Qt::CaseInsensitive))
            return true;
    }
    for (const char* word : exact) {
        if (name.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A quoted name has a quote before its colon, so the parameter scan passes "password": by and
// leaves it to the JSON scan. "Authorization: Bearer abc" is marked by the first scan already, and
// the bearer scan then finds no token character at the bracket.
QString SecretTextRedactor::redact(QStringView text)
{
    if (text.isEmpty())
        return text.toString();
    // Each scan runs only when the text holds what it looks for.
    QString out = redactParameters(text);
    if (out.contains(QLatin1StringView("bearer"), Qt::CaseInsensitive))
        out = redactBearerTokens(out);
    if (out.contains(u'"'))
        out = redactJsonMembers(out);
    if (out.contains(u'@') || out.contains(QLatin1StringView("%40")))
        out = redactEmailAddresses(out);
    return out;
}

QString SecretTextRedactor::redactParameters(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    bool inMigrationLink = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // White space ends the link, so a later "data=" in the same text is an ordinary name
        // again.
        if (c.isSpace())
            inMigrationLink = false;
        else if ((c == u'o' || c == u'O') && startsWithAt(text, i, "otpauth-migration"))
            inMigrationLink = true; // its data parameter carries every secret of an export
        const Separator separator = separatorAt(text, i);
        if (separator.length == 0) {
            ++i;
            continue;
        }
        qsizetype nameEnd = i;
        if (separator.encoding == 0) {
            // Allows labels such as "code : 123". Stopping at copied keeps the walk out of a value
            // already replaced.
            while (nameEnd > copied && (text[nameEnd - 1] == u' ' || text[nameEnd - 1] == u'\t'))
                --nameEnd;
        }
        // Every name looked for ends with a letter.
        bool secret = false;
        if (nameEnd > 0 && isAsciiAlnum(text[nameEnd - 1]) && !text[nameEnd - 1].isDigit()) {
            secret = inMigrationLink && endsWithAt(text, nameEnd, "data");
            for (const char* word : parameterWords)
                secret = secret || endsWithAt(text, nameEnd, word);
        }
        qsizetype valueStart = i + separator.length;
        if (separator.encoding == 0) {
            // Line ends are not skipped: a "password:" with nothing behind it must not take the
            // next line for its value.
            while (valueStart < text.size() && (text[valueStart] == u' ' || text[valueStart] == u'\t'))
                ++valueStart;
        }
        // "otpauth://" names a scheme, not a secret; its parameters are looked at one by one.
        if (!secret || valueStart >= text.size() || (separator.colon && startsWithAt(text, valueStart, "//"))) {
            i += separator.length;
            continue;
        }
        // What stays before the mark: the name, the separator and an authorization scheme.
        qsizetype kept = valueStart;
        for (const char* scheme : authSchemes) {
            const auto length = qsizetype(std::strlen(scheme));
            if (startsWithAt(text, valueStart, scheme) && valueStart + length < text.size()
                && text[valueStart + length].isSpace() && !isLineEnd(text[valueStart + length])) {
                // For "Authorization: Basic abc" kept stops right after "Basic" and valueStart
                // moves on to "abc", which gives "Authorization: Basic [REDACTED]". Without this
                // step the value would end at the space after "Basic" and the credentials could
                // stay.
                valueStart += length;
                kept = valueStart;
                while (valueStart < text.size() && text[valueStart].isSpace() && !isLineEnd(text[valueStart]))
                    ++valueStart;
                break;
            }
        }
        // Only a colon makes a label: "password: two words" goes up to the line end, while
        // "password=two&user=x" ends at the "&".
        bool wholeLine = false;
        for (const char* word : wholeLineWords)
            wholeLine = wholeLine || (separator.colon && endsWithAt(text, nameEnd, word));
        qsizetype end = valueStart;
        if (wholeLine) {
            while (end < text.size() && !isLineEnd(text[end]))
                ++end;
        } else {
            end = groupedSecretEnd(text, valueStart, tokenEnd(text, valueStart, separator.encoding));
        }
        // An empty value, as in "token=&a=1", gets no mark; the scan goes on behind the separator.
        if (end == valueStart) {
            i += separator.length;
            continue;
        }
        out.append(text.mid(copied, kept - copied));
        // The blanks after a scheme were skipped but not kept, so one space is put back.
        if (kept != valueStart)
            out.append(u' ');
        out.append(redactedMark);
        copied = end;
        i = end;
    }
    out.append(text.mid(copied));
    return out;
}

QString SecretTextRedactor::redactBearerTokens(QStringView text)
{
    const auto isTokenChar = [](QChar c) {
        return isAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.' || c == u'+' || c == u'/' || c == u'='
            || c == u'~' || c == u'%';
    };
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if ((text[i] != u'b' && text[i] != u'B') || !startsWithAt(text, i, "bearer")) {
            ++i;
            continue;
        }
        // White space, or its encoded forms in an address or a form body.
        qsizetype j = i + 6;
        // The gap must be consumed before the token is read, because "+" and "%" are token
        // characters too. In "bearer%20abc" j moves from 6 to 9, and the token is the three
        // characters from there.
        while (j < text.size()) {
            if (text[j].isSpace() || text[j] == u'+')
                ++j;
            else if (startsWithAt(text, j, "%20"))
                j += 3;
            else if (startsWithAt(text, j, "%2520"))
                j += 5;
            else
                break;
        }
        qsizetype end = j;
        while (end < text.size() && isTokenChar(text[end]))
            ++end;
        // Both a gap and a token are needed, so "bearertoken" and a "bearer" that ends the text
        // stay as they are.
        if (j == i + 6 || end == j) {
            i += 6;
            continue;
        }
        out.append(text.mid(copied, i - copied));
        // The word and its gap are written anew, so "bearer%20abc" comes out as "Bearer
        // [REDACTED]".
        out.append(QLatin1StringView("Bearer "));
        out.append(redactedMark);
        copied = end;
        i = end;
    }
    out.append(text.mid(copied));
    return out;
}

QString SecretTextRedactor::redactJsonMembers(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'"') {
            ++i;
            continue;
        }
        // A backslash before the quote marks JSON nested in a string. The bound on copied also
        // makes sure that the backslash dropped below has not been emitted or replaced yet.
        const bool escaped = i > copied && text[i - 1] == u'\\';
        qsizetype nameEnd = i + 1;
        while (nameEnd < text.size() && isJsonNameChar(text[nameEnd]))
            ++nameEnd;
        const QStringView name = text.mid(i + 1, nameEnd - i - 1);
        qsizetype after = nameEnd;
        // The closing quote has to be written in the same way as the opening one.
        if (escaped && nameEnd + 1 < text.size() && text[nameEnd] == u'\\' && text[nameEnd + 1] == u'"')
            after = nameEnd + 2;
        else if (!escaped && nameEnd < text.size() && text[nameEnd] == u'"')
            after = nameEnd + 1;
        // Reached for a quote that opens no plain name, such as the closing quote of a value with
        // spaces; the scan finds its footing again at the next quote.
        if (name.isEmpty() || after == nameEnd) {
            i = std::max(i + 1, nameEnd);
            continue;
        }
        const bool secret = nameMatches(name,
                                        {"secret", "password", "passwd", "passphrase", "token", "auth", "notes", "payload",
                                         "ciphertext", "private", "passkey", "handle", "otp", "cookie", "credential", "key"},
                                        {"value", "code", "pin", "pwd"});
        // Decides about numbers only, and only together with secret: "code":123456 is replaced,
        // "statusCode":404 is not secret, and "tokenCount":5 is secret by name but no code, so
        // both stay.
        const bool code = nameMatches(name, {"otp", "code"}, {"pin"});
        qsizetype v = after;
        while (v < text.size() && text[v].isSpace())
            ++v;
        // A string that is itself a value has no colon behind it and is left alone here.
        if (!secret || v >= text.size() || text[v] != u':') {
            i = after;
            continue;
        }
        ++v;
        while (v < text.size() && text[v].isSpace())
            ++v;
        qsizetype end = v;
        if (escaped && v + 1 < text.size() && text[v] == u'\\' && text[v + 1] == u'"') {
            end = jsonStringEnd(text, v + 2, true);
        } else if (!escaped && v < text.size() && text[v] == u'"') {
            end = jsonStringEnd(text, v + 1, false);
        } else if (code && v < text.size() && (text[v].isDigit() || text[v] == u'-')) {
            // A code sent as a number is as secret as one sent as text.
            while (end < text.size() && (text[end].isDigit() || text[end] == u'-' || text[end] == u'.'))
                ++end;
        }
        // Other values, such as null, an object or an array, are not replaced. The scan resumes
        // right after the name, so members inside an object are still looked at one by one.
        if (end == v) {
            i = after;
            continue;
        }
        // The member is rebuilt with the quotes of its own nesting level, and a number becomes a
        // string, so well-formed JSON stays readable as JSON.
        const QLatin1StringView quote = escaped ? QLatin1StringView("\\\"") : QLatin1StringView("\"");
        out.append(text.mid(copied, i - (escaped ? 1 : 0) - copied));
        out.append(quote).append(name).append(quote).append(u':').append(quote).append(redactedMark).append(quote);
        copied = end;
        i = end;
    }
    out.append(text.mid(copied));
    return out;
}

QString SecretTextRedactor::redactEmailAddresses(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype at = 0;
        if (text[i] == u'@')
            at = 1;
        else if (text[i] == u'%' && startsWithAt(text, i + 1, "40"))
            at = 3;
        if (at == 0) {
            ++i;
            continue;
        }
        // Walks back over the local part, but not into text that an earlier find has replaced.
        qsizetype start = i;
        while (start > copied && isEmailLocalChar(text[start - 1]))
            --start;
        const qsizetype domainStart = i + at;
        qsizetype end = domainStart;
        while (end < text.size() && (isAsciiAlnum(text[end]) || text[end] == u'-' || text[end] == u'.'))
            ++end;
        // A dot that ends the sentence is not part of the domain and stays in the text.
        while (end > domainStart && text[end - 1] == u'.')
            --end;
        qsizetype lastDot = -1;
        for (qsizetype dot = end - 1; dot > domainStart && lastDot < 0; --dot) {
            if (text[dot] == u'.')
                lastDot = dot;
        }
        const bool address = start < i && lastDot > domainStart && end - lastDot > 2;
        if (!address) {
            i += at;
            continue;
        }
        out.append(text.mid(copied, start - copied));
        out.append(redactedMark);
        copied = end;
        i = end;
    }
    out.append(text.mid(copied));
    return out;
}
