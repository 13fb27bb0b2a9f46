#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

// Finds secrets in free text and replaces them with "[REDACTED]", in a few forward scans
// whose cost grows with the length of the text only (no pattern that can backtrack or run
// out of stack, whatever the text holds). Removes: the values of secret-named parameters and
// labels ("secret=", "api_key=", "code=", "password: ", "Authorization: Basic ", also
// percent-encoded, a Base32 secret written in groups as a whole), the whole data of
// otpauth-migration links, bearer tokens (also after "%20" or "+"), the values of
// secret-named JSON members (plain or inside an escaped JSON text) and e-mail addresses.
class SecretTextRedactor
{
public:
    SecretTextRedactor() = delete;

    static QString redact(QStringView text);

    // Whether a lower-cased name holds one of the words, or is one of the exact names.
    static bool nameMatches(QStringView name, std::initializer_list<const char*> contains,
                            std::initializer_list<const char*> exact = {});

private:
    static QString redactParameters(QStringView text);
    static QString redactBearerTokens(QStringView text);
    static QString redactJsonMembers(QStringView text);
    static QString redactEmailAddresses(QStringView text);
};
