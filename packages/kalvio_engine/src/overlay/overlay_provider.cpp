#include "overlay/overlay_provider.h"

#include <QLoggingCategory>
#include <QString>

#include <semaphore>

#include "overlay/blend_modes.h"
#include "overlay/rgba_image.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/ui_thread.h"

namespace kalvio {

Q_LOGGING_CATEGORY(overlayLog, "kalvio.overlay")

namespace {

// One request's answer box; shared with the reply callback so a late answer
// lands in memory that is still alive and is dropped with it.
struct PendingAnswer {
    std::binary_semaphore done{0};
    std::optional<tk::EncodableMap> reply;
};

}  // namespace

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
}

std::optional<std::string> OverlayProvider::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

std::vector<OverlayImage> OverlayProvider::images(int64_t ms) {
    std::shared_ptr<const tk::MethodChannel> channel;
    std::chrono::milliseconds timeout;
    std::string have;
    {
        std::lock_guard lock(mutex_);
        channel = channel_;
        timeout = timeout_;
        have = lastKey_.value_or("");
    }
    if (!channel) return {};
    // The answer arrives on the UI thread; waiting there would never end.
    if (tk::isUiThread()) return {};

    auto pending = std::make_shared<PendingAnswer>();
    // App answers with the key alone only when it equals the key named here,
    // so App never assumes the engine holds rasters it dropped or never got.
    tk::EncodableMap args{{"t", ms}, {"have", have}};
    channel->invokeMethod("overlayFrame", std::move(args), [pending](tk::MethodResponse response) {
        if (response.isSuccess() && response.value.isMap()) pending->reply = response.value.get<tk::EncodableMap>();
        pending->done.release();
    });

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

    std::lock_guard lock(mutex_);
    if (key.empty()) {
        lastKey_ = std::string();
        lastImages_.clear();
        return {};
    }
    const tk::EncodableValue* groups = reply.find("g");
    if (!groups) {
        if (lastKey_ && *lastKey_ == key) return lastImages_;
        // A key alone that is not ours: the rasters it stands for never reached
        // us. Keep nothing, so the next request asks for them in full.
        lastKey_.reset();
        lastImages_.clear();
        return {};
    }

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
