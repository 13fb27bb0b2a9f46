#pragma once

#include "core/utils/random_index_source.h"

#include <QString>
#include <array>

// The settings of one password: its length and the character pools that are on.
struct PasswordGeneratorSettings
{
    static constexpr int minLength = 6;
    static constexpr int maxLength = 32;

    int length = 16;
    bool useUppercase = true;
    bool useLowercase = true;
    bool useDigits = true;
    bool useSymbols = true;

    int enabledPoolCount() const;
};

// How strong the settings are, judged from the length and the number of pools only.
enum class PasswordStrengthLevel { Weak, Medium, Strong, VeryStrong };

struct PasswordStrength
{
    PasswordStrengthLevel level = PasswordStrengthLevel::Weak;
    // 0.25, 0.5, 0.75 or 1.0.
    double score = 0.25;
    // Bar segments (of four) in the level's colour.
    int segments() const;
};

// Random passwords from up to four pools. Look-alike characters (I O i l o 0 1) are in no
// pool. One character of each enabled pool is guaranteed; the rest are drawn from the joined
// pools, so larger pools give proportionally more characters; then the whole is shuffled
// with Fisher-Yates. Every index comes from the given source.
class PasswordGenerator
{
public:
    PasswordGenerator() = delete;

    static const QString uppercasePool; // 24 letters without I, O
    static const QString lowercasePool; // 23 letters without i, l, o
    static const QString digitPool;     // 2-9
    static const QString symbolPool;    // !@#%&*+-=?_

    // The empty text when no pool is on; otherwise max(length, pools on) characters.
    static QString generate(const PasswordGeneratorSettings& settings, RandomIndexSource& source);
    static PasswordStrength strength(const PasswordGeneratorSettings& settings);
};
