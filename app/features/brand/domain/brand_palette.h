// A brand kit guessed from a logo: its main colours (k-means over the opaque
// pixels), the most colourful of them as accent, and text, background and
// outline colours that read well on it. The same pixels give the same kit on
// every machine: the clustering draws from std::mt19937 seeded 0.
#pragma once

#include "model/brand_spec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaro {

// `rgba`: 4 bytes per pixel (straight alpha), pixels in any order.
BrandSpec brandFromPixels(std::span<const std::uint8_t> rgba, std::optional<std::string> logoPath);

}  // namespace tessaro
