/*
 * Builds the notes that tell a user which imported entries were dropped or altered, and words the
 * reasons in Chinese or English. The four entry and line makers funnel into one helper, so the
 * place label is formed in a single spot. Reasons come in two shapes: finished sentences that
 * already state the outcome, and bare clauses that leftOutBecause or digitsTakenAs completes. The
 * language is settled when a string is built, so a finished note keeps its wording if the language
 * changes later.
 */
#include "core/utils/import/import_note.h"

#include "core/utils/import/import_text.h"

#include <QLocale>

namespace {
// Takes decimal text so that both number overloads share one wording. The English starts in lower
// case because callers may place it inside a sentence or capitalise it themselves.
QString unsupportedDigitsClause(const QString& value)
{
    const QString digits = ImportNote::shortValue(value);
    return ImportText::pick(QStringLiteral("不支持 ") + digits + QStringLiteral(" 位验证码，仅支持 6 位或 8 位"),
                            QStringLiteral("codes of ") + digits
                                + QStringLiteral(" digits are not supported, only 6 or 8"));
}

// The number is kept beside its finished label, so code that needs the position does not have to
// parse translated text.
ImportNote make(ImportNote::Kind kind, ImportNote::PlaceKind placeKind, int number, const QString& name,
                const QString& reason)
{
    ImportNote note;
    note.kind = kind;
    note.placeKind = placeKind;
    note.number = number;
    const QString n = QString::number(number);
    note.place = placeKind == ImportNote::PlaceKind::entry
                     ? ImportText::pick(QStringLiteral("第 ") + n + QStringLiteral(" 项"), QStringLiteral("Entry ") + n)
                     : ImportText::pick(QStringLiteral("第 ") + n + QStringLiteral(" 行"), QStringLiteral("Line ") + n);
    note.name = name;
    note.reason = reason;
    return note;
}
} // namespace

ImportNote ImportNote::leftOutEntry(int number, const QString& name, const QString& reason)
{
    return make(Kind::leftOut, PlaceKind::entry, number, name, reason);
}

ImportNote ImportNote::changedEntry(int number, const QString& name, const QString& reason)
{
    return make(Kind::changed, PlaceKind::entry, number, name, reason);
}

ImportNote ImportNote::leftOutLine(int line, const QString& name, const QString& reason)
{
    return make(Kind::leftOut, PlaceKind::line, line, name, reason);
}

ImportNote ImportNote::changedLine(int line, const QString& name, const QString& reason)
{
    return make(Kind::changed, PlaceKind::line, line, name, reason);
}

// Already ends with the outcome; passing it through leftOutBecause would state that twice.
QString ImportNote::notAnObjectReason()
{
    return ImportText::pick(QStringLiteral("不是有效的条目对象，已跳过"),
                                QStringLiteral("Not an entry object; left out"));
}

QString ImportNote::blankSecretReason()
{
    return ImportText::pick(QStringLiteral("没有两步验证密钥，已跳过"),
                                QStringLiteral("No 2FA secret; left out"));
}

// Says the account was taken in, so it belongs with a changed note and not a left-out one.
QString ImportNote::hotpTakenAsTotpReason()
{
    return ImportText::pick(
        QStringLiteral("计数器 (HOTP) 账号已按基于时间 (TOTP) 的方式导入，生成的验证码可能不被该服务接受"),
        QStringLiteral("Counter-based (HOTP) account taken in as time-based (TOTP); the service may not accept its codes"));
}

QString ImportNote::shortValue(const QString& value)
{
    if (value.size() <= maxValueLength)
        return value;
    // One place is kept for the ellipsis: 30 units become 23 plus the ellipsis, 24 in all. When
    // the 23rd unit is the first half of a pair, 22 are kept instead.
    qsizetype cut = maxValueLength - 1;
    // A surrogate pair stays whole.
    if (value[cut - 1].isHighSurrogate())
        --cut;
    return value.left(cut) + QChar(0x2026);
}

QString ImportNote::unsupportedTypeReason(const QString& value)
{
    const QString type = shortValue(value);
    return ImportText::pick(QStringLiteral("不支持的验证类型 \"") + type + QStringLiteral("\"，已跳过"),
                                QStringLiteral("Unsupported type \"") + type + QStringLiteral("\"; left out"));
}

// Whole numbers have their own overload because a double cannot hold each integer above 2^53
// exactly. A plain int argument would be ambiguous between the two overloads, so callers pass a
// qint64 or a double.
QString ImportNote::unsupportedDigitsWhy(qint64 digits)
{
    return unsupportedDigitsClause(QString::number(digits));
}

QString ImportNote::unsupportedDigitsWhy(double digits)
{
    // A whole number in all its digits; a fraction as short as it reads back exactly.
    return unsupportedDigitsClause(QString::number(digits, 'f', QLocale::FloatingPointShortest));
}

// For 7 and 6 the English reads "Codes of 7 digits are not supported, only 6 or 8; taken in with 6
// digits, which the service may not accept". The clause opens with fixed words, so its first
// character exists.
QString ImportNote::digitsTakenAs(double digits, int takenAs)
{
    const QString why = unsupportedDigitsWhy(digits);
    const QString n = QString::number(takenAs);
    if (ImportText::isZh())
        return why + QStringLiteral("；已按 ") + n + QStringLiteral(" 位导入，生成的验证码可能不被该服务接受");
    QString sentence = why;
    sentence[0] = sentence[0].toUpper();
    return sentence + QStringLiteral("; taken in with ") + n + QStringLiteral(" digits, which the service may not accept");
}

QString ImportNote::notBase32Why()
{
    return ImportText::pick(QStringLiteral("密钥不是有效的 Base32 文本"), QStringLiteral("the secret is not a Base32 text"));
}

QString ImportNote::leftOutBecause(const QString& why)
{
    if (ImportText::isZh())
        return why + QStringLiteral("，已跳过");
    // The text may be any error message, even an empty one, and index 0 of an empty string is out
    // of range.
    QString sentence = why;
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + QStringLiteral("; left out");
}

// Counted as changed because the text is still read, only into one cell. The line is where the
// quote opens, not where the text ends.
ImportNote ImportNote::unclosedQuote(int line)
{
    const QString n = QString::number(line);
    return changedLine(line, QString(),
                       ImportText::pick(QStringLiteral("第 ") + n + QStringLiteral(" 行开始的引号没有闭合，其后所有内容都被读入了同一个单元格"),
                                            QStringLiteral("The quote opened on line ") + n
                                                + QStringLiteral(" never closes; everything after it was read into one cell")));
}
