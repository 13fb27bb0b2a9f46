#include "core/services/native_autofill_payload_builder.h"

#include <QRegularExpression>

QString NativeAutofillPayloadBuilder::resolveUsername(const TotpRecord& record)
{
    const QString issuer = record.issuer().value_or(QString()).trimmed();
    const QString name = record.name().trimmed();
    if (issuer.isEmpty())
        return name;
    // Digits only after an optional plus, so a number written with spaces does not match.
    static const QRegularExpression phone(QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9]{7,}")));
    if (!issuer.contains(QLatin1Char('@')) && !phone.match(issuer).hasMatch())
        return name;
    if (!name.isEmpty() && !name.contains(QLatin1Char('@')))
        return issuer;
    return name;
}
