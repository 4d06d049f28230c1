#include "media/video_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "media/decode_pump.h"
#include "media/engine_error.h"

namespace kalvio {

VideoDecoder::VideoDecoder(const std::string& path, int threads) : src_(MediaSource::open(path)) {
    stream_ = src_->videoStream();
    if (stream_ < 0) throw EngineError::noVideoTrack();
    codec_ = av::openDecoder(src_->format()->streams[stream_], path, true, threads);
    pkt_ = av::makePacket();
    cur_ = av::makeFrame();
    next_ = av::makeFrame();
    av::keepOnlyStream(src_->format(), stream_);
    const AVStream* vs = src_->format()->streams[stream_];
    if (vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 && av_cmp_q(vs->avg_frame_rate, vs->r_frame_rate) == 0)
        frameDuration_ = av_q2d(av_inv_q(vs->avg_frame_rate));
}

VideoDecoder::~VideoDecoder() = default;

double VideoDecoder::durationOf(const AVFrame* f) const {
    if (frameDuration_ <= 0) return 0;
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const int64_t d = f->duration;
#else
    const int64_t d = f->pkt_duration;
#endif
    if (d <= 0) return 0;
    const double seconds = d * av_q2d(src_->format()->streams[stream_]->time_base);
    // Only a duration that agrees with the stream's rate is trusted.
    return std::abs(seconds - frameDuration_) <= frameDuration_ * 1e-3 ? seconds : 0;
}

bool VideoDecoder::covers(double t) const {
    // Drained early, the end of the input is not the end of the file.
    if (nextKnown_ && (haveNext_ || !drainedEarly_)) return haveNext_ ? t < nextT_ : true;
    // The next frame starts where this one ends; a time within a hair of that edge is
    // settled by decoding it.
    return curDuration_ > 0 && t < curT_ + curDuration_ - 1e-7;
}

double VideoDecoder::frameSeconds(const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) {
        const double fps = src_->nominalFrameRate();
        return lastT_ + (fps > 0 ? 1.0 / fps : 1.0 / 30);
    }
    return src_->seconds(stream_, ts);
}

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A decoded frame that holds a picture libswscale can read.
bool hasPicture(const AVFrame* f) {
    return f && f->width > 0 && f->height > 0 && f->data[0] &&
           av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format)) != nullptr;
}

}  // namespace

bool VideoDecoder::decodeNext(av::FramePtr& into, double& t) {
    int damaged = 0;
    while (!eof_) {
        if (interrupt_ && interrupt_->load(std::memory_order_relaxed)) throw DecodeInterrupted();
        int rc = avcodec_receive_frame(codec_.get(), into.get());
        if (rc >= 0) {
            if (!hasPicture(into.get())) {
                // A frame the decoder could not fill: skipped like a damaged packet.
                av_frame_unref(into.get());
                if (++damaged > 1000) throw MediaError("Cannot decode " + src_->path());
                continue;
            }
            ++pictures_;
            t = frameSeconds(into.get());
            lastT_ = t;
            return true;
        }
        if (rc == AVERROR_EOF) {
            eof_ = true;
            break;
        }
        // Damaged data (a file cut short, a broken packet) costs that frame only.
        if (rc == AVERROR_INVALIDDATA && ++damaged <= 1000) continue;
        if (rc != AVERROR(EAGAIN)) throw MediaError("Cannot decode " + src_->path(), rc);
        // Always told, so a finished preroll turns skipping off again.
        int64_t sent = AV_NOPTS_VALUE;
        if (!av::feedDecoder(src_->format(), codec_.get(), pkt_.get(), stream_, inputDone_, "Cannot decode ",
                             src_->path(), prerollUntil_.value_or(INT64_MIN), &sent)) {
            eof_ = true;
            break;
        }
        if (sent != AV_NOPTS_VALUE) {
            ++packets_;
            // The frame asked for has gone in: what comes after it is not wanted now.
            const double at = src_->seconds(stream_, sent);
            if (drainAt_ && !inputDone_ && at <= *drainAt_ && *drainAt_ < at + frameDuration_ - 1e-7) {
                avcodec_send_packet(codec_.get(), nullptr);
                inputDone_ = true;
                drainedEarly_ = true;
            }
        }
    }
    return false;
}

void VideoDecoder::reopen() {
    const double began = nowSeconds();
    ++seeks_;
    const std::string path = src_->path();
    src_ = MediaSource::open(path);
    av::keepOnlyStream(src_->format(), stream_);
    avcodec_flush_buffers(codec_.get());
    haveCur_ = haveNext_ = nextKnown_ = false;
    eof_ = inputDone_ = drainedEarly_ = false;
    seekSeconds_ += nowSeconds() - began;
}

void VideoDecoder::seekTo(double t) {
    const double began = nowSeconds();
    ++seeks_;
    AVFormatContext* fmt = src_->format();
    const int64_t ts = src_->timestamp(stream_, std::max(0.0, t));
    if (av_seek_frame(fmt, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(fmt, stream_, src_->timestamp(stream_, 0), AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    avcodec_flush_buffers(codec_.get());
    haveCur_ = haveNext_ = nextKnown_ = false;
    eof_ = inputDone_ = drainedEarly_ = false;
    seekSeconds_ += nowSeconds() - began;
}

const AVFrame* VideoDecoder::frameAt(double t, bool nothingAfter) {
    // Only where every frame lasts the same is the packet of the frame at t known on sight.
    if (nothingAfter && frameDuration_ > 0) drainAt_ = t;
    try {
        const AVFrame* f = seekAndDecode(t);
        drainAt_.reset();
        if (!hasPicture(f)) throw MediaError("No picture at " + std::to_string(t) + " s in " + src_->path());
        return f;
    } catch (...) {
        // Whatever state the failure left is not trusted: the next request
        // seeks and decodes afresh rather than handing out a stale frame.
        haveCur_ = haveNext_ = nextKnown_ = false;
        prerollUntil_.reset();
        drainAt_.reset();
        av_frame_unref(cur_.get());
        av_frame_unref(next_.get());
        throw;
    }
}

const AVFrame* VideoDecoder::seekAndDecode(double t) {
    if (haveCur_ && t >= curT_ && covers(t)) return cur_.get();
    if (haveCur_ && t < curT_ && curIsFirst_) return cur_.get();

    // A drained codec cannot read on.
    bool seek = !haveCur_ || t < curT_ || drainedEarly_;
    if (!seek && t - curT_ > kFirstSeekAfter) {
        // Far ahead: seek only when a key frame lies between here and there.
        AVStream* st = src_->format()->streams[stream_];
        const int idx = av_index_search_timestamp(st, src_->timestamp(stream_, t), AVSEEK_FLAG_BACKWARD);
        if (idx >= 0) {
            const AVIndexEntry* e = avformat_index_get_entry(st, idx);
            if (e && src_->seconds(stream_, e->timestamp) > curT_ + 1e-6) seek = true;
        } else if (avformat_index_get_entries_count(st) == 0 && t - curT_ > 10.0) {
            // No index to consult (streams like MPEG-TS): decoding that far costs more than a seek.
            seek = true;
        }
    }

    // Pictures decoded on the way to t are not shown: those no other picture refers to are
    // skipped until well short of the request (half a second, or three frames of a slow
    // stream), so the frame showing at t is always decoded. A stream whose frames all last
    // the same needs only the frame before the target as slack.
    const double fps = src_->nominalFrameRate();
    const AVStream* vs = src_->format()->streams[stream_];
    const bool constantRate = vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 &&
                              av_cmp_q(vs->avg_frame_rate, vs->r_frame_rate) == 0;
    const double margin = fps > 0 ? (constantRate ? 1.0 / fps : std::max(0.5, 3.0 / fps)) : 0.0;
    if (margin > 0 && t > margin && (seek || t - curT_ > 2 * margin))
        prerollUntil_ = src_->timestamp(stream_, t - margin);

    if (seek) {
        double target = t;
        for (int attempt = 0;; ++attempt) {
            // A first request near the start decodes from the freshly opened
            // file; one further in seeks like any other, or a decoder opened
            // for a piece late in a long file would decode all that comes before.
            bool fromStart = attempt == 0 && !haveCur_ && seeks_ == 0 && !started_ && t < kFirstSeekAfter;
            if (!fromStart) {
                if (target <= 0 && attempt > 0) {
                    // Seeking to the start did not get there (imprecise
                    // container): begin again from a fresh open.
                    reopen();
                    fromStart = true;
                } else {
                    seekTo(target);
                }
            }
            started_ = true;
            double t0 = 0;
            if (!decodeNext(cur_, t0)) {
                if (fromStart) throw MediaError("No video frame in " + src_->path());
                target = 0;
                continue;
            }
            curT_ = t0;
            curDuration_ = durationOf(cur_.get());
            haveCur_ = true;
            nextKnown_ = haveNext_ = false;
            // A seek that landed past the request retries earlier, then from the start.
            if (t0 > t + 1e-6 && !fromStart) {
                target = attempt < 3 && target > 0 ? std::max(0.0, target - 2.0 * (attempt + 1)) : 0;
                continue;
            }
            curIsFirst_ = fromStart;
            break;
        }
    }

    while (!covers(t)) {
        if (!nextKnown_) {
            haveNext_ = decodeNext(next_, nextT_);
            nextKnown_ = true;
            if (!haveNext_ && drainedEarly_) {
                // The frame at t was not the one its packet promised (timestamps that do not
                // follow the rate): once more, reading on as far as it takes.
                drainAt_.reset();
                haveCur_ = false;
                return seekAndDecode(t);
            }
            // A frame that starts before the one at hand was said to end: durations are not
            // trusted from here on.
            if (haveNext_ && curDuration_ > 0 && nextT_ < curT_ + curDuration_ - 1e-7) frameDuration_ = 0;
            continue;
        }
        std::swap(cur_, next_);
        curT_ = nextT_;
        curDuration_ = durationOf(cur_.get());
        curIsFirst_ = false;
        haveNext_ = nextKnown_ = false;
    }
    prerollUntil_.reset();
    return cur_.get();
}

}  // namespace kalvio
