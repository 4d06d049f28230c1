#pragma once

#include <cstdint>

#include "image/image.h"

namespace kalvio {

// The compositing image of an 8-bit RGBA picture (bytes red, green, blue,
// alpha; alpha premultiplied; sRGB-encoded), `stride` bytes a row, rows from
// the top. The bytes are read, not kept.
Image imageFromRgba8(const uint8_t* data, int width, int height, int stride);

}  // namespace kalvio
