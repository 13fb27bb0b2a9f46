/*
 * Turns a generated code into the strings the views draw, cutting by length alone and keeping no
 * state.
 */
#include "features/records/totp_code_format.h"

#include "core/utils/codes/totp_generator.h"

#include <QPair>

#include <algorithm>

QString TotpCodeFormat::forCard(const QString& code)
{
    if (code.size() < 5)
        return code;
    // Integer division puts the odd place in the second group: 7 places give 3 and 4.
    const qsizetype half = code.size() / 2;
    return code.left(half) + QLatin1Char(' ') + code.mid(half);
}

QString TotpCodeFormat::forPanel(const QString& code)
{
    if (code.size() == 6)
        return code.left(3) + QLatin1Char(' ') + code.mid(3);
    if (code.size() == 8)
        return code.left(4) + QLatin1Char(' ') + code.mid(4);
    return code;
}

QString TotpCodeFormat::masked(int digits)
{
    // Bounded like the code it hides, whatever the stored row says.
    return QString(digits < 1 ? 6 : std::min(digits, TotpGenerator::maxLength), QLatin1Char('*'));
}

QPair<QString, QString> TotpCodeFormat::fullscreenHalves(const QString& code)
{
    const QString shown = code.isEmpty() ? QStringLiteral("------") : code;
    // Adding one rounds up, so 7 signs split into 4 and 3, the six hyphens into 3 and 3.
    const qsizetype first = (shown.size() + 1) / 2;
    return {shown.left(first), shown.mid(first)};
}
