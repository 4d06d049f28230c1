#include "compositor/composition_video_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

#include <pthread.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include "compositor/compositor.h"
#include "render/frame_renderer.h"
#include "media/engine_error.h"
#include "media/video_decoder.h"

namespace kalvio {

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The decoder of a track's current file. An open decoder keeps its picture
// pool (tens of MB at 1080p) however long it idles, so the one a track leaves
// is closed: on a track the pieces alternate with the other track's, and a
// piece from the file of the track's previous piece (one cut in two around an
// insert) still finds it open. Reopening a file costs milliseconds. With a
// shelf, decoders come from it and go back to it instead.
class DecoderCache {
public:
    // `interrupt`: raised when the reader stops, so a decoder halfway to a picture no one
    // waits for any more stops between pictures.
    DecoderCache(int track, std::shared_ptr<DecoderShelf> shelf, const std::atomic<bool>* interrupt)
        : track_(track), shelf_(std::move(shelf)), interrupt_(interrupt) {}
    ~DecoderCache() { release(); }

    VideoDecoder& get(const std::string& path) {
        if (!decoder_ || path_ != path) {
            release();  // its pool goes before the next one fills
            if (shelf_) decoder_ = shelf_->take(track_, path);
            if (!decoder_) opened_ = true;
            if (!decoder_)
                decoder_ = std::make_unique<VideoDecoder>(
                    path, shelf_ && shelf_->threads() > 0 ? shelf_->threads() : threads());
            path_ = path;
            decoder_->setInterrupt(interrupt_);
        }
        return *decoder_;
    }
    // A failure leaves the decoder in no state worth keeping.
    void drop() { decoder_.reset(); }
    bool opened() const { return opened_; }

private:
    void release() {
        if (decoder_) decoder_->setInterrupt(nullptr);  // the flag dies with its reader
        if (decoder_ && shelf_) shelf_->put(track_, path_, std::move(decoder_));
        decoder_.reset();
    }
    // Both tracks decode beside the compositor and the encoder: a few
    // threads each, not one per core, so the frames their threads hold do
    // not grow with the machine. The playing track alone must keep the
    // encoder fed, and the scheduler shares the cores thread by thread with
    // the encoder's many: with a third of the cores it fell behind at every
    // piece and left the encoder's threads waiting. Two cores keep one.
    static int threads() { return std::clamp((av_cpu_count() + 1) / 2, 1, 4); }

    int track_;
    std::shared_ptr<DecoderShelf> shelf_;
    const std::atomic<bool>* interrupt_;
    std::string path_;
    std::unique_ptr<VideoDecoder> decoder_;
    bool opened_ = false;
};

struct PoolUninit {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

// A track's pictures shrunk to the size the preview shows them at, beside its
// decoding, into buffers that go back to their pool when the compositor lets
// the frame go.
class ShownPictures {
public:
    av::FramePtr shrink(const AVFrame* src, int w, int h) {
        // Rows padded as SlicedScaler's own: its scaler writes whole blocks of pixels.
        const int rowBytes = (w * 4 + 63) & ~63;
        const size_t bytes = static_cast<size_t>(rowBytes) * (h + 1) + 64;
        if (!pool_ || bytes != bytes_) {
            pool_.reset(av_buffer_pool_init(bytes, nullptr));
            if (!pool_) throw std::bad_alloc();
            bytes_ = bytes;
        }
        av::FramePtr f = av::makeFrame();
        f->format = AV_PIX_FMT_BGRA;
        f->width = w;
        f->height = h;
        f->buf[0] = av_buffer_pool_get(pool_.get());
        if (!f->buf[0]) throw std::bad_alloc();
        f->data[0] = f->buf[0]->data;
        f->linesize[0] = rowBytes;
        scaler_.scale(src, f.get());
        return f;
    }

private:
    // One thread: the track's decoder and the compositor keep the other cores busy.
    SlicedScaler scaler_{1};
    std::unique_ptr<AVBufferPool, PoolUninit> pool_;
    size_t bytes_ = 0;
};

}  // namespace

DecoderShelf::DecoderShelf(int threads) : threads_(threads) {}
DecoderShelf::~DecoderShelf() = default;

std::unique_ptr<VideoDecoder> DecoderShelf::take(int track, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->track == track && it->path == path) {
            std::unique_ptr<VideoDecoder> d = std::move(it->decoder);
            kept_.erase(it);
            return d;
        }
    }
    return nullptr;
}

void DecoderShelf::put(int track, const std::string& path, std::unique_ptr<VideoDecoder> decoder) {
    if (!decoder) return;
    std::unique_ptr<VideoDecoder> gone;  // closed outside the lock
    std::lock_guard lock(mutex_);
    kept_.push_back({track, path, std::move(decoder)});
    if (kept_.size() > kKeep) {
        gone = std::move(kept_.front().decoder);
        kept_.erase(kept_.begin());
    }
}

CompositionVideoReader::CompositionVideoReader(const Composition& composition,
                                               std::vector<CompositionInstruction> instructions, double fps,
                                               Target target, int64_t firstFrame, std::shared_ptr<DecoderShelf> shelf,
                                               bool lookAhead, bool shrinkEarly)
    : composition_(composition), instructions_(std::move(instructions)), fps_(fps), target_(target),
      rendered_(deep(target) ? kDeepAhead : kDrawnAhead), lookAhead_(lookAhead), shrinkEarly_(shrinkEarly), shelf_(std::move(shelf)) {
    firstTimes_.made = nowSeconds();
    // Frame n exists while n / fps < duration.
    count_ = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(composition_.duration * fps_ - 1e-6)));
    instructionOf_.resize(static_cast<size_t>(count_));
    size_t at = 0;
    for (int64_t n = 0; n < count_; ++n) {
        const double t = static_cast<double>(n) / fps_;
        while (at + 1 < instructions_.size() && instructions_[at].end <= t) ++at;
        instructionOf_[static_cast<size_t>(n)] = at;
    }
    first_ = std::clamp<int64_t>(firstFrame, 0, count_);
    // Each queued picture keeps its decoder's buffer (3 MB at 1080p) out of the
    // pool; a few cover a slow key frame, and an idle track's seek happens
    // while it waits anyway.
    const bool preview = target_.format == AV_PIX_FMT_BGRA || target_.format == AV_PIX_FMT_RGBA;
    for (const CompositionTrack& track : composition_.video)
        feeds_.push_back({track.id, std::make_unique<BoundedQueue<Decoded>>(deep(target_) ? kDeepAhead : kDecodedAhead),
                          shrinkEarly_ && preview ? std::make_unique<BoundedQueue<Decoded>>(1) : nullptr});
    for (Feed& f : feeds_) {
        decoders_.emplace_back([this, &f] { decodeLoop(f); });
        if (f.toShrink) shrinkers_.emplace_back([this, &f] { shrinkLoop(f); });
    }
    renderer_ = std::jthread([this] { renderLoop(); });
}

CompositionVideoReader::~CompositionVideoReader() {
    stop();
    for (auto& d : decoders_)
        if (d.joinable()) d.join();
    for (auto& d : shrinkers_)
        if (d.joinable()) d.join();
    if (renderer_.joinable()) renderer_.join();
}

void CompositionVideoReader::closeAll() {
    for (Feed& f : feeds_) {
        f.queue->close();
        if (f.toShrink) f.toShrink->close();
    }
    rendered_.close();
}

void CompositionVideoReader::stop() {
    stopping_ = true;
    closeAll();
    free_.close();
    firstDrawn_ = true;
    firstDrawn_.notify_all();
    setLookAhead(true);
}

void CompositionVideoReader::setLookAhead(bool on) {
    if (lookAhead_.exchange(on) == on) return;
    lookAhead_.notify_all();
}

void CompositionVideoReader::joinDecoders() {
    for (auto& d : decoders_)
        if (d.joinable()) d.join();
}

void CompositionVideoReader::fail(std::exception_ptr e) {
    {
        std::lock_guard lock(errorMutex_);
        if (!error_) error_ = e;
    }
    closeAll();
    firstDrawn_ = true;
    firstDrawn_.notify_all();
}

CompositionVideoReader::Feed* CompositionVideoReader::feed(int track) {
    for (Feed& f : feeds_)
        if (f.track == track) return &f;
    return nullptr;
}

void CompositionVideoReader::decodeLoop(Feed& feed) {
    pthread_setname_np(pthread_self(), "kalvio.decode");
    DecoderCache decoders(feed.track, shelf_, &stopping_);
    // However it ends, the shrinking thread ends after what it has.
    struct Done {
        BoundedQueue<Decoded>* q;
        ~Done() {
            if (q) q->close();
        }
    } done{feed.toShrink.get()};
    BoundedQueue<Decoded>& out = feed.toShrink ? *feed.toShrink : *feed.queue;
    try {
        const CompositionTrack* track = composition_.track(feed.track);
        for (int64_t n = first_; n < count_ && !stopping_; ++n) {
            if (instructions_.empty()) break;
            if (n > first_) {
                lookAhead_.wait(false);
                if (stopping_) break;
            }
            const CompositionInstruction& ins = instructions_[instructionOf_[static_cast<size_t>(n)]];
            const auto& ids = ins.trackIds;
            if (std::find(ids.begin(), ids.begin() + std::min<size_t>(ids.size(), 2), feed.track) ==
                ids.begin() + std::min<size_t>(ids.size(), 2))
                continue;
            const double t = static_cast<double>(n) / fps_;
            Decoded d;
            d.n = n;
            const TrackSpan* span = track ? track->spanAt(t) : nullptr;
            // Window and span edges are computed apart; a frame on an edge
            // still finds its media.
            if (!span && track) span = track->spanAt(t + 1e-6);
            if (!span && track) span = track->spanAt(t - 1e-6);
            if (span) {
                VideoDecoder& dec = decoders.get(span->path);
                const double ready = nowSeconds();
                const int64_t pictures = dec.picturesDecoded();
                const double seeking = dec.seekSeconds();
                // A microsecond of slack keeps rounding from landing just
                // before the frame that starts at the mapped time.
                // Held back, the first frame is all this reader decodes for now (a paused seek).
                const bool nothingAfter = n == first_ && !lookAhead_.load();
                const AVFrame* decoded = dec.frameAt(span->sourceTime(t) + 1e-6, nothingAfter);
                d.frame.reset(av_frame_clone(decoded));
                if (!d.frame) throw std::bad_alloc();
                if (const auto size = feed.toShrink ? shrinkTo(ins, feed.track, t, decoded) : std::nullopt)
                    std::tie(d.shrinkWidth, d.shrinkHeight) = *size;
                if (n == first_) {
                    std::lock_guard lock(firstMutex_);
                    firstTimes_.decoderReady = std::max(firstTimes_.decoderReady, ready);
                    firstTimes_.decoded = std::max(firstTimes_.decoded, nowSeconds());
                    firstTimes_.pictures += dec.picturesDecoded() - pictures;
                    firstTimes_.seekSeconds += dec.seekSeconds() - seeking;
                    firstTimes_.opened = firstTimes_.opened || decoders.opened();
                }
            }
            if (!out.push(std::move(d))) return;
            if (n == first_) firstDrawn_.wait(false);
        }
    } catch (const DecodeInterrupted&) {
        // Stopped halfway to a picture: the decoder is sound and seeks afresh for its next reader.
    } catch (...) {
        decoders.drop();
        fail(std::current_exception());
    }
}

void CompositionVideoReader::shrinkLoop(Feed& feed) {
    pthread_setname_np(pthread_self(), "kalvio.shrink");
    try {
        ShownPictures shown;
        while (auto d = feed.toShrink->pop()) {
            if (stopping_) return;  // nobody waits for what is left
            if (d->shrinkWidth > 0) {
                d->frame = shown.shrink(d->frame.get(), d->shrinkWidth, d->shrinkHeight);  // the big one goes
                d->shown = true;
                ++shrunk_;
            }
            if (!feed.queue->push(std::move(*d))) return;
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void CompositionVideoReader::renderLoop() {
    pthread_setname_np(pthread_self(), "kalvio.composit");
    // Before the frame is handed on, so whoever takes it finds the time.
    auto timeDrawn = [this] {
        std::lock_guard lock(firstMutex_);
        if (firstTimes_.drawn == 0) firstTimes_.drawn = nowSeconds();
    };
    auto drewFirst = [this] {
        if (firstDrawn_.exchange(true)) return;
        firstDrawn_.notify_all();
    };
    try {
        Compositor compositor;
        int counted = 0;
        for (int64_t n = first_; n < count_ && !stopping_; ++n) {
            const CompositionInstruction& ins = instructions_.at(instructionOf_[static_cast<size_t>(n)]);
            av::FramePtr sources[2];
            bool shown[2] = {false, false};
            for (size_t k = 0; k < ins.trackIds.size() && k < 2; ++k) {
                Feed* f = feed(ins.trackIds[k]);
                if (!f) continue;
                auto d = f->queue->pop();
                if (!d) return;  // stopped or failed
                if (d->n != n) throw CompositorError();
                sources[k] = std::move(d->frame);
                shown[k] = d->shown;
            }
            if (sources[0] && !shown[0] && passThrough(ins, static_cast<double>(n) / fps_, sources[0].get())) {
                // The decoded picture is already the output frame.
                av::FramePtr same = std::move(sources[0]);
                same->pts = n;
                same->opaque = nullptr;  // not the reader's own: recycle() lets it go
                ++plain_;
                timeDrawn();
                if (!rendered_.push(std::move(same))) return;
                drewFirst();
                continue;
            }
            av::FramePtr out;
            // Reuse a written frame when one is back; the encoder may still
            // hold a reference, in which case the buffers are replaced.
            if (auto reused = free_.tryPop()) out = std::move(*reused);
            if (!out) {
                out = av::makeFrame();
                out->format = target_.format;
                out->width = target_.width;
                out->height = target_.height;
                out->opaque = this;
                const int rc = av_frame_get_buffer(out.get(), 0);
                if (rc < 0) throw MediaError("Cannot allocate frame", rc);
            } else {
                const int rc = av_frame_make_writable(out.get());
                if (rc < 0) throw MediaError("Cannot allocate frame", rc);
            }
            if (!sources[0]) throw CompositorError();
            compositor.render(ins, static_cast<double>(n) / fps_, SourcePicture{sources[0].get(), shown[0]},
                              SourcePicture{sources[1].get(), shown[1]}, out.get());
            out->pts = n;
            if (compositor.plainFrames() > counted) {
                ++plain_;
                counted = compositor.plainFrames();
            }
            timeDrawn();
            if (!rendered_.push(std::move(out))) return;
            drewFirst();
        }
        rendered_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

bool CompositionVideoReader::deep(const Target& target) {
    const bool preview = target.format == AV_PIX_FMT_BGRA || target.format == AV_PIX_FMT_RGBA;
    return !preview && av_cpu_count() > 2;
}

bool CompositionVideoReader::passThrough(const CompositionInstruction& ins, double t, const AVFrame* src) const {
    if (ins.seg2 || !ins.box || src->format != target_.format || src->width != target_.width ||
        src->height != target_.height)
        return false;
    // Only pictures already in the output's colours (BT.709, limited range).
    const bool bt709 = src->colorspace == AVCOL_SPC_BT709 ||
                       (src->colorspace == AVCOL_SPC_UNSPECIFIED && src->height >= 720);
    if (!bt709 || src->color_range == AVCOL_RANGE_JPEG) return false;
    const auto renderer = ins.box->renderer();
    if (!renderer || renderer->width() != src->width || renderer->height() != src->height) return false;
    const auto region = renderer->plainRegion(ins.seg, t, src->width, src->height);
    return region && *region == FrameRenderer::SourceRegion{0, 0, src->width, src->height};
}

std::optional<std::pair<int, int>> CompositionVideoReader::shrinkTo(const CompositionInstruction& ins, int track,
                                                                    double t, const AVFrame* src) const {
    if (!shrinkEarly_ || !ins.box || !opaqueEightBit(src)) return std::nullopt;
    const auto& ids = ins.trackIds;
    const SegmentPlacement* seg = !ids.empty() && ids[0] == track ? &ins.seg
                                  : ids.size() >= 2 && ids[1] == track && ins.seg2 ? &*ins.seg2
                                                                                   : nullptr;
    if (!seg) return std::nullopt;
    const auto renderer = ins.box->renderer();
    if (!renderer) return std::nullopt;
    // Whatever draws the frame then reads the picture at this size, through the same scaler,
    // save a plain frame, which scales the first picture straight into the output.
    const auto size = renderer->shrunkSize(*seg, t, src->width, src->height);
    if (!size || (seg == &ins.seg && renderer->plainRegion(ins.seg, t, src->width, src->height))) return std::nullopt;
    return size;
}

CompositionVideoReader::FirstFrame CompositionVideoReader::firstFrame() const {
    std::lock_guard lock(firstMutex_);
    return firstTimes_;
}

av::FramePtr CompositionVideoReader::next() {
    auto f = rendered_.pop();
    if (f) return std::move(*f);
    std::lock_guard lock(errorMutex_);
    if (error_) std::rethrow_exception(error_);
    return nullptr;
}

void CompositionVideoReader::recycle(av::FramePtr frame) {
    // A decoded picture handed on as it is holds its decoder's buffer; a pool of them would keep
    // up to 16 such buffers (12 MB each at 4K) from going back to the decoder.
    if (frame && frame->opaque == this) free_.tryPush(std::move(frame));
}

}  // namespace kalvio
