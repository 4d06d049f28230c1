#include "overlay/overlay_provider.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cmath>
#include <semaphore>

#include "overlay/blend_modes.h"
#include "overlay/rgba_image.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/ui_thread.h"

namespace kalvio {

Q_LOGGING_CATEGORY(overlayLog, "kalvio.overlay")

// One request's answer box; shared with the reply callback so a late answer
// lands in memory that is still alive and is dropped with it.
struct OverlayProvider::Answer {
    std::binary_semaphore done{0};
    std::optional<tk::EncodableMap> reply;
};

OverlayProvider& OverlayProvider::shared() {
    static OverlayProvider provider;
    return provider;
}

void OverlayProvider::setChannel(std::shared_ptr<const tk::MethodChannel> channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}

std::shared_ptr<const tk::MethodChannel> OverlayProvider::channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

void OverlayProvider::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

void OverlayProvider::reset() {
    std::lock_guard lock(mutex_);
    lastKey_.reset();
    lastImages_.clear();
    asked_.clear();
    aheadFps_ = 0;
    aheadCount_ = 0;
    aheadFrames_ = 0;
}

void OverlayProvider::askAhead(int fps, int64_t frameCount, int width, int height) {
    // Answers out hold their rasters: at most about 128 MB of them (three
    // frames at 1080p, two at 4K, for one group each).
    constexpr double kAheadBytes = 128.0 * 1024 * 1024;
    const double frameBytes = std::max(1.0, double(width) * double(height) * 4);
    const int frames = std::clamp(static_cast<int>(kAheadBytes / frameBytes) - 1, 0, 3);
    std::lock_guard lock(mutex_);
    aheadFps_ = std::max(0, fps);
    aheadCount_ = frameCount;
    aheadFrames_ = frames;
}

int64_t OverlayProvider::msOfFrame(int64_t n) const {
    // As the frame renderer names frame n: n / fps seconds, in milliseconds
    // rounded half away from zero.
    const double t = static_cast<double>(n) / aheadFps_;
    return std::llround(t * 1000);
}

std::shared_ptr<OverlayProvider::Answer> OverlayProvider::ask(const tk::MethodChannel& channel, int64_t ms,
                                                              const std::string* have) const {
    auto pending = std::make_shared<Answer>();
    // App answers with the key alone only when it equals the key named here,
    // so App never assumes the engine holds rasters it dropped or never got.
    // A request asked ahead cannot name it yet: it says it will hold what App
    // answers to the request before it, and a key alone that turns out not to
    // be held is asked for again.
    tk::EncodableMap args{{"t", ms}};
    if (have) {
        args.set("have", *have);
    } else {
        args.set("follows", true);
    }
    channel.invokeMethod("overlayFrame", std::move(args), [pending](tk::MethodResponse response) {
        if (response.isSuccess() && response.value.isMap()) pending->reply = response.value.get<tk::EncodableMap>();
        pending->done.release();
    });
    return pending;
}

std::optional<std::string> OverlayProvider::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

std::vector<OverlayImage> OverlayProvider::images(int64_t ms) {
    // The answer arrives on the UI thread; waiting there would never end.
    if (tk::isUiThread()) return {};
    std::shared_ptr<const tk::MethodChannel> channel;
    std::chrono::milliseconds timeout;
    std::string have;
    std::shared_ptr<Answer> pending;
    bool follows = false;
    std::vector<Asked> ahead;
    {
        std::lock_guard lock(mutex_);
        channel = channel_;
        timeout = timeout_;
        have = lastKey_.value_or("");
        if (!channel) return {};
        if (!asked_.empty() && asked_.front().ms == ms) {
            pending = std::move(asked_.front().answer);
            follows = true;
            asked_.pop_front();
        } else {
            // Not the frames asked for: their answers are dropped as they come.
            asked_.clear();
        }
        if (aheadFps_ > 0) {
            const int64_t n = std::llround(static_cast<double>(ms) * aheadFps_ / 1000);
            if (msOfFrame(n) == ms) {
                int64_t next = asked_.empty() ? n + 1 : asked_.back().frame + 1;
                for (size_t k = asked_.size(); k < static_cast<size_t>(aheadFrames_) && next < aheadCount_; ++k, ++next)
                    ahead.push_back({next, msOfFrame(next), nullptr});
            }
        }
    }
    // In the order App answers: this frame's request before those after it.
    if (!pending) pending = ask(*channel, ms, &have);
    if (!ahead.empty()) {
        for (Asked& a : ahead) a.answer = ask(*channel, a.ms, nullptr);
        std::lock_guard lock(mutex_);
        for (Asked& a : ahead) asked_.push_back(std::move(a));
    }

    for (;;) {
        if (!pending->done.try_acquire_for(timeout)) {
            std::lock_guard lock(mutex_);
            // A repeated overlay is a visible fault in the output: it goes on record.
            qCWarning(overlayLog).noquote()
                << QStringLiteral("overlay: no answer for %1 ms within %2 ms; %3")
                       .arg(ms)
                       .arg(static_cast<qint64>(timeout.count()))
                       .arg(lastImages_.empty() ? QStringLiteral("the frame is drawn without an overlay")
                                                : QStringLiteral("the previous frame's overlay is reused"));
            return lastImages_;
        }
        if (!pending->reply) return {};
        const tk::EncodableMap& reply = *pending->reply;

        std::string key;
        if (const auto* k = reply.find("k"); k && k->isString()) key = k->get<std::string>();

        std::unique_lock lock(mutex_);
        if (key.empty()) {
            lastKey_ = std::string();
            lastImages_.clear();
            return {};
        }
        if (reply.find("g")) break;
        if (lastKey_ && *lastKey_ == key) return lastImages_;
        if (!follows) {
            // A key alone that is not ours: the rasters it stands for never reached
            // us. Keep nothing, so the next request asks for them in full.
            lastKey_.reset();
            lastImages_.clear();
            return {};
        }
        // Asked ahead, and the answer before it was not taken (late, or for a
        // frame not drawn): ask again, naming what is held. The requests after
        // it follow answers not taken either.
        asked_.clear();
        have = lastKey_.value_or("");
        lock.unlock();
        pending = ask(*channel, ms, &have);
        follows = false;
    }
    const tk::EncodableMap& reply = *pending->reply;
    std::string key = reply.find("k")->get<std::string>();
    const tk::EncodableValue* groups = reply.find("g");

    std::lock_guard lock(mutex_);
    // The rasters being replaced go before the new ones are decoded: each is
    // a full frame of floats (33 MB at 1080p), and two sets would be held at once.
    lastKey_.reset();
    lastImages_.clear();
    const tk::EncodableValue* wv = reply.find("w");
    const tk::EncodableValue* hv = reply.find("h");
    const int64_t w = wv ? wv->asInt(0) : 0;
    const int64_t h = hv ? hv->asInt(0) : 0;
    std::vector<OverlayImage> decoded;
    if (const auto list = groups->asListOf<tk::EncodableMap>(); list && w >= 1 && h >= 1 && w <= 32767 && h <= 32767) {
        const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        for (const tk::EncodableMap& group : *list) {
            const tk::EncodableValue* d = group.find("d");
            if (!d || !d->isBytes()) continue;
            const tk::EncodableBytes& bytes = d->get<tk::EncodableBytes>();
            if (bytes.size() < need) continue;
            OverlayImage item;
            item.image = imageFromRgba8(bytes.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w) * 4);
            const tk::EncodableValue* m = group.find("m");
            item.mode = m && m->isString() ? m->get<std::string>() : "normal";
            item.box = opaqueBox(item.image);
            decoded.push_back(std::move(item));
        }
    }
    lastKey_ = key;
    lastImages_ = decoded;
    return decoded;
}

Image OverlayProvider::blend(const Image& overlay, const Image& frame, std::string_view mode) {
    return blendImages(overlay, frame, blendModeNamed(mode));
}

Image OverlayProvider::composite(Image frame, int64_t ms) {
    const std::vector<OverlayImage> items = images(ms);
    if (items.empty()) return frame;
    // Rasters mostly cover a small part of the frame: blend there only.
    const cv::Mat& m = frame.mat();
    if (!m.u || m.u->refcount > 1) {
        Image own;
        m.copyTo(own.mat());
        frame = std::move(own);
    }
    for (const OverlayImage& item : items) blendImagesInPlace(item.image, item.box, frame, blendModeNamed(item.mode));
    return frame;
}

}  // namespace kalvio
