#pragma once

#include "features/editor/totp_edit_values.h"

#include <QStringList>

// What the editor opened with for a captured record, in one line:
// issuer|name|secret|digits|period|algorithm.
inline QString describeEditorValues(const TotpEditValues& v)
{
    return QStringList{v.issuer, v.name, v.secret, QString::number(v.digits), QString::number(v.period),
                       totpAlgorithmWireText(v.algorithm)}
        .join(QLatin1Char('|'));
}
