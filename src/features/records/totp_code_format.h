#pragma once

#include <QString>

// The display forms of a code. The copied text is always the code itself, never these.
class TotpCodeFormat
{
public:
    // Record card: below 5 places unchanged; otherwise one space after the first half
    // (rounded down): "123 456", "1234 5678", "123 4567".
    static QString forCard(const QString& code);
    // Detail panel: only 6 and 8 places are split (3+3, 4+4); any other length unchanged.
    static QString forPanel(const QString& code);
    // One asterisk per digit; a digit count below 1 counts as 6, one above the longest code
    // as that longest code.
    static QString masked(int digits);
    // Fullscreen boxes: cut after the first ceil(length / 2) signs; empty gives six hyphens.
    static QPair<QString, QString> fullscreenHalves(const QString& code);
};
