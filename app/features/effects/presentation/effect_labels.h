// Shown names of effects and effect categories.
#pragma once

#include "features/effects/domain/effect_catalog.h"

#include <QString>
#include <string_view>

namespace tessaro {

class L10n;

// An id outside the catalogue comes back unchanged.
QString effectLabel(const L10n& l10n, std::string_view id);
QString effectCategoryLabel(const L10n& l10n, EffectCategory category);

}  // namespace tessaro
