#pragma once

#include "core/localization/app_locale_state.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"
#include "core/utils/import/import_parse_result.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTest>

// Shared by the import tests: the fixtures under tests/fixtures/import and one-line forms of
// records and notes, so that expectations read as data.
namespace import_test {

inline QString fixturePath(const QString& name)
{
    return qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/") + name;
}

inline QString readFixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// "case<TAB>link" lines of google_migration_links.tsv.
inline QHash<QString, QString> migrationLinks()
{
    QHash<QString, QString> links;
    for (const QString& line : readFixture(QStringLiteral("google_migration_links.tsv")).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        links.insert(line.left(tab), line.mid(tab + 1));
    }
    return links;
}

inline QString text(const std::optional<QString>& value)
{
    if (!value)
        return QStringLiteral("~");
    QString out = *value;
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

// name | issuer | secret | digits/period/algorithm | password | website | notes | folder | fields
// ("~" for none; fields as id:name=value:type, joined by "; ").
inline QString describe(const TotpRecord& r)
{
    QStringList fields;
    for (const VaultCustomField& f : r.customFields())
        fields.append(f.id() + QLatin1Char(':') + f.name() + QLatin1Char('=') + f.value() + QLatin1Char(':') + f.type().wireValue());
    return QStringList{r.name(), text(r.issuer()), text(r.secret()),
                       QString::number(r.digits()) + QLatin1Char('/') + QString::number(r.period()) + QLatin1Char('/')
                           + totpAlgorithmWireText(r.algorithm()),
                       text(r.password()), text(r.websiteUrl()), text(r.notes()), text(r.folder()), fields.join(QStringLiteral("; "))}
        .join(QStringLiteral(" | "));
}

inline QStringList describeAll(const QList<TotpRecord>& records)
{
    QStringList out;
    for (const TotpRecord& r : records)
        out.append(describe(r));
    return out;
}

// "entry 3 changed", "line 6 left out".
inline QStringList describeNotes(const ImportNotes& notes)
{
    QStringList out;
    for (const ImportNote& n : notes)
        out.append((n.placeKind == ImportNote::PlaceKind::entry ? QStringLiteral("entry ") : QStringLiteral("line "))
                   + QString::number(n.number)
                   + (n.kind == ImportNote::Kind::changed ? QStringLiteral(" changed") : QStringLiteral(" left out")));
    return out;
}

// Records, then notes, joined by " || ".
inline QString describeResult(const ImportParseResult& result)
{
    QStringList out = describeAll(result.records);
    out += describeNotes(result.notes);
    return out.join(QStringLiteral(" || "));
}

// Every importer builds new records.
inline bool isNewRecord(const TotpRecord& r)
{
    return r.id() == 0 && !r.isArchived() && !r.isFavorite() && r.passkeys().isEmpty() && r.syncVersion() == 0
           && !r.iconKey() && !r.createdAt() && !r.updatedAt() && !r.encryptedPayload()
           && r.unknownEnvelopeFields().empty();
}

inline bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The words the settings import takes as "this was an encrypted export of another app".
inline bool hasGuidanceWords(const QString& message)
{
    return message.contains(QLatin1String("Please")) || message.contains(QLatin1String("importing"))
           || message.contains(QString::fromUtf8("请在"));
}

// Sets the language for a test and puts the system's back afterwards.
struct LanguageScope
{
    explicit LanguageScope(const QString& code) { AppLocaleState::setOverrideLocale(code); }
    ~LanguageScope() { AppLocaleState::setOverrideLocale(std::nullopt); }
};

} // namespace import_test
