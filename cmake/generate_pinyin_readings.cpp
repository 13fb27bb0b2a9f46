// Writes the table of toneless pinyin readings the app orders Chinese titles by: for each
// ideograph from U+4E00 to U+9FA5, then for "〇", what ICU's "Han-Latin; Latin-ASCII"
// transliterator gives for that character alone, trimmed and lower-cased; nothing for a
// character it cannot read (it comes back as itself, or not as ASCII). Building the
// transliterator takes longer than a start of the app may, so it is built here, once.
//   qd_pinyin_readings_generator OUTPUT.h OUTPUT.cpp
#include <QFile>
#include <QString>
#include <QStringList>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <memory>

namespace {

QString readingOf(icu::Transliterator& transliterator, char16_t c)
{
    icu::UnicodeString text(static_cast<UChar>(c));
    transliterator.transliterate(text);
    const QString out = QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()).trimmed();
    bool ascii = !out.isEmpty();
    for (const QChar o : out)
        ascii = ascii && o.unicode() < 0x80;
    return ascii ? out.toLower() : QString();
}

// A C++ string literal of ASCII text.
QString literal(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            out += c;
        else
            out += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
    }
    return out + QStringLiteral("\"");
}

bool write(const char* path, const QString& text)
{
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0)
        return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.h OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) {
        std::fprintf(stderr, "the pinyin transliterator is unavailable: %s\n", u_errorName(status));
        return 1;
    }
    QStringList readings;
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c)
        readings << readingOf(*transliterator, c);
    readings << readingOf(*transliterator, 0x3007);
    qsizetype longest = 0;
    for (const QString& reading : readings)
        longest = std::max(longest, reading.size());

    const QString made = QStringLiteral("// Made at build time by cmake/generate_pinyin_readings.cpp from ICU ")
        + QStringLiteral(U_ICU_VERSION) + QStringLiteral(": do not edit.\n");
    const QString header = made
        + QStringLiteral("#pragma once\n\n#include <cstddef>\n\nnamespace PinyinReadings {\n"
                         "// Readings of U+4E00 to U+9FA5, then of U+3007, each ended by a zero.\n"
                         "constexpr std::size_t count = ")
        + QString::number(readings.size()) + QStringLiteral(";\nconstexpr std::size_t width = ")
        + QString::number(longest + 1)
        + QStringLiteral(";\nextern const char table[count][width];\n} // namespace PinyinReadings\n");
    QString source =
        made + QStringLiteral("#include \"pinyin_readings.h\"\n\nconst char PinyinReadings::table[count][width] = {\n");
    for (qsizetype i = 0; i < readings.size(); ++i)
        source += literal(readings.at(i)) + QLatin1String(i % 16 == 15 ? ",\n" : ", ");
    source += QStringLiteral("};\n");
    if (!write(argv[1], header) || !write(argv[2], source))
        return 1;
    return 0;
}
