/*
 * Hands out BGRA frame buffers and takes them back when the last copy of a frame goes, through the
 * deleter of the frame's shared pointer. The pool keeps free buffers of one byte size at a time,
 * under a mutex it shares with those deleters.
 */
#include "media/frame.h"

#include <cstdlib>
#include <new>

namespace kalvio {

QImage BgraFrame::asImage() const {
    if (!data) return {};
    // Little-endian BGRA bytes are Qt's ARGB32 words.
    return QImage(data, width, height, stride, QImage::Format_ARGB32_Premultiplied);
}

FramePool::State::~State() {
    for (uint8_t* p : free) std::free(p);
}

FramePool::FramePool(size_t maxFree) : state_(std::make_shared<State>()) {
    state_->maxFree = maxFree;
}

size_t FramePool::freeCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->free.size();
}

BgraFrame FramePool::acquire(int width, int height) {
    BgraFrame f;
    if (width <= 0 || height <= 0) return f;
    // Rows are padded to 64 bytes: width 100 needs 400 and gets 448. The total is then a multiple
    // of 64 too, as aligned_alloc requires.
    const int stride = (width * 4 + 63) / 64 * 64;
    const size_t bytes = static_cast<size_t>(stride) * height;
    uint8_t* buf = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->bytes != bytes) {
            for (uint8_t* p : state_->free) std::free(p);
            state_->free.clear();
            state_->bytes = bytes;
        }
        if (!state_->free.empty()) {
            buf = state_->free.back();
            state_->free.pop_back();
        }
    }
    if (!buf) {
        buf = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
        if (!buf) throw std::bad_alloc();
    }
    // A weak pointer lets frames outlive the pool; their buffers are then freed directly.
    std::weak_ptr<State> weak = state_;
    f.storage = std::shared_ptr<uint8_t>(buf, [weak, bytes](uint8_t* p) {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            if (s->bytes == bytes && s->free.size() < s->maxFree) {
                s->free.push_back(p);
                return;
            }
        }
        std::free(p);
    });
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.data = buf;
    return f;
}

}  // namespace kalvio
