#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>

namespace kalvio {

// An 8-bit BGRA picture (byte order B, G, R, A; premultiplied alpha) with its
// presentation time. The pixels are shared: copies are cheap and see the same
// buffer, which returns to its pool when the last copy goes.
struct BgraFrame {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row, a multiple of 64
    uint8_t* data = nullptr;
    double pts = 0;  // seconds
    std::shared_ptr<uint8_t> storage;

    bool isNull() const { return data == nullptr; }
    uint8_t* row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
    // A QImage over the same pixels (no copy); valid while this frame lives.
    QImage asImage() const;
};

// Recycles frame buffers so a steady per-frame path allocates nothing.
// Buffers of another size are dropped when they come back. Thread-safe.
class FramePool {
public:
    explicit FramePool(size_t maxFree = 8);
    BgraFrame acquire(int width, int height);
    // Buffers waiting for reuse (for tests and statistics).
    size_t freeCount() const;

private:
    struct State {
        std::mutex mutex;
        std::vector<uint8_t*> free;
        size_t bytes = 0;
        size_t maxFree = 8;
        ~State();
    };
    std::shared_ptr<State> state_;
};

}  // namespace kalvio
