#pragma once

#include "core/utils/brand/brand_def.h"

#include <QList>

// The catalogue of known services, in its fixed order (lookups keep the first row that
// claims a text, and ties in scoring go to the earlier row).

// The popular and developer rows (65 rows).
QList<BrandDef> globalAndDevBrandCatalog();
// The mainland China platforms followed by the generic rows.
QList<BrandDef> chinaAndGenericBrandCatalog();
