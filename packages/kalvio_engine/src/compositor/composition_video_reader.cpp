#include "compositor/composition_video_reader.h"

#include <cmath>
#include <list>
#include <map>

#include <pthread.h>

#include "compositor/compositor.h"
#include "media/engine_error.h"
#include "media/video_decoder.h"

namespace kalvio {

namespace {

// Decoders by (track, file), the least recently used dropped beyond a few.
class DecoderCache {
public:
    VideoDecoder& get(int track, const std::string& path) {
        const auto key = std::make_pair(track, path);
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->first == key) {
                items_.splice(items_.begin(), items_, it);
                return *items_.front().second;
            }
        }
        items_.emplace_front(key, std::make_unique<VideoDecoder>(path));
        if (items_.size() > 6) items_.pop_back();
        return *items_.front().second;
    }

private:
    std::list<std::pair<std::pair<int, std::string>, std::unique_ptr<VideoDecoder>>> items_;
};

}  // namespace

CompositionVideoReader::CompositionVideoReader(const Composition& composition,
                                               std::vector<CompositionInstruction> instructions, double fps,
                                               Target target)
    : composition_(composition), instructions_(std::move(instructions)), fps_(fps), target_(target) {
    // Frame n exists while n / fps < duration.
    count_ = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(composition_.duration * fps_ - 1e-6)));
    decoder_ = std::jthread([this] { decodeLoop(); });
    renderer_ = std::jthread([this] { renderLoop(); });
}

CompositionVideoReader::~CompositionVideoReader() {
    stop();
    if (decoder_.joinable()) decoder_.join();
    if (renderer_.joinable()) renderer_.join();
}

void CompositionVideoReader::stop() {
    stopping_ = true;
    decoded_.close();
    rendered_.close();
    free_.close();
}

void CompositionVideoReader::fail(std::exception_ptr e) {
    {
        std::lock_guard lock(errorMutex_);
        if (!error_) error_ = e;
    }
    decoded_.close();
    rendered_.close();
}

void CompositionVideoReader::decodeLoop() {
    pthread_setname_np(pthread_self(), "kalvio.decode");
    try {
        DecoderCache decoders;
        size_t at = 0;
        for (int64_t n = 0; n < count_ && !stopping_; ++n) {
            const double t = static_cast<double>(n) / fps_;
            while (at + 1 < instructions_.size() && instructions_[at].end <= t) ++at;
            const CompositionInstruction* ins = instructions_.empty() ? nullptr : &instructions_[at];
            Decoded d;
            d.n = n;
            d.ins = ins;
            if (ins) {
                for (size_t k = 0; k < ins->trackIds.size() && k < 2; ++k) {
                    const CompositionTrack* track = composition_.track(ins->trackIds[k]);
                    const TrackSpan* span = track ? track->spanAt(t) : nullptr;
                    if (!span) continue;
                    VideoDecoder& dec = decoders.get(track->id, span->path);
                    // A microsecond of slack keeps rounding from landing just
                    // before the frame that starts at the mapped time.
                    av::FramePtr copy(av_frame_clone(dec.frameAt(span->sourceTime(t) + 1e-6)));
                    if (!copy) throw std::bad_alloc();
                    (k == 0 ? d.first : d.second) = std::move(copy);
                }
            }
            if (!decoded_.push(std::move(d))) return;
        }
        decoded_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

void CompositionVideoReader::renderLoop() {
    pthread_setname_np(pthread_self(), "kalvio.composit");
    try {
        Compositor compositor;
        while (auto d = decoded_.pop()) {
            if (stopping_) return;
            av::FramePtr out;
            // Reuse a written frame when one is back; the encoder may still
            // hold a reference, in which case the buffers are replaced.
            if (auto reused = free_.tryPop()) out = std::move(*reused);
            if (!out) {
                out = av::makeFrame();
                out->format = target_.format;
                out->width = target_.width;
                out->height = target_.height;
                const int rc = av_frame_get_buffer(out.get(), 0);
                if (rc < 0) throw MediaError("Cannot allocate frame", rc);
            } else {
                const int rc = av_frame_make_writable(out.get());
                if (rc < 0) throw MediaError("Cannot allocate frame", rc);
            }
            if (!d->ins || !d->first) throw CompositorError();
            compositor.render(*d->ins, static_cast<double>(d->n) / fps_, d->first.get(), d->second.get(), out.get());
            out->pts = d->n;
            plain_ = compositor.plainFrames();
            if (!rendered_.push(std::move(out))) return;
        }
        rendered_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

av::FramePtr CompositionVideoReader::next() {
    auto f = rendered_.pop();
    if (f) return std::move(*f);
    std::lock_guard lock(errorMutex_);
    if (error_) std::rethrow_exception(error_);
    return nullptr;
}

void CompositionVideoReader::recycle(av::FramePtr frame) {
    if (frame) free_.tryPush(std::move(frame));
}

}  // namespace kalvio
