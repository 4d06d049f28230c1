#include "audio/composition_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "audio/tempo_filter.h"
#include "media/audio_reader.h"
#include "media/media_source.h"

namespace kalvio {

namespace {

constexpr int kRate = CompositionAudio::kSampleRate;
constexpr int kCh = CompositionAudio::kChannels;

int64_t toFrames(double seconds) { return std::llround(seconds * kRate); }

// Volume commands of one mix input: an input plays at 1 until its first
// command; a set holds from its time on; a ramp moves linearly over its span
// and then holds its end value. The latest command started wins.
class VolumeAutomation {
public:
    void set(double t, float v) { cmds_.push_back({std::max(t, 0.0), 0, v, v}); }
    void ramp(float from, float to, double t, double d) {
        cmds_.push_back({std::max(t, 0.0), std::max(d, 0.0), from, to});
    }
    void finalize() {
        std::stable_sort(cmds_.begin(), cmds_.end(), [](const Cmd& a, const Cmd& b) { return a.t < b.t; });
    }
    bool empty() const { return cmds_.empty(); }

    // Gain at time t; fast for increasing t.
    float at(double t) {
        if (cmds_.empty()) return 1.f;
        if (idx_ >= cmds_.size() || cmds_[idx_].t > t) idx_ = 0;
        while (idx_ + 1 < cmds_.size() && cmds_[idx_ + 1].t <= t) ++idx_;
        const Cmd& c = cmds_[idx_];
        if (c.t > t) return 1.f;
        if (c.d > 0 && t < c.t + c.d) return static_cast<float>(c.a + (c.b - c.a) * ((t - c.t) / c.d));
        return c.b;
    }

private:
    struct Cmd {
        double t, d;
        float a, b;
    };
    std::vector<Cmd> cmds_;
    size_t idx_ = 0;
};

// One placed segment's source audio, produced at output rate from a point.
struct SegmentStream {
    std::unique_ptr<AudioReader> reader;
    std::unique_ptr<TempoFilter> tempo;
    int64_t pos = 0;             // output frames produced from the segment start
    int64_t srcRemaining = 0;    // source frames still to read
    bool flushed = false;
    bool dead = false;           // reading failed: silence from here on
    std::vector<float> chunk;
};

}  // namespace

struct CompositionAudio::Impl {
    struct Input {
        SegmentPlacement seg;
        int64_t start = 0, end = 0;  // output frames
    };
    double duration = 0;
    int64_t endFrame = 0;
    int64_t cursor = 0;
    std::vector<Input> inputs;  // segments whose source has audio
    VolumeAutomation segmentVolume;
    std::map<size_t, SegmentStream> streams;
    std::vector<float> scratch;

    void open(size_t i, int64_t offset, SegmentStream& s) {
        const Input& in = inputs[i];
        const double speed = in.seg.speed;
        const bool scaled = std::abs(speed - 1) > 0.001;
        s = SegmentStream{};
        s.pos = offset;
        const int64_t total = scaled ? toFrames(in.seg.duration * speed) : in.end - in.start;
        const int64_t consumed = scaled ? std::llround(static_cast<double>(offset) * speed) : offset;
        s.srcRemaining = std::max<int64_t>(total - consumed, 0);
        try {
            s.reader = std::make_unique<AudioReader>(in.seg.srcPath, kRate, kCh);
            s.reader->seek(in.seg.srcStart + static_cast<double>(consumed) / kRate);
            if (scaled) s.tempo = std::make_unique<TempoFilter>(speed, kRate, kCh);
        } catch (...) {
            s.dead = true;
        }
    }

    // Exactly n frames of the segment's audio (silence where the source ends).
    void read(SegmentStream& s, float* out, int n) {
        int done = 0;
        try {
            while (!s.dead && done < n) {
                if (!s.tempo) {
                    const int want = static_cast<int>(std::min<int64_t>(n - done, s.srcRemaining));
                    if (want <= 0) break;
                    const int got = s.reader->read(out + static_cast<size_t>(done) * kCh, want);
                    if (got <= 0) {
                        s.srcRemaining = 0;
                        break;
                    }
                    done += got;
                    s.srcRemaining -= got;
                    continue;
                }
                done += s.tempo->pull(out + static_cast<size_t>(done) * kCh, n - done);
                if (done >= n) break;
                if (s.srcRemaining > 0) {
                    const int want = static_cast<int>(std::min<int64_t>(4096, s.srcRemaining));
                    s.chunk.resize(static_cast<size_t>(want) * kCh);
                    const int got = s.reader->read(s.chunk.data(), want);
                    if (got <= 0) {
                        s.srcRemaining = 0;
                    } else {
                        s.tempo->push(s.chunk.data(), got);
                        s.srcRemaining -= got;
                    }
                } else if (!s.flushed) {
                    s.tempo->push(nullptr, 0);
                    s.flushed = true;
                } else {
                    const int more = s.tempo->pull(out + static_cast<size_t>(done) * kCh, n - done);
                    if (more == 0) break;
                    done += more;
                }
            }
        } catch (...) {
            s.dead = true;
        }
        if (done < n) std::memset(out + static_cast<size_t>(done) * kCh, 0, sizeof(float) * (n - done) * kCh);
        s.pos += n;
    }

    // The segment input's volume commands, made only when some segment
    // changes volume, fades or carries effects.
    void buildSegmentVolume(std::vector<SegmentPlacement> segs) {
        const bool needed = std::any_of(segs.begin(), segs.end(), [](const SegmentPlacement& p) {
            return std::abs(p.volume - 1.f) > 0.001f || p.fadeIn > 0 || p.fadeOut > 0 || !p.afx.empty();
        });
        if (!needed) return;
        std::stable_sort(segs.begin(), segs.end(),
                         [](const SegmentPlacement& a, const SegmentPlacement& b) { return a.compStart < b.compStart; });
        float previous = 1.f;
        for (const SegmentPlacement& p : segs) {
            const double s = std::max(p.compStart, 0.0);
            const double len = p.duration;
            const float v = p.volume;
            if (p.fadeIn > 0) {
                segmentVolume.ramp(0.f, v, s, std::min(0.5 * len, p.fadeIn));
            } else if (v != previous) {
                segmentVolume.ramp(previous, v, s, std::min(0.25 * len, 0.03));
            } else {
                segmentVolume.set(s, v);
            }
            const double e = p.compStart + len;
            if (p.fadeOut > 0) {
                const double f = std::min(0.5 * len, p.fadeOut);
                segmentVolume.ramp(v, 0.f, e - f, f);
                previous = 0.f;
            } else {
                previous = v;
            }
        }
        segmentVolume.finalize();
    }
};

CompositionAudio::CompositionAudio(const tk::EncodableMap& spec, std::vector<SegmentPlacement> placements,
                                   std::vector<CaptionLineSpec> lines, double duration)
    : d_(std::make_unique<Impl>()) {
    (void)spec;
    (void)lines;
    d_->duration = std::max(duration, 0.0);
    const int64_t total = toFrames(d_->duration);
    std::map<std::string, bool> hasAudio;
    for (const SegmentPlacement& p : placements) {
        auto it = hasAudio.find(p.srcPath);
        if (it == hasAudio.end()) {
            bool has = false;
            try {
                has = MediaSource::open(p.srcPath)->hasAudio();
            } catch (...) {
            }
            it = hasAudio.emplace(p.srcPath, has).first;
        }
        if (!it->second) continue;
        Impl::Input in{p, std::min(toFrames(p.compStart), total), std::min(toFrames(p.compEnd()), total)};
        if (in.end > in.start) d_->inputs.push_back(std::move(in));
    }
    for (const auto& in : d_->inputs) d_->endFrame = std::max(d_->endFrame, in.end);
    d_->buildSegmentVolume(std::move(placements));
}

CompositionAudio::~CompositionAudio() = default;

double CompositionAudio::duration() const { return d_->duration; }
bool CompositionAudio::hasAudio() const { return !d_->inputs.empty(); }
double CompositionAudio::end() const { return static_cast<double>(d_->endFrame) / kRate; }
double CompositionAudio::position() const { return static_cast<double>(d_->cursor) / kRate; }

void CompositionAudio::seek(double seconds) {
    d_->cursor = std::clamp<int64_t>(toFrames(seconds), 0, d_->endFrame);
    d_->streams.clear();
}

size_t CompositionAudio::render(float* out, size_t frames) {
    Impl& d = *d_;
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(frames), d.endFrame - d.cursor);
    if (n <= 0) return 0;
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(n) * kCh);
    const int64_t from = d.cursor, to = d.cursor + n;
    for (size_t i = 0; i < d.inputs.size(); ++i) {
        const auto& in = d.inputs[i];
        const int64_t a = std::max(from, in.start), b = std::min(to, in.end);
        if (a >= b) {
            if (in.end <= from) d.streams.erase(i);
            continue;
        }
        auto [it, fresh] = d.streams.try_emplace(i);
        SegmentStream& s = it->second;
        if (fresh || s.pos != a - in.start) d.open(i, a - in.start, s);
        const int count = static_cast<int>(b - a);
        d.scratch.resize(static_cast<size_t>(count) * kCh);
        d.read(s, d.scratch.data(), count);
        float* dst = out + static_cast<size_t>(a - from) * kCh;
        if (d.segmentVolume.empty()) {
            for (size_t k = 0; k < d.scratch.size(); ++k) dst[k] += d.scratch[k];
        } else {
            for (int f = 0; f < count; ++f) {
                const float g = d.segmentVolume.at(static_cast<double>(a + f) / kRate);
                dst[2 * f] += d.scratch[2 * f] * g;
                dst[2 * f + 1] += d.scratch[2 * f + 1] * g;
            }
        }
        if (b >= in.end) d.streams.erase(i);
    }
    d.cursor = to;
    return static_cast<size_t>(n);
}

std::string CompositionAudio::key(const tk::EncodableMap& spec) {
    const tk::EncodableValue* music = spec.find("music");
    const tk::EncodableValue* audio = spec.find("audio");
    return (music ? music->toDebugString() : std::string()) + "|" + (audio ? audio->toDebugString() : std::string());
}

}  // namespace kalvio
