// The shared words for shape kinds: shown name, default parameters and the
// default height-to-width ratio of a new shape.
#pragma once

#include "features/layers/domain/keyframes.h"

#include <QString>
#include <string_view>

namespace tessaro {

class L10n;

// Any kind without a label comes back unchanged.
QString shapeLabel(std::string_view kind, const L10n& l10n);
PropMap shapeDefaultParams(std::string_view kind);
double shapeDefaultAspect(std::string_view kind);

}  // namespace tessaro
