#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QImage>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/engine_operations.h"
#include "preview/preview_stats.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/texture_registry.h"

struct AVFrame;

namespace kalvio {

class CompositionAudio;
class DecoderShelf;
class PreviewAudioOutput;
class RendererBox;
struct PreviewProgram;
struct PreviewFramePool;

// The key that decides whether an update only swaps the look (same key) or
// rebuilds the composition: the segments without their "grade", the sources,
// the size "WxH" and the audio settings, joined with "|".
std::string previewTimelineKey(const tk::EncodableMap& spec);

// Plays the timeline App is editing into one texture of the registry, at
// 30 frames per second. Frames are composed on worker threads by the same
// builder and renderer as exports and published without copies; the sound is
// the exports' mix played through the default audio output, whose clock
// drives the picture, or, with no output device, the monotonic clock.
//
// Lives on the UI thread: every method is called there, and onPosition /
// onStats are called there.
class PreviewSession : public PreviewSessionApi {
public:
    static constexpr double kFps = 30;
    // Decoding threads of the preview's decoders: a seek decodes from the key frame before
    // it while nothing else runs, and mostly one track plays at a time, so a decoder may use
    // every core (a few at most).
    static int decodeThreads();

    explicit PreviewSession(tk::TextureRegistry& registry);
    ~PreviewSession() override;

    // Builds or refreshes the preview; {"duration"} and, after a rebuild,
    // {"textureId"}. A failing build leaves the session as it was.
    tk::EncodableMap update(const tk::EncodableMap& spec) override;
    // From the start when within 1/20 s of the end.
    void play() override;
    void pause() override;
    // Exact: the frame at t is shown next.
    void seek(double seconds) override;
    // Stops playback and gives the texture back; the session is not used again.
    void dispose() override;
    tk::TextureId textureId() const override { return textureId_; }

    // Current playback position (seconds) and state.
    double position() const;
    bool playing() const;
    double duration() const;
    // Whether sound goes to an audio device (false: the monotonic clock runs the picture).
    bool hasAudioDevice() const;
    // The index (at 30 per second) of the frame shown last; -1 before the first.
    int64_t shownFrame() const;
    // Whether the position observer is running: while playing, and for the turn that
    // reports a change made by a call; a paused session sets no timer.
    bool observing() const;

    // Where the last frame a restart (a seek, an update) showed first spent its time, in
    // milliseconds from the call: the worker took it up, the frame pipeline was made, the
    // decoders were ready, the pictures decoded, the frame composited and published.
    // For the seek benchmark's breakdown.
    struct SeekTimes {
        int64_t frame = -1;  // the frame shown
        double woke = 0, made = 0, decoderReady = 0, decoded = 0, drawn = 0, shown = 0;
        double seekMs = 0;     // of decoding: seeking the files and flushing the codecs
        int64_t pictures = 0;  // pictures decoded for it
        bool opened = false;   // a decoder was opened rather than taken from the shelf
        bool fromRecent = false;  // shown from the frames kept, nothing decoded
    };
    SeekTimes lastSeekTimes() const;

private:
    void tick();
    // Starts the observer, so the next tick reports what a call changed.
    void observe();
    void worker(std::stop_token stop);
    void restartAt(double t);  // under lock_
    double positionLocked(double now) const;
    void setPlayingLocked(bool flag, double now);
    void deliver(AVFrame* frame);
    // Starts the sound at output time `at` (not under lock_).
    void startSound(std::shared_ptr<CompositionAudio> audio, double at);

    tk::TextureRegistry& registry_;
    tk::TextureId textureId_ = 0;
    bool disposed_ = false;

    // UI-thread objects.
    std::unique_ptr<QObject> context_;  // queued calls to the UI thread die with it
    std::shared_ptr<PreviewFramePool> pool_;
    QTimer* observer_ = nullptr;
    std::unique_ptr<PreviewAudioOutput> audioOut_;
    std::shared_ptr<RendererBox> box_;
    std::string timelineKey_;
    int width_ = 0, height_ = 0;
    double lastSentT_ = -1;
    bool lastSentPlaying_ = false;

    // Shared with the worker, guarded by lock_.
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::shared_ptr<const PreviewProgram> program_;
    std::shared_ptr<CompositionAudio> audio_;
    uint64_t generation_ = 0;   // bumped to restart the frame pipeline
    int64_t startFrame_ = 0;
    bool playing_ = false;
    double anchorPos_ = 0;      // position at anchorAt_ (playing) or the paused position
    double anchorAt_ = 0;       // monotonic seconds
    bool awaitingSound_ = false;  // playing, but the picture waits for the device to start
    double soundWaitSince_ = 0;   // monotonic seconds
    PreviewStats stats_;
    int64_t shownFrame_ = -1;
    double restartCalledAt_ = 0;  // monotonic seconds of the call behind the last restart
    SeekTimes seekTimes_;
    // The last frames shown, by index: a seek back to one of them shows it at once.
    std::deque<std::pair<int64_t, QImage>> recent_;
    // Decoders stay open from one seek to the next.
    std::shared_ptr<DecoderShelf> shelf_;

    std::jthread thread_;
};

}  // namespace kalvio
