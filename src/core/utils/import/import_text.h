#pragma once

#include "core/localization/app_locale_state.h"
#include "core/models/totp_algorithm.h"

#include <QString>
#include <QStringView>
#include <cmath>
#include <optional>

struct OtpAuthData;

// Rules shared by the readers of other apps' exports.
class ImportText
{
public:
    // Largest text taken in, in UTF-8 bytes. Past it a reader fails at once rather than
    // building records and notes for a file no authenticator writes.
    static constexpr qsizetype maxBytes = qsizetype(64) * 1024 * 1024;

    // Throws FormatException when the text is over maxBytes.
    static void checkSize(QStringView text);
    static qsizetype utf8Size(QStringView text);

    // Every white space character removed and upper-cased: the form of a Base32 secret.
    static QString cleanSecret(QStringView text);
    // Non-empty and made only of A-Z, 2-7 and "=".
    static bool isBase32Text(QStringView cleaned);

    // 8 when a JSON number says 8 (a fraction cut off, as a period's), else 6.
    static int digitsOf(double value) { return std::trunc(value) == 8 ? 8 : 6; }
    // A whole number written in a text cell, in any form a JSON reader reads ("8", "8.0",
    // "8e0", with an optional sign and leading zeros); none for a fraction ("8.5") or
    // anything else.
    static std::optional<double> wholeNumberOfText(QStringView text);
    // The code lengths this app generates; an entry stating another one is left out.
    static bool isSupportedDigits(double value) { return value == 6 || value == 8; }
    // Why a parsed "otpauth://" link cannot be taken in as written (a code length other than
    // 6 or 8, a secret that is no Base32 text), as a clause; none when it can.
    static std::optional<QString> linkProblem(const OtpAuthData& link);
    // A period cut to whole seconds and clamped to 10..120.
    static int clampPeriod(double value);
    // Upper-cased: "SHA256", "SHA512", anything else SHA-1.
    static TotpAlgorithm algorithmOf(const std::optional<QString>& text) { return parseTotpAlgorithm(text); }

    // The user's language, read once for a whole parse: asking the system for its languages
    // for every label of 10,000 entries costs more than the parse. Scopes nest; outside one
    // the language is read on each call.
    class LanguageScope : public AppLocaleState::ThreadLanguage
    {
    public:
        LanguageScope();
    };
    static bool isZh();
    static QString pick(const QString& zh, const QString& en) { return isZh() ? zh : en; }

    // Throws FormatException with the message in the user's language.
    [[noreturn]] static void fail(const QString& zh, const QString& en);

    // "Unnamed Account" in the user's language.
    static QString unnamedAccount();

    // An account name written as "Issuer: account" when no issuer is known: the trimmed part
    // before the first ":" and the trimmed rest (later ":" stay in the name).
    static void splitIssuerFromName(QString& name, QString& issuer, bool onlyWithoutIssuer);

    // The 1-based line of a position: CR, LF and CRLF each end a line. Counting from a
    // previous (position, line) pair keeps a scan over many matches linear.
    static int lineAt(QStringView text, qsizetype position, qsizetype fromPosition = 0, int fromLine = 1);
};
