// The colour under a point of a still frame: a 3×3 average of straight
// RGBA8888 pixels, used by the eyedropper and by the editor rail's sampler.
#pragma once

#include "model/color_hex.h"

#include <cstdint>
#include <span>

namespace tessaro {

// `rgba` holds w × h pixels, 4 bytes each, rows without padding; nx, ny are
// 0..1 across the frame. The result is opaque. Black for an empty frame.
Argb sampleRgba(std::span<const std::uint8_t> rgba, int w, int h, double nx, double ny);

}  // namespace tessaro
