#pragma once

#include <QList>
#include <QString>

// One entry of an imported file that was left out, or taken in changed, with where it was and
// why, in the user's language. Shown by the import preview so that nobody trusts an import
// that silently dropped an account.
struct ImportNote
{
    enum class Kind { leftOut, changed };
    enum class PlaceKind { entry, line };

    Kind kind = Kind::leftOut;
    PlaceKind placeKind = PlaceKind::entry;
    int number = 0;    // 1-based entry number or line of the text
    QString place;     // "Entry 3" / "第 3 项", "Line 5" / "第 5 行"
    QString name;      // the entry's name when the file gives one, else empty
    QString reason;

    static ImportNote leftOutEntry(int number, const QString& name, const QString& reason);
    static ImportNote changedEntry(int number, const QString& name, const QString& reason);
    static ImportNote leftOutLine(int line, const QString& name, const QString& reason);
    static ImportNote changedLine(int line, const QString& name, const QString& reason);

    // Reasons shared by several formats.
    static QString notAnObjectReason();
    static QString blankSecretReason();
    static QString hotpTakenAsTotpReason();
    static QString unsupportedTypeReason(const QString& type);
    // Why an entry's code cannot be taken in as written, as a clause ("the secret is not a
    // Base32 text"): its codes would never match the service's. The code length is named in
    // full, never in exponent form ("4294967296", not "4.29497e+09").
    static QString unsupportedDigitsWhy(qint64 digits);
    static QString unsupportedDigitsWhy(double digits);
    static QString notBase32Why();
    // An entry whose stated code length the app cannot generate, taken in with `takenAs`
    // digits: its codes may not be the service's.
    static QString digitsTakenAs(double digits, int takenAs);
    // A value from the file as a note quotes it: cut to maxValueLength characters with an
    // ellipsis, so that a number of 309 digits or a megabyte-long type name still leaves a
    // note that fits the sheet.
    static constexpr qsizetype maxValueLength = 24;
    static QString shortValue(const QString& value);
    // A reason or an error message made the reason of a left-out entry ("...; left out").
    static QString leftOutBecause(const QString& why);
    // A CSV quote that never closes swallows every later line into one cell.
    static ImportNote unclosedQuote(int line);
};

using ImportNotes = QList<ImportNote>;
