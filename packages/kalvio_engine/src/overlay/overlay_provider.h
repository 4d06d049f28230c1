#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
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
// While an export runs at a known frame rate it asks for the next few frames
// ahead, so their answers are mostly there when their frames are drawn.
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

    // Forgets the last answer and the requests still out, and stops asking
    // ahead; each export starts with it.
    void reset();

    // From now on, a frame of the `frameCount` frames at `fps` frames a second
    // asks for the next few frames too (fewer for large frames: each answer
    // holds its rasters until its frame is drawn). Frames are still answered
    // one by one, in the order asked; a frame drawn out of that order asks
    // for itself alone.
    void askAhead(int fps, int64_t frameCount, int width, int height);

    // The key of the last decoded answer (none after reset).
    std::optional<std::string> lastKey() const;

private:
    struct Answer;
    struct Asked {
        int64_t frame = 0;
        int64_t ms = 0;
        std::shared_ptr<Answer> answer;
    };
    std::shared_ptr<Answer> ask(const tk::MethodChannel& channel, int64_t ms, const std::string* have) const;
    int64_t msOfFrame(int64_t n) const;

    mutable std::mutex mutex_;
    std::shared_ptr<const tk::MethodChannel> channel_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    std::optional<std::string> lastKey_;
    std::vector<OverlayImage> lastImages_;
    // Requests out for the frames after the one being drawn, in frame order.
    std::deque<Asked> asked_;
    int aheadFps_ = 0;
    int64_t aheadCount_ = 0;
    int aheadFrames_ = 0;
};

}  // namespace kalvio
