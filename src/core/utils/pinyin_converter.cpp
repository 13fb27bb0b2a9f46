#include "core/utils/pinyin_converter.h"

#include <QtConcurrent/QtConcurrentRun>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    // One slot per ideograph (and one for "〇"); the transliterator is slow per call.
    static std::vector<std::optional<QString>> readings(0x9FA5 - 0x4E00 + 2);
    // A list may be ordered on a worker while the UI thread reads a title.
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    const std::size_t slot = c.unicode() == 0x3007 ? readings.size() - 1 : std::size_t(c.unicode() - 0x4E00);
    if (const std::optional<QString>& known = readings[slot])
        return *known;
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
    readings[slot] = reading;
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

QString PinyinConverter::lowerSortText(const QString& text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            result += (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
        else if (isChineseChar(c))
            result += readingOf(c); // already lower-case ASCII
        else
            return toPinyin(text).toLower(); // full Unicode case mapping for the rest
    }
    return result;
}

void PinyinConverter::prepareInBackground()
{
    static std::once_flag started;
    // The global pool is waited for when the application ends, so the worker never outlives it.
    std::call_once(started, [] { (void)QtConcurrent::run([] { transliterator(); }); });
}
