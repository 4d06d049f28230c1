#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kalvio {

// What "stillClip" answers.
struct StillClip {
    std::string path;
    int64_t durationMs = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// Turns a picture or a solid colour into a QuickTime H.264 movie: one key
// frame every second from 0 to L seconds, the movie ending at L.
struct Stills {
    // Longest clip made; longer requests are cut to it.
    static constexpr int64_t maxSeconds = 3600;

    // `imagePath` when present and not empty, else the ARGB `color` (alpha
    // ignored) at width x height. Throws EngineError::readerFailed ("image
    // <path>", "image too small", "still clip") or MediaError from the writer.
    static StillClip make(const std::optional<std::string>& imagePath, uint32_t color, int64_t width,
                          int64_t height, int64_t seconds, const std::string& out);

    // Frame size for a picture of w0 x h0: long side at most 3840, both even,
    // never enlarged. Either side may come out below 16 (the caller refuses it).
    static std::pair<int64_t, int64_t> fittedSize(double w0, double h0);
};

}  // namespace kalvio
