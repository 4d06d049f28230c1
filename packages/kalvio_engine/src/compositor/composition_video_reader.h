#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "composition/composition.h"
#include "compositor/bounded_queue.h"
#include "media/av_ptr.h"

namespace kalvio {

class VideoDecoder;

// Open decoders kept from one reader to the next. The preview makes a new
// reader for every seek; reopening each file (probing, the codec and its
// threads) costs more than the frames the seek then decodes, and a decoder
// that is kept may even be close enough to decode on without seeking.
class DecoderShelf {
public:
    // `threads`: decoding threads of the decoders opened for it (0: the readers' own choice).
    explicit DecoderShelf(int threads = 0);
    ~DecoderShelf();
    int threads() const { return threads_; }
    // The decoder a track left for `path`, if one is kept.
    std::unique_ptr<VideoDecoder> take(int track, const std::string& path);
    // Keeps a decoder for the next reader; the oldest go beyond a few.
    void put(int track, const std::string& path, std::unique_ptr<VideoDecoder> decoder);

private:
    struct Kept {
        int track = 0;
        std::string path;
        std::unique_ptr<VideoDecoder> decoder;
    };
    static constexpr size_t kKeep = 4;
    int threads_ = 0;
    std::mutex mutex_;
    std::vector<Kept> kept_;
};

// Reads a composition's video as rendered frames, one every 1/fps s while
// n/fps < duration. Each composition track decodes ahead on its own thread
// (so the idle track seeks to its next clip while the other plays; in the
// preview another thread of the track shrinks what is shown smaller than it
// is), compositing runs on another ("kalvio.compositor"), each handing on through
// a short queue, so the caller (the encoder) overlaps with all of them. Output frames come from a small pool:
// hand each back with recycle() once written (a decoded picture passed on as it is goes back
// to its decoder instead).
class CompositionVideoReader {
public:
    struct Target {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_YUV420P;
    };

    // Frames before `firstFrame` are skipped (the preview starts mid-way).
    // `shelf`: where the tracks take their decoders from and leave them when done (none: each
    // reader opens its own and closes them).
    // `lookAhead` false: the tracks decode nothing past the first frame until setLookAhead(true).
    // `shrinkEarly` false leaves the pictures the preview shows smaller than they are to the
    // compositor to shrink, as decoded, instead of their tracks (for comparison).
    CompositionVideoReader(const Composition& composition, std::vector<CompositionInstruction> instructions,
                           double fps, Target target, int64_t firstFrame = 0,
                           std::shared_ptr<DecoderShelf> shelf = nullptr, bool lookAhead = true,
                           bool shrinkEarly = true);
    ~CompositionVideoReader();  // stops and joins its threads
    CompositionVideoReader(const CompositionVideoReader&) = delete;
    CompositionVideoReader& operator=(const CompositionVideoReader&) = delete;

    int64_t frameCount() const { return count_; }
    double fps() const { return fps_; }

    // The next frame (its pts is the frame number), or null after the last.
    // Rethrows a failure of decoding or compositing.
    av::FramePtr next();
    // Keeps a frame the reader drew for its next frame; any other (a decoded picture handed on
    // as it is) is let go.
    void recycle(av::FramePtr frame);
    // Stops the stages early; next() then answers null.
    void stop();
    // Whether the tracks may decode past the first frame. A paused preview holds them:
    // frames nobody may show would take the processor from the next seek.
    void setLookAhead(bool on);
    // After stop(): waits for the decoding threads only, so their decoders are back on the
    // shelf while a frame still being drawn finishes (the destructor waits for it).
    void joinDecoders();

    // Frames drawn without the compositing image so far.
    int plainFrames() const { return plain_.load(); }
    // Pictures shrunk on their tracks' threads so far.
    int shrunkPictures() const { return shrunk_.load(); }

    // Where the first frame's time went: monotonic seconds at each step (0: not reached)
    // and what its decoding did. Complete once next() has handed the first frame out.
    struct FirstFrame {
        double made = 0;          // the reader was made
        double decoderReady = 0;  // a track had its decoder (from the shelf, or opened)
        double decoded = 0;       // the last track's picture was decoded
        double drawn = 0;         // the frame was composited
        double seekSeconds = 0;   // of decoding: seeking the file and flushing the codec
        int64_t pictures = 0;     // pictures the codecs put out for it
        bool opened = false;      // a decoder had to be opened
    };
    FirstFrame firstFrame() const;

    // Pictures a track may decode ahead of the compositor, and frames drawn ahead of the
    // caller; an export on more than two cores keeps more of each (deep()).
    static constexpr size_t kDecodedAhead = 4;
    static constexpr size_t kDrawnAhead = 3;
    static constexpr size_t kDeepAhead = 6;

private:
    struct Decoded {
        int64_t n = 0;
        av::FramePtr frame;  // null where the track shows nothing
        bool shown = false;  // shrunk already to the size the preview shows it at
        int shrinkWidth = 0, shrinkHeight = 0;  // the size to shrink it to on its way
    };
    struct Feed {
        int track = 0;
        std::unique_ptr<BoundedQueue<Decoded>> queue;
        // In the preview, the decoded pictures on their way to be shrunk: on a thread of its
        // own, so the decoder is fed on meanwhile.
        std::unique_ptr<BoundedQueue<Decoded>> toShrink;
    };
    void decodeLoop(Feed& feed);
    void shrinkLoop(Feed& feed);
    Feed* feed(int track);
    void closeAll();
    void renderLoop();
    void fail(std::exception_ptr e);
    bool passThrough(const CompositionInstruction& ins, double t, const AVFrame* source) const;
    // Whether the queues are the deep ones: an export (a YUV target) on more than two cores.
    // There the encoder's threads take frames in bursts and a track's decoder slows at each
    // key frame; the preview and two cores keep the short ones (memory, and frames a seek drops).
    static bool deep(const Target& target);
    std::optional<std::pair<int, int>> shrinkTo(const CompositionInstruction& ins, int track, double t,
                                                const AVFrame* source) const;

    Composition composition_;
    std::vector<CompositionInstruction> instructions_;
    double fps_;
    Target target_;
    int64_t count_ = 0;
    int64_t first_ = 0;
    std::vector<size_t> instructionOf_;  // per frame number
    std::vector<Feed> feeds_;
    BoundedQueue<av::FramePtr> rendered_;
    BoundedQueue<av::FramePtr> free_{16};
    std::atomic<bool> stopping_{false};
    // Set once the first frame is drawn: until then the tracks decode nothing further, so
    // the frame a seek waits for has the processor to itself.
    std::atomic<bool> firstDrawn_{false};
    std::atomic<bool> lookAhead_{true};
    bool shrinkEarly_ = true;
    std::atomic<int> plain_{0};
    std::atomic<int> shrunk_{0};
    mutable std::mutex firstMutex_;
    FirstFrame firstTimes_;
    std::mutex errorMutex_;
    std::exception_ptr error_;
    std::shared_ptr<DecoderShelf> shelf_;
    std::vector<std::jthread> decoders_;
    std::vector<std::jthread> shrinkers_;
    std::jthread renderer_;
};

}  // namespace kalvio
