#pragma once

#include "core/utils/brand/brand_def.h"
#include "core/utils/brand/brand_info.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Finds the catalogue row a text names and gives each record its avatar. The index is built
// once on first use; both lookups keep a bounded cache (oldest entry dropped first), because
// record views ask for the same avatars on every redraw. UI thread only.
class BrandHelper
{
public:
    static constexpr qsizetype cacheCapacity = 1024;

    // The best row for the text, or null. Generic rows take part only when asked for.
    // The row lives as long as the program.
    static const BrandDef* matchDef(const std::optional<QString>& text, bool includeGeneric = false);
    // The record's avatar: the chosen icon key, else the best row for the issuer, website,
    // account name or folder, else a domain rule, else a monogram. Never fails.
    static BrandInfo resolve(const std::optional<QString>& issuer, const QString& name,
                             const std::optional<QString>& iconKey = std::nullopt,
                             const std::optional<QString>& websiteUrl = std::nullopt,
                             const std::optional<QString>& folder = std::nullopt);

    // The whole catalogue, in order.
    static const QList<BrandDef>& definitions();
    // Lookup by key (lower-cased); null when no row has it.
    static const BrandDef* findByKey(const QString& key);

    // The pieces of the matching and the monogram, exposed for their own tests.
    static QStringList tokenize(const QString& lowerText);
    static QString extractProviderName(const std::optional<QString>& issuer, const QString& name);
    static QString extractInitials(const QString& provider);
    static BrandInfo monogram(const std::optional<QString>& issuer, const QString& name);

    static bool isMatchDefCached(const QString& text, bool includeGeneric);
    static bool isResolveCached(const std::optional<QString>& issuer, const QString& name,
                                const std::optional<QString>& iconKey, const std::optional<QString>& websiteUrl,
                                const std::optional<QString>& folder);
    static void clearCaches();

private:
    static const BrandDef* _matchDefUncached(const QString& lowerText, bool includeGeneric);
    static BrandInfo _resolveUncached(const std::optional<QString>& issuer, const QString& name,
                                      const std::optional<QString>& iconKey, const std::optional<QString>& websiteUrl,
                                      const std::optional<QString>& folder);
};
