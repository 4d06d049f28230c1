// Shown names of catalog entries and categories: the document's own name in
// the language (else English), else the program's label of the built-in item.
#pragma once

#include "features/catalog/domain/app_catalog.h"

#include <QString>
#include <string_view>

namespace tessaro {

class L10n;

QString catalogEntryLabel(const L10n& l10n, std::string_view language, const CatalogEntry& entry);
QString catalogCategoryLabel(const L10n& l10n, std::string_view language, const CatalogCategory& category);

}  // namespace tessaro
