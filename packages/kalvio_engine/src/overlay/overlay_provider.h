#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace tk {
class MethodChannel;
}

namespace kalvio {

// One overlay raster of App and the blend mode it is laid over the frame with.
struct OverlayImage {
    Image image;
    std::string mode;
    // The pixels that are not fully transparent (storage rows, top-down);
    // outside it the raster changes nothing in any mode.
    cv::Rect box;
};

// The engine's one overlay provider. During exports it asks App for the
// rasters of the layers above the main track ("overlayFrame" on the engine's
// method channel), waiting on the rendering thread for the answer, and keeps
// the rasters of the last answer so an unchanged frame costs App only its key.
// The plug-in hands it that channel at registration.
class OverlayProvider {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    OverlayProvider() = default;
    OverlayProvider(const OverlayProvider&) = delete;
    OverlayProvider& operator=(const OverlayProvider&) = delete;

    static OverlayProvider& shared();

    void setChannel(std::shared_ptr<const tk::MethodChannel> channel);
    std::shared_ptr<const tk::MethodChannel> channel() const;

    // How long a frame waits for App's answer.
    void setTimeout(std::chrono::milliseconds timeout);

    // The rasters for composition millisecond `ms`, lowest first. Blocks the
    // calling thread until App answers or the time-out passes; on the UI thread
    // (which delivers the answer) or without a channel it asks nothing and
    // returns nothing. A late answer repeats the previous frame's rasters and
    // says so in the log ("kalvio.overlay"); a failed one gives none for this frame.
    std::vector<OverlayImage> images(int64_t ms);

    // `overlay` laid over `frame` with the blend mode named `mode` (exact
    // names; any other name is plain source-over). An overlay of another size
    // lies with its origin at the frame's origin (bottom-left).
    static Image blend(const Image& overlay, const Image& frame, std::string_view mode);

    // `frame` with every raster of millisecond `ms` blended over it in order,
    // in place when nothing else holds its pixels. The frame renderer's whole
    // overlay step.
    Image composite(Image frame, int64_t ms);

    // Forgets the last answer; each export starts with it.
    void reset();

    // The key of the last decoded answer (none after reset).
    std::optional<std::string> lastKey() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const tk::MethodChannel> channel_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    std::optional<std::string> lastKey_;
    std::vector<OverlayImage> lastImages_;
};

}  // namespace kalvio
