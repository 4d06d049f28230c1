// Shown names of the built-in transitions and their categories; the
// transitions panel, the catalog and the montage proposals share them.
#pragma once

#include "features/catalog/domain/transition_catalog.h"

#include <QString>
#include <string_view>

namespace tessaro {

class L10n;

// Any id without a label comes back unchanged.
QString transitionLabel(const L10n& l10n, std::string_view id);
QString transitionCategoryLabel(const L10n& l10n, TransitionCategory category);

}  // namespace tessaro
