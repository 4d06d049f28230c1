// Number text of the inspector kit: one fixed-decimals writer (halves away
// from zero) shared by fields, readouts and ids.
#pragma once

#include <string>

namespace tessaro {

double roundToDecimals(double v, int decimals);
// Exactly `decimals` digits after the point; no point for 0; never "-0".
std::string fixedDecimals(double v, int decimals);

}  // namespace tessaro
