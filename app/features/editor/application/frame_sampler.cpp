/*
 * Averages the nine pixels around a relative position in a packed pixel buffer into one opaque
 * colour, repeating edge pixels where the square hangs over the border.
 */
#include "features/editor/application/frame_sampler.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

Argb sampleRgba(std::span<const std::uint8_t> rgba, int w, int h, double nx, double ny) {
    if (w <= 0 || h <= 0 || rgba.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
        return 0xFF000000u;
    }
    auto cell = [](double n, int size) {
        // In a frame 100 wide, 0.25 lands on cell 25, while 1.0 gives 100 and is cut to 99. The
        // limits are applied to the double, because casting an out-of-range double to int is
        // undefined.
        const double f = std::floor(n * size);
        if (!(f >= 0)) return 0;  // also NaN
        return static_cast<int>(std::min(f, static_cast<double>(size - 1)));
    };
    const int cx = cell(nx, w);
    const int cy = cell(ny, h);
    int sr = 0, sg = 0, sb = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = std::clamp(cx + dx, 0, w - 1);
            const int y = std::clamp(cy + dy, 0, h - 1);
            const std::size_t i = (static_cast<std::size_t>(w) * y + x) * 4;
            sr += rgba[i];
            sg += rgba[i + 1];
            sb += rgba[i + 2];
        }
    }
    return 0xFF000000u | (Argb(sr / 9) << 16) | (Argb(sg / 9) << 8) | Argb(sb / 9);
}

}  // namespace tessaro
