#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "composition/composition_builder.h"
#include "export/export_output.h"

namespace kalvio {

// Writes a composition as an endlessly looping animated GIF at o.gifFps,
// scaled down to o.gifWidth (never up), each frame with its own palette and
// a delay on the 1/100 s grid so the delays add up to the composition time.
class GifWriter {
public:
    // Progress min((i+1)/n, 0.99) after every frame, n = max(1, trunc(duration·fps)).
    static void write(const CompositionBuilder::Built& built, int width, int height, const ExportOutput& o,
                      double duration, const std::string& path, const std::atomic<bool>& cancelled,
                      const std::function<void(double)>& progress);

    // Delay of frame i in centiseconds: round(100(i+1)/fps) − round(100i/fps),
    // halves away from zero.
    static int delayCs(int64_t i, int64_t fps);
    // Start of frame i on the centisecond grid.
    static int64_t startCs(int64_t i, int64_t fps);
    // The frame size after scaling by min(gifWidth / width, 1), rounded.
    static std::pair<int, int> frameSize(int width, int height, int64_t gifWidth);
};

}  // namespace kalvio
