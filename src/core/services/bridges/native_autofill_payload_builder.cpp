/*
 * Turns vault records into the plain maps a native autofill provider is given, and turns what the
 * provider reports back into records. The functions keep no vault state between calls: a list of
 * records goes in, a changed copy comes out with its index, and the caller does the saving. The
 * website address and the url custom fields are read as one list, which is then split by scheme
 * into web addresses and app bindings. The same readers serve both directions, so a binding
 * written into a record is found again by the next match and the next snapshot.
 */
#include "core/services/bridges/native_autofill_payload_builder.h"

#include <QCborArray>
#include <QRegularExpression>
#include <QUrl>

namespace {
// Marks an address as an app binding. The readers compare it ignoring case and cut off its length
// to reach the package name.
const QLatin1String bindingScheme("androidapp://");

// The website address, then the values of the url custom fields.
QStringList candidates(const TotpRecord& record)
{
    QStringList values;
    if (record.websiteUrl())
        values << *record.websiteUrl();
    for (const VaultCustomField& field : record.customFields()) {
        if (field.type() == VaultCustomFieldType::url)
            values << field.value();
    }
    return values;
}

QCborArray toArray(const QStringList& texts)
{
    QCborArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

// Drops inner whitespace as well, which trimming would leave: "abcd efgh" becomes "abcdefgh".
QString withoutWhitespace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// The host equals the wanted one or one of them is a subdomain of the other.
bool hostsMatch(const QString& a, const QString& b)
{
    // The dot belongs to the suffix so that only whole labels count: "login.example.com" matches
    // "example.com", while "notexample.com" does not.
    return a == b || a.endsWith(QLatin1Char('.') + b) || b.endsWith(QLatin1Char('.') + a);
}
} // namespace

QString NativeAutofillPayloadBuilder::resolveUsername(const TotpRecord& record)
{
    const QString issuer = record.issuer().value_or(QString()).trimmed();
    const QString name = record.name().trimmed();
    if (issuer.isEmpty())
        return name;
    // The whole issuer has to be an optional plus and at least seven digits: "+4915112345" passes,
    // "123456" and "Studio 54" do not.
    static const QRegularExpression phone(QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9]{7,}")));
    if (!issuer.contains(QLatin1Char('@')) && !phone.match(issuer).hasMatch())
        return name;
    if (!name.isEmpty() && !name.contains(QLatin1Char('@')))
        return issuer;
    return name;
}

QStringList NativeAutofillPayloadBuilder::extractUrls(const TotpRecord& record)
{
    QStringList urls;
    QStringList seen;
    for (const QString& candidate : candidates(record)) {
        const QString url = candidate.trimmed();
        if (url.isEmpty() || url.startsWith(bindingScheme, Qt::CaseInsensitive))
            continue;
        const QString key = url.toLower();
        if (seen.contains(key))
            continue;
        seen << key;
        urls << url;
    }
    return urls;
}

QStringList NativeAutofillPayloadBuilder::extractAndroidPackages(const TotpRecord& record)
{
    QStringList packages;
    for (const QString& candidate : candidates(record)) {
        const QString value = candidate.trimmed();
        if (!value.startsWith(bindingScheme, Qt::CaseInsensitive))
            continue;
        const QString rest = value.mid(bindingScheme.size());
        const QString name = rest.left(rest.indexOf(QLatin1Char('/'))).trimmed().toLower();
        if (!name.isEmpty() && !packages.contains(name))
            packages << name;
    }
    return packages;
}

QList<QCborMap> NativeAutofillPayloadBuilder::buildPasswordPayloads(const QList<TotpRecord>& records)
{
    QList<QCborMap> entries;
    for (const TotpRecord& record : records) {
        // A record with only a secret still gets an entry, with an empty password.
        // NativePasskeyBridge counts by the same condition when it builds no entries, so both
        // places have to change together.
        if (record.isArchived() || (TotpRecord::isBlank(record.password()) && TotpRecord::isBlank(record.secret())))
            continue;
        const QString username = resolveUsername(record);
        const QString title = record.displayTitle();
        QCborMap entry;
        entry.insert(QStringLiteral("recordId"), record.id());
        entry.insert(QStringLiteral("title"), title.isEmpty() ? username : title);
        entry.insert(QStringLiteral("username"), username);
        entry.insert(QStringLiteral("password"), record.password().value_or(QString()).trimmed());
        entry.insert(QStringLiteral("urls"), toArray(extractUrls(record)));
        entry.insert(QStringLiteral("androidPackages"), toArray(extractAndroidPackages(record)));
        entry.insert(QStringLiteral("issuer"), record.issuer().value_or(QString()).trimmed());
        entry.insert(QStringLiteral("totpSecret"), withoutWhitespace(record.secret().value_or(QString())));
        entry.insert(QStringLiteral("totpDigits"), record.digits());
        entry.insert(QStringLiteral("totpPeriod"), record.period());
        entry.insert(QStringLiteral("totpAlgorithm"), totpAlgorithmWireText(record.algorithm()));
        entry.insert(QStringLiteral("isFavorite"), record.isFavorite());
        entries.append(entry);
    }
    return entries;
}

// Takes the first matching record in list order and leaves the list itself untouched. The caller
// has to store the returned copy at the index, or add it as a new record when the index is -1.
std::pair<qsizetype, TotpRecord> NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
    const std::optional<QString>& androidPackage, const QDateTime& now, const QString& password,
    const std::optional<QString>& title, const QString& username, const std::optional<QString>& websiteUrl,
    const QList<TotpRecord>& records)
{
    const QString user = username.trimmed();
    const QString site = websiteUrl.value_or(QString()).trimmed();
    const QString package = androidPackage.value_or(QString()).trimmed().toLower();
    const std::optional<QString> host = _extractHost(site);

    const auto matches = [&](const TotpRecord& record) {
        if (record.isArchived())
            return false;
        // An empty user name filters nothing; then the app or the site alone decides.
        if (!user.isEmpty() && resolveUsername(record).compare(user, Qt::CaseInsensitive) != 0)
            return false;
        // The app is tried before the site, so a bound record matches even when the event brought
        // no usable host or the record's address names another one.
        if (!package.isEmpty() && extractAndroidPackages(record).contains(package))
            return true;
        if (!host)
            return false;
        for (const QString& url : extractUrls(record)) {
            const std::optional<QString> other = _extractHost(url);
            if (other && hostsMatch(*other, *host))
                return true;
        }
        return false;
    };

    for (qsizetype i = 0; i < records.size(); ++i) {
        const TotpRecord& record = records[i];
        if (!matches(record))
            continue;
        TotpRecordChanges changes;
        if (record.name().trimmed().isEmpty())
            changes.name = user;
        changes.password = password;
        // An address the record already has is kept; the reported site only fills a blank one.
        if (TotpRecord::isBlank(record.websiteUrl()) && !site.isEmpty())
            changes.websiteUrl = site;
        // A record found by its site may not know the app yet. Binding it here lets the next save
        // from that app match directly, and the check keeps repeated saves from piling up equal
        // fields.
        if (!package.isEmpty() && !extractAndroidPackages(record).contains(package))
            changes.customFields = _appendAndroidBindingField(record.customFields(), package);
        changes.updatedAt = now;
        return {i, record.copyWith(changes)};
    }

    TotpRecordFields fields;
    fields.name = user;
    const QString trimmedTitle = title.value_or(QString()).trimmed();
    if (!trimmedTitle.isEmpty())
        fields.issuer = trimmedTitle;
    else if (host)
        fields.issuer = *host;
    else if (package.isEmpty())
        fields.issuer = user;
    else
        fields.issuer = package;
    fields.password = password;
    // With no site the app's binding address takes the website's place; extractAndroidPackages
    // reads it back and extractUrls leaves it out.
    if (!site.isEmpty())
        fields.websiteUrl = site;
    else if (!package.isEmpty())
        fields.websiteUrl = bindingScheme + package;
    if (!package.isEmpty() && site.isEmpty())
        fields.customFields = _appendAndroidBindingField({}, package);
    fields.createdAt = now;
    fields.updatedAt = now;
    return {-1, TotpRecord(std::move(fields))};
}

std::optional<std::pair<qsizetype, TotpRecord>> NativeAutofillPayloadBuilder::buildRecordForAppBinding(
    const QString& androidPackage, const QDateTime& now, qint64 recordId, const QList<TotpRecord>& records)
{
    const QString package = androidPackage.trimmed().toLower();
    if (package.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TotpRecord& record = records[i];
        if (record.isArchived() || record.id() != recordId)
            continue;
        // Already bound means there is nothing to save, which the caller sees as no result, just
        // as for an unknown id.
        if (extractAndroidPackages(record).contains(package))
            return std::nullopt;
        TotpRecordChanges changes;
        changes.customFields = _appendAndroidBindingField(record.customFields(), package);
        changes.updatedAt = now;
        return std::pair{i, record.copyWith(changes)};
    }
    return std::nullopt;
}

// Appends without looking for an equal binding, so callers check the record's packages first. The
// input list is copied, not changed.
QList<VaultCustomField> NativeAutofillPayloadBuilder::_appendAndroidBindingField(const QList<VaultCustomField>& fields,
                                                                                 const QString& packageName)
{
    const QString package = packageName.toLower();
    QString id = QStringLiteral("app_");
    for (const QChar c : package) {
        // Characters outside a-z, 0-9 and the underscore become underscores: "com.example.app"
        // gets the id "app_com_example_app".
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_');
        id.append(kept ? c : QLatin1Char('_'));
    }
    QList<VaultCustomField> out = fields;
    out.append(VaultCustomField(id, QStringLiteral("Android App"), bindingScheme + package, VaultCustomFieldType::url));
    return out;
}

std::optional<QString> NativeAutofillPayloadBuilder::_extractHost(const QString& address)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Without a scheme QUrl would read "example.com/login" as a relative path and report no host.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString host = url.host().toLower().trimmed();
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}
