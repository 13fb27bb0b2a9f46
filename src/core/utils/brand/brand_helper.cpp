/*
 * Turns the texts of a record (issuer, account name, website, folder) into an avatar: a catalogue
 * row or, failing that, a coloured monogram. resolve() shortens its inputs, asks its cache and
 * otherwise runs a fixed sequence: chosen icon key, non-generic rows, domain patterns, all rows,
 * monogram. Each text lookup goes through matchDef(), which has a cache of its own and scores the
 * text against an index built once from the catalogue. The index and the match cache hold pointers
 * into the static list behind definitions(), so that list must not change once it is built.
 */
#include "core/utils/brand/brand_helper.h"

#include "core/utils/bounded_fifo_cache.h"
#include "core/utils/brand/brand_catalog.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Worth five characters of keyword length, at 10 points each. A non-generic token of 4 characters
// scores 600 + 40 + 50 = 690 and beats a generic one of 8 characters with 680.
constexpr int nonGenericWeight = 50;
constexpr char32_t shieldGlyph = 0xF132;

// Both ends are included. Kana, Hangul and surrogate halves lie outside the range, so the
// tokenizer treats them as separators.
bool isCjk(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

// Accented letters do not count, so "café" yields the token "caf".
bool isAsciiWord(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool containsCjk(const QString& text)
{
    for (const QChar c : text) {
        if (isCjk(c))
            return true;
    }
    return false;
}

struct RowKeyword
{
    QString text;
    int row;
};

// The best row seen so far; row -1 means that nothing has matched. On equal scores the lower row
// number wins, so the order in which candidates are offered does not affect the result: 690 for
// row 12 and 690 for row 3 end at row 3 either way.
struct Candidate
{
    int score = 0;
    int row = -1;

    void offer(int newScore, int newRow)
    {
        if (newScore > score || (newScore == score && newScore > 0 && newRow < row)) {
            score = newScore;
            row = newRow;
        }
    }
};

// Built once from the catalogue. Besides the exact maps it keeps inverted forms of each
// row's tokens and keywords, so that scoring a text costs a few hash lookups instead of a
// pass over every row. The result is the same: the highest score, the earliest row on a tie.
struct BrandIndex
{
    QHash<QString, const BrandDef*> byKey;
    // Two maps are needed because a text claimed first by a generic row may also belong to a later
    // non-generic one. With a single map, a lookup without generic rows would miss that later row.
    std::unordered_map<QString, const BrandDef*, FastStringHash> exactAll;
    std::unordered_map<QString, const BrandDef*, FastStringHash> exactNonGeneric;
    // rows, weights and generic run in parallel: the same row number, a position in the catalogue,
    // indexes all three.
    std::vector<const BrandDef*> rows;
    std::vector<int> weights;
    std::vector<bool> generic;
    // The transparent comparison lets a QStringView be looked up without building a QString for
    // each token. Each list of rows is in ascending order.
    std::unordered_map<QString, QList<int>, FastStringHash, std::equal_to<>> tokenRows;
    std::vector<RowKeyword> dottedKeywords;
    // Substring keywords by their first character (ASCII in a table, ideographs hashed).
    std::array<std::vector<RowKeyword>, 128> asciiSubstringKeywords;
    QHash<QChar, std::vector<RowKeyword>> cjkSubstringKeywords;

    // Null for a character that is neither ASCII nor an ideograph, and for an ideograph without a
    // bucket. An ASCII character gives its table entry, which may be empty, so callers check for
    // both.
    const std::vector<RowKeyword>* substringKeywordsStartingWith(QChar c) const
    {
        if (c.unicode() < 128)
            return &asciiSubstringKeywords[c.unicode()];
        if (!isCjk(c))
            return nullptr;
        const auto it = cjkSubstringKeywords.constFind(c);
        return it == cjkSubstringKeywords.cend() ? nullptr : &it.value();
    }

    // Keeps the address of each definition instead of a copy, so the list passed in must outlive
    // the index and must not be modified or reallocated.
    explicit BrandIndex(const QList<BrandDef>& definitions)
    {
        for (const BrandDef& def : definitions) {
            // Taken before the push_back, so it equals the position the row is about to get.
            const int row = static_cast<int>(rows.size());
            const bool isGeneric = def.isGeneric();
            rows.push_back(&def);
            weights.push_back(isGeneric ? 0 : nonGenericWeight);
            generic.push_back(isGeneric);

            QStringList exactTexts = {def.key.toLower(), def.name.toLower()};
            if (def.nameEn)
                exactTexts << def.nameEn->toLower();
            for (const QString& keyword : def.keywords)
                exactTexts << keyword.toLower();
            for (const QString& text : exactTexts) {
                // The first row that claims a text keeps it.
                exactAll.try_emplace(text, &def);
                if (!isGeneric)
                    exactNonGeneric.try_emplace(text, &def);
            }

            // A set, because a row's key, name and keywords often coincide once lower-cased.
            QSet<QString> tokens = {def.key.toLower(), def.name.toLower()};
            if (def.nameEn)
                tokens.insert(def.nameEn->toLower());
            for (const QString& keyword : def.keywords) {
                const QString k = keyword.toLower();
                const bool cjk = containsCjk(k);
                // A keyword of one character that is not an ideograph is left out of the tokens,
                // or a stray letter in a longer text would name the brand. It still matches when
                // it is the whole text, through the exact maps.
                if (k.size() != 1 || cjk)
                    tokens.insert(k);
                if (k.contains(QLatin1Char('.')))
                    dottedKeywords.push_back({k, row});
                // Substring matches ignore word borders, so short Latin keywords are kept out:
                // "line", with 4 characters, would be found inside "online". Ideograph keywords
                // qualify from 2 characters on, for generic rows too. The size tests come first
                // and keep at(0) away from an empty keyword.
                if ((cjk && k.size() >= 2) || (!cjk && k.size() >= 5 && !isGeneric))
                    (k.at(0).unicode() < 128 ? asciiSubstringKeywords[k.at(0).unicode()] : cjkSubstringKeywords[k.at(0)])
                        .push_back({k, row});
            }
            for (const QString& token : tokens) {
                // Rows are visited in ascending order, so a look at the last entry is enough to
                // keep a row from being listed twice.
                QList<int>& claimants = tokenRows[token];
                if (claimants.isEmpty() || claimants.last() != row)
                    claimants.append(row);
            }
        }
        // The first row with a key keeps it.
        byKey.clear();
        // QHash::insert replaces an existing value, hence the walk from the back: if rows 0 and 5
        // share a key, row 5 is stored first and row 0 then overwrites it.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            byKey.insert((*it)->key.toLower(), *it);
    }

    bool allowed(int row, bool includeGeneric) const { return includeGeneric || !generic[row]; }
};

// Calling definitions() here builds the catalogue before the index takes pointers into it. Being
// constructed first, the catalogue is also destroyed after the index.
const BrandIndex& brandIndex()
{
    static const BrandIndex index(BrandHelper::definitions());
    return index;
}

// Words that occur in web addresses of many sites and so identify none: "app.example.com" leaves
// just "example". The list is lower-case, as the token must be. A brand whose whole text is one of
// these words can still be found, because the exact lookup runs before the tokens.
bool isStopWord(QStringView token)
{
    static const std::unordered_set<QString, FastStringHash, std::equal_to<>> words = {
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("androidapp"), QStringLiteral("www"),
        QStringLiteral("com"), QStringLiteral("cn"), QStringLiteral("net"), QStringLiteral("org"),
        QStringLiteral("io"), QStringLiteral("co"), QStringLiteral("me"), QStringLiteral("cc"),
        QStringLiteral("xyz"), QStringLiteral("top"), QStringLiteral("vip"), QStringLiteral("app"),
        QStringLiteral("dev"), QStringLiteral("site"), QStringLiteral("online"), QStringLiteral("tech"),
    };
    return words.find(token) != words.end();
}

// The tokens of a lower-cased text as views into it: each part between runs of characters
// other than ASCII letters, digits and ideographs, and, for a part that mixes both kinds,
// each run of one kind; stop words dropped, each token once.
std::vector<QStringView> tokenViews(QStringView text)
{
    // The views point into the caller's string and are valid no longer than that; tokenize()
    // copies them before it returns.
    std::vector<QStringView> tokens;
    const auto add = [&tokens](QStringView token) {
        if (isStopWord(token))
            return;
        for (const QStringView known : tokens) {
            if (known == token)
                return;
        }
        tokens.push_back(token);
    };
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && !isAsciiWord(text[i]) && !isCjk(text[i]))
            ++i;
        const qsizetype start = i;
        // Counts the stretches of one kind of character within the part; two or more mean that it
        // mixes ASCII and ideographs.
        int runs = 0;
        bool previousCjk = false;
        while (i < size && (isAsciiWord(text[i]) || isCjk(text[i]))) {
            const bool cjk = isCjk(text[i]);
            if (i == start || cjk != previousCjk)
                ++runs;
            previousCjk = cjk;
            ++i;
        }
        // Separators at the end of the text, as in "abc--", lead here with nothing collected, so
        // no empty token is added.
        if (i == start)
            break;
        const QStringView part = text.mid(start, i - start);
        // The whole part goes in before its runs, so a brand whose name mixes both scripts can
        // match as one token and, being longer, scores higher than a piece of it.
        add(part);
        if (runs >= 2) {
            qsizetype runStart = 0;
            for (qsizetype j = 1; j <= part.size(); ++j) {
                // Testing for the end first closes the last run and keeps part[j] within bounds.
                // For "qq邮箱" the kind changes at j = 2, which adds "qq", and the end at j = 4 adds
                // "邮箱".
                if (j == part.size() || isCjk(part[j]) != isCjk(part[j - 1])) {
                    add(part.mid(runStart, j - runStart));
                    runStart = j;
                }
            }
        }
    }
    return tokens;
}

// Both values are 0xAARRGGBB, the layout QColor::fromRgba() reads.
struct ColorPair
{
    quint32 color;
    quint32 bgColor;
};

// monogram() picks an entry by remainder, so adding, removing or reordering pairs changes the
// colours of existing monograms.
constexpr std::array<ColorPair, 10> fallbackPalette = {{
    {0xFF3B82F6, 0xFFEFF6FF},
    {0xFF8B5CF6, 0xFFF5F3FF},
    {0xFF10B981, 0xFFECFDF5},
    {0xFFF59E0B, 0xFFFFFBEB},
    {0xFFEC4899, 0xFFFDF2F8},
    {0xFF06B6D4, 0xFFECFEFF},
    {0xFF6366F1, 0xFFEEF2FF},
    {0xFFF97316, 0xFFFFF7ED},
    {0xFF14B8A6, 0xFFF0FDFA},
    {0xFFEF4444, 0xFFFEF2F2},
}};

using MatchKey = std::pair<QString, bool>;

// The flag is part of the key because the same text can have a different answer with generic rows.
// Null results are stored too, so a text without a match is not scored again while its entry
// lasts.
BoundedFifoCache<MatchKey, const BrandDef*>& matchDefCache()
{
    static BoundedFifoCache<MatchKey, const BrandDef*> cache(BrandHelper::cacheCapacity);
    return cache;
}

BoundedFifoCache<QString, BrandInfo>& resolveCache()
{
    static BoundedFifoCache<QString, BrandInfo> cache(BrandHelper::cacheCapacity);
    return cache;
}

// A brand is named in the first characters of a field: a longer text (a pasted note, a name
// of megabytes in an imported file) is read that far only, so one record never costs seconds.
constexpr qsizetype brandTextLimit = 256;

QString bounded(const QString& text)
{
    return text.size() > brandTextLimit ? text.left(brandTextLimit) : text;
}

// An absent text stays absent, which lets resolveKey() tell it from an empty one.
std::optional<QString> bounded(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(bounded(*text)) : std::nullopt;
}

// The five arguments exactly as passed, none kept apart from the empty text.
QString resolveKey(const std::optional<QString>& issuer, const QString& name, const std::optional<QString>& iconKey,
                   const std::optional<QString>& websiteUrl, const std::optional<QString>& folder)
{
    QString key;
    // The length in front keeps neighbouring fields apart: "ab" and "c" give "2:ab1:c", while "a"
    // and "bc" give "1:a2:bc". An absent field is "-" and an empty one "0:".
    const auto add = [&key](const std::optional<QString>& part) {
        if (!part) {
            key += QLatin1Char('-');
            return;
        }
        key += QString::number(part->size());
        key += QLatin1Char(':');
        key += *part;
    };
    // The key carries no field names, so this fixed order is what tells an issuer from a name with
    // the same text.
    add(issuer);
    add(name);
    add(iconKey);
    add(websiteUrl);
    add(folder);
    return key;
}

// "^\+?\d{7,}$" with ASCII digits; a loop, because resolution runs for every record shown.
bool isPhone(const QString& text)
{
    qsizetype i = text.startsWith(QLatin1Char('+')) ? 1 : 0;
    // The plus sign is not counted: "+123456" is 7 characters long but leaves 6 digits and fails.
    if (text.size() - i < 7)
        return false;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Any "@" counts as an email, without a check of the address. A number written with spaces or
// dashes is not taken for a phone.
bool isEmailOrPhone(const QString& text)
{
    return text.contains(QLatin1Char('@')) || isPhone(text);
}

// The Chinese words may stand anywhere in the label, but the Latin ones must be the whole of it,
// or every name that merely contains "mail" would count.
bool isGenericEmailLabel(const QString& text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("邮箱")) || lower.contains(QStringLiteral("邮件")) || lower == QLatin1String("email")
        || lower == QLatin1String("mail") || lower == QLatin1String("webmail");
}

// Gives an empty string when the text starts with "@"; firstMatch in _resolveUncached() skips
// empty texts.
QString stripEmailDomain(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.left(at).trimmed();
}

// Counts what a reader sees as one character, so an emoji or a letter with combining marks is not
// cut in half. Returns fewer than asked when the text is shorter.
QStringList firstGraphemes(const QString& text, int count)
{
    QStringList graphemes;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (graphemes.size() < count) {
        const qsizetype end = finder.toNextBoundary();
        // toNextBoundary() returns -1 past the end, which ends the loop for short and empty texts.
        if (end < 0 || end <= start)
            break;
        graphemes << text.mid(start, end - start);
        start = end;
    }
    return graphemes;
}

bool isInitialsSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

} // namespace

// The order of the two parts matters: row numbers follow it, and they decide equal scores and
// which row keeps a shared key.
const QList<BrandDef>& BrandHelper::definitions()
{
    static const QList<BrandDef> catalogue = globalAndDevBrandCatalog() + chinaAndGenericBrandCatalog();
    return catalogue;
}

const BrandDef* BrandHelper::findByKey(const QString& key)
{
    return brandIndex().byKey.value(key.toLower(), nullptr);
}

// Expects lower-cased text; "WWW" would not be recognised as a stop word.
QStringList BrandHelper::tokenize(const QString& lowerText)
{
    QStringList tokens;
    for (const QStringView token : tokenViews(lowerText))
        tokens.append(token.toString());
    return tokens;
}

const BrandDef* BrandHelper::matchDef(const std::optional<QString>& text, bool includeGeneric)
{
    if (!text)
        return nullptr;
    // The cut comes before the trim, so leading spaces use up part of the limit.
    // isMatchDefCached() repeats these steps in the same order, and the two must stay alike to
    // form the same key.
    const QString t = bounded(*text).trimmed().toLower();
    if (t.isEmpty())
        return nullptr;
    const MatchKey key{t, includeGeneric};
    // The outer pointer says whether the text is cached; the row it points to may itself be null,
    // which is a remembered miss.
    if (const auto* cached = matchDefCache().find(key))
        return *cached;
    const BrandDef* match = _matchDefUncached(t, includeGeneric);
    matchDefCache().insert(key, match);
    return match;
}

// Takes a trimmed, lower-cased, non-empty text. An exact match returns at once; otherwise dotted
// keywords (base 800), tokens (600) and substrings (300) all feed one candidate, with 10 points
// per matched character and the row's weight on top. The bases are head starts and not strict
// ranks, since a long match can outscore a short one from a higher group.
const BrandDef* BrandHelper::_matchDefUncached(const QString& t, bool includeGeneric)
{
    const BrandIndex& index = brandIndex();
    const auto& exact = includeGeneric ? index.exactAll : index.exactNonGeneric;
    if (const auto it = exact.find(t); it != exact.end())
        return it->second;

    Candidate best;
    const bool hasDot = t.contains(QLatin1Char('.'));
    // A keyword with a dot cannot occur in a text without one, so the loop then gets an empty
    // list.
    for (const RowKeyword& keyword : hasDot ? index.dottedKeywords : std::vector<RowKeyword>()) {
        if (!index.allowed(keyword.row, includeGeneric))
            continue;
        const qsizetype at = t.indexOf(keyword.text);
        if (at < 0)
            continue;
        // Inside a longer host name ("xt.me") the keyword names something else.
        if (at > 0) {
            const char16_t before = t.at(at - 1).unicode();
            if ((before >= u'a' && before <= u'z') || (before >= u'0' && before <= u'9'))
                continue;
        }
        best.offer(800 + 10 * static_cast<int>(keyword.text.size()) + index.weights[keyword.row], keyword.row);
    }
    for (const QStringView token : tokenViews(t)) {
        const auto it = index.tokenRows.find(token);
        if (it == index.tokenRows.end())
            continue;
        // Several rows may share a token. Each allowed one is offered, and equal scores go to the
        // earliest.
        for (const int row : it->second) {
            if (index.allowed(row, includeGeneric))
                best.offer(600 + 10 * static_cast<int>(token.size()) + index.weights[row], row);
        }
    }
    // Tries each position against the keywords that start with its character. In "myexampleshop"
    // the keyword "example" is found at i = 2 and scores 300 + 70 + 50 = 420 for a non-generic
    // row; as a separate token it would have scored 720.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const std::vector<RowKeyword>* bucket = index.substringKeywordsStartingWith(t.at(i));
        if (!bucket || bucket->empty())
            continue;
        const QStringView rest = QStringView(t).mid(i);
        for (const RowKeyword& keyword : *bucket) {
            if (index.allowed(keyword.row, includeGeneric) && rest.startsWith(keyword.text))
                best.offer(300 + 10 * static_cast<int>(keyword.text.size()) + index.weights[keyword.row], keyword.row);
        }
    }
    return best.row >= 0 ? index.rows[best.row] : nullptr;
}

BrandInfo BrandHelper::resolve(const std::optional<QString>& issuer, const QString& name,
                               const std::optional<QString>& iconKey, const std::optional<QString>& websiteUrl,
                               const std::optional<QString>& folder)
{
    // The key is built from the shortened texts, so inputs that differ only after the limit share
    // one entry. The texts are not trimmed here, so a trailing space makes a separate entry.
    const QString key = resolveKey(bounded(issuer), bounded(name), bounded(iconKey), bounded(websiteUrl), bounded(folder));
    if (const BrandInfo* cached = resolveCache().find(key))
        return *cached;
    BrandInfo info = _resolveUncached(bounded(issuer), bounded(name), bounded(iconKey), bounded(websiteUrl), bounded(folder));
    resolveCache().insert(key, info);
    return info;
}

BrandInfo BrandHelper::_resolveUncached(const std::optional<QString>& issuer, const QString& name,
                                        const std::optional<QString>& iconKey, const std::optional<QString>& websiteUrl,
                                        const std::optional<QString>& folder)
{
    // A chosen icon key overrides everything else. It is tried as a catalogue key first and then
    // as ordinary text with generic rows allowed; if neither finds a row, the other fields decide.
    if (iconKey && !iconKey->trimmed().isEmpty()) {
        const QString k = iconKey->trimmed().toLower();
        const BrandDef* def = findByKey(k);
        if (!def)
            def = matchDef(k, true);
        if (def)
            return BrandInfo::fromDef(*def);
    }

    const QString i = issuer.value_or(QString()).trimmed();
    const QString n = name.trimmed();
    const QString w = websiteUrl.value_or(QString()).trimmed();
    const QString f = folder.value_or(QString()).trimmed();
    const QString strippedName = stripEmailDomain(n);
    // An issuer that is an email address or phone number identifies the account rather than the
    // service, so it must not lead the search.
    const bool issuerUsable = !i.isEmpty() && !isEmailOrPhone(i);

    // The first text with a match wins, whatever its score: scores are compared within one text,
    // not between fields. The order of the list is therefore the priority.
    const auto firstMatch = [](std::initializer_list<const QString*> texts, bool includeGeneric) -> const BrandDef* {
        for (const QString* text : texts) {
            if (text->isEmpty())
                continue;
            if (const BrandDef* def = matchDef(*text, includeGeneric))
                return def;
        }
        return nullptr;
    };

    const BrandDef* def = nullptr;
    if (issuerUsable) {
        def = firstMatch({&i, &w, &strippedName}, false);
        // An issuer such as "mail" names no provider, but the domain in the account name may. The
        // full name is matched here because strippedName has lost that domain.
        if (!def && isGenericEmailLabel(i) && n.contains(QLatin1Char('@')))
            def = matchDef(n, false);
    } else {
        // Without a usable issuer the website leads. The raw issuer and name come last, since the
        // domain of an address in them may still name a brand.
        def = firstMatch({&w, &strippedName, &i, &n}, false);
    }
    if (def)
        return BrandInfo::fromDef(*def);

    // The spaces keep the end of one field from merging with the start of the next. strippedName
    // is used, so an email domain in the account name does not trigger a domain rule.
    const QString context = (w + QLatin1Char(' ') + i + QLatin1Char(' ') + strippedName).trimmed();
    // Every domain rule needs a dot, except a bare "localhost": skip the patterns otherwise.
    if (!context.isEmpty()
        && (context.contains(QLatin1Char('.')) || context.contains(QLatin1String("localhost"), Qt::CaseInsensitive))) {
        // The closing \b makes the suffix end there: ".lan" matches, ".land" does not. The
        // patterns are static, so each is compiled once.
        static const QRegularExpression ipv4OrLocal(
            QStringLiteral("(\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b|\\blocalhost\\b|\\.local\\b|\\.lan\\b)"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression eduDomain(QStringLiteral("\\.(edu|edu\\.cn|ac\\.cn)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression govDomain(QStringLiteral("\\.(gov|gov\\.cn)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        // The order sets the priority: a context with both a local host and an .edu domain becomes
        // "server". The .gov pattern is tried only when neither a server row nor an .edu match was
        // found.
        const BrandDef* rule = nullptr;
        if (ipv4OrLocal.match(context).hasMatch())
            rule = findByKey(QStringLiteral("server"));
        if (!rule && eduDomain.match(context).hasMatch())
            rule = findByKey(QStringLiteral("education"));
        else if (!rule && govDomain.match(context).hasMatch())
            rule = findByKey(QStringLiteral("work"));
        // rule is also null when the catalogue has no row with that key; the search then goes on
        // below.
        if (rule)
            return BrandInfo::fromDef(*rule);
    }

    // Generic rows take part from here on, after every more specific source has failed. The folder
    // is consulted here for the first time, so it cannot override a brand found in the other
    // fields.
    if ((def = firstMatch({&i, &w, &strippedName, &f}, true)))
        return BrandInfo::fromDef(*def);
    return monogram(issuer, name);
}

// The issuer is preferred, unless it is an email or phone and the name is a non-empty text without
// "@". When both are addresses, the issuer stays. The result is empty only if both are blank.
QString BrandHelper::extractProviderName(const std::optional<QString>& issuer, const QString& name)
{
    const QString i = issuer.value_or(QString()).trimmed();
    const QString n = name.trimmed();
    if (i.isEmpty())
        return n;
    if (isEmailOrPhone(i) && !n.isEmpty() && !n.contains(QLatin1Char('@')))
        return n;
    return i;
}

QString BrandHelper::extractInitials(const QString& provider)
{
    const QString question = QStringLiteral("?");
    const QString p = provider.trimmed();
    if (p.isEmpty())
        return question;
    QString t = p.left(p.indexOf(QLatin1Char('@')) < 0 ? p.size() : p.indexOf(QLatin1Char('@'))).trimmed();
    // Nothing stands before the "@", as in "@work": the signs are removed and the rest is used,
    // which gives "WO". A text of "@" signs alone ends as "?".
    if (t.isEmpty())
        t = QString(p).remove(QLatin1Char('@')).trimmed();
    if (t.isEmpty())
        return question;

    QStringList parts;
    QString current;
    for (const QChar c : t) {
        if (isInitialsSeparator(c)) {
            // Empty pieces are dropped, so "a--b" has two parts and not three.
            if (!current.isEmpty())
                parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        parts << current;

    QString initials;
    // Two or more parts give the first character of the first two: "my home server" becomes "MH".
    // A single part gives its first two characters: "server" becomes "SE". A text of separators
    // alone has no parts and falls back to its own first two characters.
    if (parts.size() >= 2)
        initials = firstGraphemes(parts[0], 1).join(QString()) + firstGraphemes(parts[1], 1).join(QString());
    else if (parts.size() == 1)
        initials = firstGraphemes(parts[0], 2).join(QString());
    else
        initials = firstGraphemes(t, 2).join(QString());
    initials = initials.toUpper();
    return initials.isEmpty() ? question : initials;
}

BrandInfo BrandHelper::monogram(const std::optional<QString>& issuer, const QString& name)
{
    const QString provider = extractProviderName(issuer, name);
    // The same provider text always gets the same colour. "ab" sums to 97 + 98 = 195, and 195 % 10
    // = 5 picks the sixth pair. An empty provider sums to 0 and gets the first pair with "?".
    quint64 sum = 0;
    for (const char32_t codePoint : provider.toUcs4())
        sum += codePoint;
    const ColorPair& pair = fallbackPalette[sum % fallbackPalette.size()];
    BrandInfo info;
    info.icon = BrandIcon{shieldGlyph, false};
    info.color = QColor::fromRgba(pair.color);
    info.bgColor = QColor::fromRgba(pair.bgColor);
    info.initials = extractInitials(provider);
    return info;
}

// Must shorten, trim and lower-case exactly as matchDef() does, or it would ask for a key that was
// never stored.
bool BrandHelper::isMatchDefCached(const QString& text, bool includeGeneric)
{
    return matchDefCache().contains({bounded(text).trimmed().toLower(), includeGeneric});
}

bool BrandHelper::isResolveCached(const std::optional<QString>& issuer, const QString& name,
                                  const std::optional<QString>& iconKey, const std::optional<QString>& websiteUrl,
                                  const std::optional<QString>& folder)
{
    return resolveCache().contains(
        resolveKey(bounded(issuer), bounded(name), bounded(iconKey), bounded(websiteUrl), bounded(folder)));
}

// Both go together because resolved avatars are derived from matches. The catalogue and the index
// stay as they are.
void BrandHelper::clearCaches()
{
    matchDefCache().clear();
    resolveCache().clear();
}
