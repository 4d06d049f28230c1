#pragma once

#include <memory>
#include <mutex>

namespace kalvio {

class FrameRenderer;

// The frame renderer shared by every instruction of one composition. Its
// owner may swap it while frames are drawn; each frame takes one reference at
// its start and is drawn wholly with it.
class RendererBox {
public:
    RendererBox() = default;
    explicit RendererBox(std::shared_ptr<FrameRenderer> renderer) : renderer_(std::move(renderer)) {}

    std::shared_ptr<FrameRenderer> renderer() const {
        std::lock_guard lock(mutex_);
        return renderer_;
    }
    void setRenderer(std::shared_ptr<FrameRenderer> renderer) {
        std::lock_guard lock(mutex_);
        renderer_ = std::move(renderer);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<FrameRenderer> renderer_;
};

}  // namespace kalvio
