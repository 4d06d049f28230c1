/*
 * Rounds by scaling up, rounding and scaling back, then prints the result; a value that is not
 * finite, or whose scaling overflows, is left unrounded, and negative decimals count as 0.
 */
#include "core/ui/kit_format.h"

#include <cmath>
#include <cstdio>

namespace tessaro {

double roundToDecimals(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    const double scale = std::pow(10.0, decimals);
    const double scaled = v * scale;
    if (!std::isfinite(scaled)) return v;
    return std::round(scaled) / scale;
}

std::string fixedDecimals(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    double r = roundToDecimals(v, decimals);
    if (r == 0) r = 0;  // drops the sign of -0
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
    return buf;
}

}  // namespace tessaro
