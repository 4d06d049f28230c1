#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "media/av_ptr.h"
#include "media/media_source.h"

namespace kalvio {

// Thrown by VideoDecoder::frameAt when its interrupt flag was raised.
struct DecodeInterrupted : std::exception {
    const char* what() const noexcept override { return "decoding interrupted"; }
};

// Frame-accurate random access to the first video track of a file.
// Sequential requests decode forward; only a request for an earlier time, or
// one far ahead with a key frame in between, seeks. Not thread-safe: one
// decoder per reader.
class VideoDecoder {
public:
    // Throws MediaError when the file cannot be read or decoded, and
    // EngineError::noVideoTrack when it has no video track.
    // `threads`: decoding threads, 0 for one per core.
    explicit VideoDecoder(const std::string& path, int threads = 0);
    ~VideoDecoder();

    MediaSource& source() { return *src_; }

    // The frame whose presentation interval contains `t` (seconds from the
    // container start): the first frame for times before it, the last one for
    // times past the end. Owned by the decoder and valid until the next call.
    // Throws MediaError when no frame can be decoded; the decoder then starts
    // afresh on the next request, and never hands out a frame without a
    // picture (pixel format and size).
    //
    // `nothingAfter`: no request is expected to follow soon (a paused seek). Once the packet
    // of the frame at t has gone in, the codec is drained, so neither its reordering nor its
    // threads keep decoding the pictures after it before handing it out; a later request past
    // that frame then seeks again.
    const AVFrame* frameAt(double t, bool nothingAfter = false);
    // The frame frameAt returned last is the final one the file gave.
    bool atEnd() const { return haveCur_ && nextKnown_ && !haveNext_ && eof_ && !drainedEarly_; }
    // While `*flag` is true, frameAt stops between pictures and throws DecodeInterrupted;
    // the next request then seeks afresh. Null: never interrupted.
    void setInterrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }
    // Presentation time in seconds of the frame frameAt returned last.
    double frameTime() const { return curT_; }
    // How many seeks were made (sequential reading makes none after the first).
    int seekCount() const { return seeks_; }
    // Pictures the codec has put out since opening, and seconds spent seeking the
    // demuxer and flushing the codec (where a seek's time goes).
    int64_t picturesDecoded() const { return pictures_; }
    // Packets handed to the codec since opening (what it had to take in, decoded or skipped).
    int64_t packetsSent() const { return packets_; }
    double seekSeconds() const { return seekSeconds_; }

private:
    // Requests at most this far (seconds) past the frame at hand, or past the
    // start of a freshly opened file, decode their way there instead of seeking.
    static constexpr double kFirstSeekAfter = 2.0;

    const AVFrame* seekAndDecode(double t);
    // Whether the frame at hand is the one showing at t (t at or after its start).
    bool covers(double t) const;
    double durationOf(const AVFrame* f) const;
    bool decodeNext(av::FramePtr& into, double& t);
    void seekTo(double t);
    void reopen();
    double frameSeconds(const AVFrame* f);

    std::unique_ptr<MediaSource> src_;
    av::CodecPtr codec_;
    av::PacketPtr pkt_;
    av::FramePtr cur_, next_;
    double curT_ = 0, nextT_ = 0;
    bool haveCur_ = false, haveNext_ = false;
    // Whether next_ was decoded (or the end found). A stream whose frames all last the same
    // tells where the frame at hand ends without decoding the one after it: a seek stops at
    // its frame, instead of also decoding the next picture and those the reordering holds back.
    bool nextKnown_ = false;
    double curDuration_ = 0;  // seconds; 0 where the stream does not say it reliably
    double frameDuration_ = 0;  // of a constant-rate stream whose durations held so far; else 0
    const std::atomic<bool>* interrupt_ = nullptr;
    bool curIsFirst_ = false;  // cur_ is the stream's first frame
    bool started_ = false;     // something was decoded since opening
    bool eof_ = false;         // the decoder is drained
    bool inputDone_ = false;   // every packet was sent
    double lastT_ = 0;
    // While a seek decodes its way to a request: packets before this stream
    // time lie well before it and are decoded only as far as later pictures need.
    std::optional<int64_t> prerollUntil_;
    // While a request that nothing follows decodes: its time, to drain the codec once the
    // packet of the frame showing then has gone in.
    std::optional<double> drainAt_;
    bool drainedEarly_ = false;  // the codec was drained there, not at the end of the file
    int seeks_ = 0;
    int64_t pictures_ = 0;
    int64_t packets_ = 0;
    double seekSeconds_ = 0;
    int stream_ = -1;
};

}  // namespace kalvio
