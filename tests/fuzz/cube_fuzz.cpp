// The .cube reader of the "lut" effect: any text gives no table or one whose lookups
// stay inside it for every colour, out-of-range components included.
#include "lut/color_cube.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cube = kalvio::ColorCube::parse(text);
    if (!cube) return 0;
    if (cube->size < 2 || cube->data.size() != static_cast<std::size_t>(cube->size) * cube->size * cube->size * 4) {
        std::abort();
    }
    for (float v : {-1.f, 0.f, 0.25f, 0.5f, 0.999f, 1.f, 2.f}) {
        float rgb[3] = {v, 1.f - v, v * v};
        cube->lookup(rgb);
    }
    return 0;
}
