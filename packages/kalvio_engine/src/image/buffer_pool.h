#pragma once

#include <cstddef>

namespace kalvio {

// Frame-sized pixel buffers (1 MiB and up) of OpenCV matrices are kept when
// released and handed out again for the next matrix of the same size, so a
// stream of frames stops faulting in fresh pages for every picture. At most
// `kMaxKeptBytes` are kept; the buffers released longest ago go first.
struct BufferPool {
    static constexpr size_t kMinPooledBytes = size_t{1} << 20;
    static constexpr size_t kMaxKeptBytes = size_t{384} << 20;

    // Makes the pool OpenCV's default allocator (once per process).
    static void install();
    // Bytes currently kept for reuse.
    static size_t keptBytes();
};

}  // namespace kalvio
