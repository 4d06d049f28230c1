// The fixed colour matrices of the look effects that are a pure colour
// transform. Effect layers carry theirs in their params as "m".
#pragma once

#include "model/color_matrix.h"

#include <optional>
#include <string_view>

namespace tessaro {

// Nothing for an id that is not one of these looks.
std::optional<ColorMatrix> lookMatrix(std::string_view id);

// Building blocks of the looks, exposed for the effect thumbnails.
ColorMatrix _contrast(double c);
ColorMatrix _sepia(double t);
ColorMatrix _mix(double rr, double rg, double rb, double ro, double gr, double gg, double gb, double go,
                 double br, double bg, double bb, double bo);
// The first matrix listed applies first.
ColorMatrix _chain(std::initializer_list<ColorMatrix> steps);

}  // namespace tessaro
