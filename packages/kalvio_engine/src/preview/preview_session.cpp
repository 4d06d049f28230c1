#include "preview/preview_session.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <utility>

#include <pthread.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include "audio/composition_audio.h"
#include "composition/composition_builder.h"
#include "compositor/composition_video_reader.h"
#include "media/engine_error.h"
#include "preview/preview_audio_output.h"
#include "render/caption_line_spec.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"

namespace kalvio {

// One built composition as the frame pipeline plays it.
struct PreviewProgram {
    Composition composition;
    std::vector<CompositionInstruction> instructions;
    double duration = 0;
    int64_t frames = 0;
    int width = 0, height = 0;

    int64_t frameAt(double t) const {
        const auto n = static_cast<int64_t>(std::floor(t * PreviewSession::kFps + 1e-6));
        return std::clamp<int64_t>(n, 0, std::max<int64_t>(0, frames - 1));
    }
};

// Shown frames come back here once no view holds them, so the pipeline
// draws into the same few buffers instead of allocating one per frame.
struct PreviewFramePool {
    static constexpr size_t kKeep = 6;
    std::mutex mutex;
    std::vector<av::FramePtr> frames;

    void put(AVFrame* f) {
        av::FramePtr frame(f);
        std::lock_guard lk(mutex);
        if (frames.size() < kKeep) frames.push_back(std::move(frame));
    }
    std::vector<av::FramePtr> take() {
        std::lock_guard lk(mutex);
        return std::exchange(frames, {});
    }
};

namespace {

struct ShownFrame {
    AVFrame* frame;
    std::shared_ptr<PreviewFramePool> pool;
};

constexpr double kRestartWithin = 1.0 / 20;
// Frames kept for seeks back to them (at 720p about 3.7 MB each).
constexpr size_t kRecentFrames = 8;
// How far the audio clock may wander from the picture's before the picture follows it.
constexpr double kClockSlack = 0.015;
// How long the picture waits for a sound device that has not started playing
// before it runs on its own.
constexpr double kSoundStartWait = 2.5;
// How far the picture may fall behind the clock before drawing jumps ahead, and by how much.
constexpr double kResyncAfter = 0.5;
constexpr double kResyncLead = 0.2;
// A restart costs a seek in every source: a picture that stays behind (too
// heavy to draw in real time) keeps playing rather than restarting over and over.
constexpr double kResyncEvery = 2.0;

std::string sizeText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::string previewTimelineKey(const tk::EncodableMap& spec) {
    tk::EncodableList segments;
    const tk::EncodableValue* raw = spec.find("segments");
    if (raw) {
        if (auto maps = raw->asListOf<tk::EncodableMap>()) {
            for (tk::EncodableMap m : *maps) {
                m.erase("grade");
                segments.emplace_back(std::move(m));
            }
        }
    }
    const tk::EncodableValue* sources = spec.find("sources");
    const double w = spec.find("width") ? spec.find("width")->asDouble(720) : 720;
    const double h = spec.find("height") ? spec.find("height")->asDouble(1280) : 1280;
    return tk::EncodableValue(std::move(segments)).toDebugString() + "|" +
           (sources ? sources->toDebugString() : std::string()) + "|" + sizeText(w) + "x" + sizeText(h) + "|" +
           CompositionAudio::key(spec);
}

int PreviewSession::decodeThreads() { return std::clamp(av_cpu_count(), 1, 4); }

PreviewSession::PreviewSession(tk::TextureRegistry& registry)
    : registry_(registry), context_(std::make_unique<QObject>()), pool_(std::make_shared<PreviewFramePool>()),
      shelf_(std::make_shared<DecoderShelf>(decodeThreads())) {
    textureId_ = registry_.registerTexture();
    audioOut_ = std::make_unique<PreviewAudioOutput>();
    observer_ = new QTimer(context_.get());
    observer_->setTimerType(Qt::PreciseTimer);
    observer_->setInterval(static_cast<int>(1000 / kFps));
    QObject::connect(observer_, &QTimer::timeout, context_.get(), [this] { tick(); });
    thread_ = std::jthread([this](std::stop_token st) { worker(st); });
}

PreviewSession::~PreviewSession() { dispose(); }

double PreviewSession::positionLocked(double now) const {
    const double d = program_ ? program_->duration : 0;
    const double p = playing_ && !awaitingSound_ ? anchorPos_ + (now - anchorAt_) : anchorPos_;
    return std::clamp(p, 0.0, d);
}

double PreviewSession::position() const {
    std::lock_guard lk(lock_);
    return positionLocked(monotonicSeconds());
}

bool PreviewSession::playing() const {
    std::lock_guard lk(lock_);
    return playing_;
}

double PreviewSession::duration() const {
    std::lock_guard lk(lock_);
    return program_ ? program_->duration : 0;
}

int64_t PreviewSession::shownFrame() const {
    std::lock_guard lk(lock_);
    return shownFrame_;
}

PreviewSession::SeekTimes PreviewSession::lastSeekTimes() const {
    std::lock_guard lk(lock_);
    return seekTimes_;
}

bool PreviewSession::observing() const { return observer_ && observer_->isActive(); }

void PreviewSession::observe() {
    if (observer_ && !disposed_ && !observer_->isActive()) observer_->start();
}

bool PreviewSession::hasAudioDevice() const { return audioOut_ && audioOut_->available(); }

void PreviewSession::setPlayingLocked(bool flag, double now) {
    anchorPos_ = positionLocked(now);
    anchorAt_ = now;
    awaitingSound_ = false;
    playing_ = flag;
    stats_.setPlaying(flag, now);
    wake_.notify_all();
}

void PreviewSession::restartAt(double t) {
    restartCalledAt_ = monotonicSeconds();
    startFrame_ = program_ ? program_->frameAt(t) : 0;
    ++generation_;
    wake_.notify_all();
}

tk::EncodableMap PreviewSession::update(const tk::EncodableMap& spec) {
    const double w = spec.find("width") ? spec.find("width")->asDouble(720) : 720;
    const double h = spec.find("height") ? spec.find("height")->asDouble(1280) : 1280;
    const long W = std::lround(w), H = std::lround(h);
    // A size the frame pipeline cannot allocate is refused rather than crashing it.
    if (!(W >= 2 && H >= 2 && W <= 16384 && H <= 16384))
        throw EngineError::readerFailed("invalid size " + sizeText(w) + "x" + sizeText(h));

    // Captions and overlays are drawn by App over the texture.
    tk::EncodableMap renderSpec = spec;
    renderSpec.set("captions", tk::EncodableMap{{"enabled", false}});
    renderSpec.set("overlay", false);
    auto renderer = std::make_shared<FrameRenderer>(renderSpec, static_cast<int>(W), static_cast<int>(H), false);
    renderer->setPreview(true);

    std::string key = previewTimelineKey(spec);
    {
        std::unique_lock lk(lock_);
        if (key == timelineKey_ && box_ && program_) {
            // Only the look changed: the frames from now on use the new renderer.
            box_->setRenderer(std::move(renderer));
            recent_.clear();  // drawn with the old look
            if (!playing_) restartAt(anchorPos_);
            observe();
            return tk::EncodableMap{{"duration", program_->duration}};
        }
    }

    const double t0 = position();
    auto box = std::make_shared<RendererBox>(renderer);
    CompositionBuilder::Built built = CompositionBuilder::build(renderSpec, box);
    const tk::EncodableValue* captions = spec.find("captions");
    std::vector<CaptionLineSpec> lines =
        CaptionLineSpec::parseLines(captions && captions->isMap() ? captions->asMap() : tk::EncodableMap{});
    const double duration = built.composition.duration;
    auto audio = std::make_shared<CompositionAudio>(renderSpec, built.placements, std::move(lines), duration);

    auto program = std::make_shared<PreviewProgram>();
    program->composition = std::move(built.composition);
    program->instructions = std::move(built.instructions);
    program->duration = duration;
    program->frames =
        std::max<int64_t>(0, static_cast<int64_t>(std::ceil(duration * kFps - 1e-6)));
    program->width = static_cast<int>(W);
    program->height = static_cast<int>(H);

    const double at = std::min(t0, duration);
    bool nowPlaying = false;
    {
        std::lock_guard lk(lock_);
        program_ = std::move(program);
        recent_.clear();
        audio_ = audio;
        box_ = std::move(box);
        timelineKey_ = std::move(key);
        anchorPos_ = at;
        anchorAt_ = monotonicSeconds();
        nowPlaying = playing_;
        restartAt(at);
    }
    if (nowPlaying) startSound(audio, at);
    observe();
    return tk::EncodableMap{{"duration", duration}, {"textureId", static_cast<int64_t>(textureId_)}};
}

void PreviewSession::play() {
    if (disposed_) return;
    std::shared_ptr<CompositionAudio> audio;
    double at = 0;
    {
        std::lock_guard lk(lock_);
        const double now = monotonicSeconds();
        bool fromStart = false;
        if (program_ && positionLocked(now) >= program_->duration - kRestartWithin) {
            anchorPos_ = 0;
            anchorAt_ = now;
            restartAt(0);
            fromStart = true;
        }
        if (playing_ && !fromStart) return;
        setPlayingLocked(true, now);
        audio = audio_;
        at = anchorPos_;
    }
    observe();
    if (audio) startSound(std::move(audio), at);
}

void PreviewSession::startSound(std::shared_ptr<CompositionAudio> audio, double at) {
    if (!audio || !audioOut_->available()) return;
    {
        // The picture holds still until the device reports what it has played.
        std::lock_guard lk(lock_);
        const double now = monotonicSeconds();
        anchorPos_ = positionLocked(now);
        anchorAt_ = now;
        awaitingSound_ = playing_;
    }
    const bool sounding = audioOut_->start(std::move(audio), at);
    std::lock_guard lk(lock_);
    const double now = monotonicSeconds();
    soundWaitSince_ = now;
    if (!sounding && awaitingSound_) {
        awaitingSound_ = false;
        anchorAt_ = now;
        wake_.notify_all();
    }
}

void PreviewSession::pause() {
    if (disposed_) return;
    {
        std::lock_guard lk(lock_);
        setPlayingLocked(false, monotonicSeconds());
    }
    observe();
    audioOut_->stop();
}

void PreviewSession::seek(double seconds) {
    if (disposed_) return;
    std::shared_ptr<CompositionAudio> audio;
    double at = 0;
    QImage ready;
    {
        std::lock_guard lk(lock_);
        const double d = program_ ? program_->duration : 0;
        at = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, d);
        anchorPos_ = at;
        anchorAt_ = monotonicSeconds();
        restartAt(at);
        if (playing_) audio = audio_;
        // A frame shown a moment ago needs no decoding: it shows now, while the pipeline
        // restarts from there.
        const int64_t n = program_ ? program_->frameAt(at) : -1;
        for (const auto& [index, image] : recent_) {
            if (index != n) continue;
            ready = image;
            shownFrame_ = n;
            seekTimes_ = SeekTimes{};
            seekTimes_.frame = n;
            seekTimes_.fromRecent = true;
            break;
        }
    }
    if (!ready.isNull()) registry_.publishFrame(textureId_, std::move(ready));
    observe();
    if (audio) startSound(std::move(audio), at);
}

void PreviewSession::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (observer_) observer_->stop();
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    audioOut_.reset();
    {
        std::lock_guard lk(lock_);
        playing_ = false;
        program_.reset();
        audio_.reset();
        recent_.clear();
    }
    box_.reset();
    context_.reset();  // drops queued statistics and the observer
    observer_ = nullptr;
    registry_.unregisterTexture(textureId_);
}

void PreviewSession::tick() {
    const double now = monotonicSeconds();
    double t = 0;
    bool playing = false;
    bool ended = false;
    {
        std::lock_guard lk(lock_);
        if (playing_) {
            // The sound's clock leads; the picture follows it.
            if (auto r = audioOut_ ? audioOut_->clock() : std::nullopt) {
                const double heard = r->position + (now - r->at);
                if (awaitingSound_ || std::abs(heard - positionLocked(now)) > kClockSlack) {
                    awaitingSound_ = false;
                    anchorPos_ = heard;
                    anchorAt_ = now;
                    wake_.notify_all();
                }
            } else if (awaitingSound_ && now - soundWaitSince_ > kSoundStartWait) {
                // A device that never starts must not stop the picture.
                awaitingSound_ = false;
                anchorAt_ = now;
                wake_.notify_all();
            }
            if (program_ && positionLocked(now) >= program_->duration) {
                setPlayingLocked(false, now);
                ended = true;
            }
        }
        t = positionLocked(now);
        playing = playing_;
    }
    if (ended) audioOut_->stop();
    // Paused, the time moves only by a call, which starts the observer again: once this
    // tick has reported where it stands, nothing needs a timer.
    if (!playing) observer_->stop();
    // Like a player's time observer: quiet while the time stands still.
    if (t == lastSentT_ && playing == lastSentPlaying_) return;
    lastSentT_ = t;
    lastSentPlaying_ = playing;
    if (onPosition) onPosition(t, playing);
}

void PreviewSession::deliver(AVFrame* frame) {
    // The image owns the frame and hands it back to the pool when the last view of it goes.
    QImage image(frame->data[0], frame->width, frame->height, frame->linesize[0], QImage::Format_ARGB32,
                 [](void* info) {
                     std::unique_ptr<ShownFrame> shown(static_cast<ShownFrame*>(info));
                     shown->pool->put(shown->frame);
                 },
                 new ShownFrame{frame, pool_});
    std::optional<PreviewStats::Window> window;
    {
        std::lock_guard lk(lock_);
        window = stats_.frame(monotonicSeconds());
        shownFrame_ = frame->pts;
        if (!playing_) {
            // Only still frames: while playing, every frame would pass through here.
            recent_.emplace_back(frame->pts, image);
            if (recent_.size() > kRecentFrames) recent_.pop_front();
        }
    }
    registry_.publishFrame(textureId_, std::move(image));
    if (window) {
        tk::EncodableMap m{{"fps", window->fps}, {"late", window->late}, {"frames", window->frames}};
        QMetaObject::invokeMethod(
            context_.get(),
            [this, m = std::move(m)] {
                if (onStats) onStats(m);
            },
            Qt::QueuedConnection);
    }
}

void PreviewSession::worker(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "kalvio.preview");
    uint64_t seen = 0;
    // A reader left behind stops decoding at once, so its decoders are back on the shelf for
    // the next one; a frame it is still drawing is waited for elsewhere, not by the seek.
    std::vector<std::future<void>> retiring;
    auto retire = [&retiring](std::unique_ptr<CompositionVideoReader> r) {
        if (!r) return;
        r->stop();
        r->joinDecoders();
        std::erase_if(retiring, [](const std::future<void>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        retiring.push_back(std::async(std::launch::async, [r = std::move(r)]() mutable { r.reset(); }));
    };
    std::unique_lock lk(lock_);
    while (!stop.stop_requested()) {
        wake_.wait(lk, stop, [&] { return generation_ != seen; });
        if (stop.stop_requested()) break;
        seen = generation_;
        std::shared_ptr<const PreviewProgram> program = program_;
        const int64_t first = startFrame_;
        const double calledAt = restartCalledAt_;
        const double wokeAt = monotonicSeconds();
        const bool playingAtStart = playing_;
        if (!program || program->frames == 0) continue;
        lk.unlock();

        const CompositionVideoReader::Target target{program->width, program->height, AV_PIX_FMT_BGRA};
        auto open = [&](int64_t from, std::shared_ptr<DecoderShelf> shelf, bool lookAhead) {
            std::unique_ptr<CompositionVideoReader> r;
            try {
                r = std::make_unique<CompositionVideoReader>(program->composition, program->instructions, kFps,
                                                             target, from, std::move(shelf), lookAhead);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "preview: %s\n", e.what());
            }
            return r;
        };
        std::unique_ptr<CompositionVideoReader> reader = open(first, shelf_, playingAtStart);
        bool shown = false;
        bool retried = false;
        double lastResync = 0;
        int64_t lastShown = -1;
        while (reader) {
            if (shown) {
                // Paused with every due frame shown, the pipeline holds still until playback or
                // the next restart: frames past the paused one would only slow the next seek.
                lk.lock();
                for (;;) {
                    if (generation_ != seen || stop.stop_requested() || playing_) break;
                    if (lastShown < program->frameAt(positionLocked(monotonicSeconds()))) break;
                    reader->setLookAhead(false);
                    wake_.wait(lk, stop, [&] { return playing_ || generation_ != seen; });
                }
                const bool restart = generation_ != seen || stop.stop_requested();
                lk.unlock();
                if (restart) break;
                reader->setLookAhead(true);
            }
            for (av::FramePtr& spare : pool_->take())
                if (spare->width == program->width && spare->height == program->height) reader->recycle(std::move(spare));
            av::FramePtr f;
            try {
                f = reader->next();
            } catch (const std::exception& e) {
                // A frame that cannot be drawn ends this run; the next seek or update starts another.
                std::fprintf(stderr, "preview: %s\n", e.what());
                if (!shown && !retried) {
                    // The frame a seek asked for is not given up on: once more with freshly
                    // opened files, so one bad decoder state does not leave the old picture up.
                    retried = true;
                    reader.reset();
                    reader = open(first, nullptr, true);
                    continue;
                }
            }
            lk.lock();
            bool restart = generation_ != seen || stop.stop_requested() || !f;
            if (!restart && shown) {
                // Wait for the frame's time on the playback clock.
                const double due = static_cast<double>(f->pts) / kFps;
                for (;;) {
                    if (generation_ != seen || stop.stop_requested()) {
                        restart = true;
                        break;
                    }
                    // A frame already due is shown even when playback has just stopped, so a
                    // picture that fell behind still ends on the paused (or final) frame.
                    const double pos = positionLocked(monotonicSeconds());
                    if (pos >= due) break;
                    if (!playing_) {
                        wake_.wait(lk, stop, [&] { return playing_ || generation_ != seen; });
                        continue;
                    }
                    wake_.wait_for(lk, stop, std::chrono::duration<double>(due - pos),
                                   [&] { return generation_ != seen || !playing_; });
                }
                // Frames that cannot be drawn in time still show (the picture
                // stutters); once far behind the clock, drawing restarts just
                // ahead of it, since skipping frames would not save their drawing.
                const double pos = positionLocked(monotonicSeconds());
                const double now = monotonicSeconds();
                if (!restart && pos - due > kResyncAfter && f->pts + 1 < program->frames &&
                    now - lastResync >= kResyncEvery) {
                    const int64_t ahead = program->frameAt(pos + kResyncLead);
                    if (ahead > f->pts) {
                        lastResync = now;
                        lk.unlock();
                        f.reset();
                        retire(std::move(reader));
                        reader = open(ahead, shelf_, true);
                        continue;
                    }
                }
            }
            lk.unlock();
            if (restart) break;
            const int64_t pts = f->pts;
            lastShown = pts;
            if (!shown) {
                // Told before the frame goes out, so whoever sees it finds its own times.
                const double shownAt = monotonicSeconds();
                const CompositionVideoReader::FirstFrame ff = reader->firstFrame();
                auto ms = [calledAt](double at) { return at > 0 ? (at - calledAt) * 1000 : 0.0; };
                SeekTimes st;
                st.frame = pts;
                st.woke = ms(wokeAt);
                st.made = ms(ff.made);
                st.decoderReady = ms(ff.decoderReady);
                st.decoded = ms(ff.decoded);
                st.drawn = ms(ff.drawn);
                st.shown = ms(shownAt);
                st.seekMs = ff.seekSeconds * 1000;
                st.pictures = ff.pictures;
                st.opened = ff.opened;
                std::lock_guard g(lock_);
                if (generation_ == seen) seekTimes_ = st;
            }
            deliver(f.release());
            shown = true;
        }
        retire(std::move(reader));
        lk.lock();
    }
}

}  // namespace kalvio
