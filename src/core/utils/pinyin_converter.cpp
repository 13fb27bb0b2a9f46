#include "core/utils/pinyin_converter.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::Transliterator* transliterator()
{
    static const std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qWarning("Pinyin transliterator unavailable: %s", u_errorName(status));
            created.reset();
        }
        return created;
    }();
    return instance.get();
}

QString readingOf(QChar c)
{
    // Bounded by the size of the ideograph range; the transliterator is slow per call.
    static QHash<char16_t, QString> readings;
    const auto it = readings.constFind(c.unicode());
    if (it != readings.cend())
        return it.value();
    QString reading;
    if (icu::Transliterator* t = transliterator()) {
        icu::UnicodeString text(static_cast<UChar>(c.unicode()));
        t->transliterate(text);
        const QString out = QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()).trimmed();
        bool ascii = !out.isEmpty();
        for (const QChar o : out)
            ascii = ascii && o.unicode() < 0x80;
        // A character the transliterator cannot read comes back as itself: it gives nothing.
        if (ascii)
            reading = out.toLower();
    }
    readings.insert(c.unicode(), reading);
    return reading;
}

} // namespace

bool PinyinConverter::isChineseChar(QChar c)
{
    return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5) || c.unicode() == 0x3007;
}

bool PinyinConverter::containsChinese(const QString& text)
{
    for (const QChar c : text) {
        if (isChineseChar(c))
            return true;
    }
    return false;
}

QString PinyinConverter::toPinyin(const QString& text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        if (isChineseChar(c))
            result += readingOf(c);
        else
            result += c;
    }
    return result;
}
