/*
 * Mixes a composition's sound on demand. The constructor turns the placements and the built audio
 * mix into frame ranges on the output timeline, and render() moves a cursor along them block by
 * block. A block is the sum of the placed segments and the clip lanes, with volume and effects
 * applied to each input that has them. Readers open at the first block that needs them and stay
 * open while playback is sequential, so their positions must advance in step with the cursor.
 * seek() drops them, and the next block reopens its sources at the new place.
 */
#include "audio/composition_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "audio/audio_builder.h"
#include "audio/audio_fx_tap.h"
#include "audio/tempo_filter.h"
#include "media/audio_reader.h"
#include "media/media_source.h"

namespace kalvio {

namespace {

constexpr int kRate = CompositionAudio::kSampleRate;
constexpr int kCh = CompositionAudio::kChannels;

int64_t toFrames(double seconds) { return std::llround(seconds * kRate); }

// One placed segment's source audio, produced at output rate from a point.
struct SegmentStream {
    std::unique_ptr<AudioReader> reader;
    // Null when the segment plays at its own speed; read() picks its path by this.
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
    // Keyed by index into `inputs`, so that list must keep its order once playback has begun. An
    // entry goes away when the mix has passed the end of its segment.
    std::map<size_t, SegmentStream> streams;
    std::vector<float> scratch;
    std::vector<float> bus;  // one input's block before it joins the mix

    // The segments' input, when some segment changes volume, fades or
    // carries effects; otherwise they join the mix untouched.
    std::optional<AudioInput> segmentInput;
    std::unique_ptr<AudioFxTapContext> segmentTap;

    struct Lane {
        AudioInput input;
        std::unique_ptr<AudioFxTapContext> tap;
        struct Piece {
            std::string path;
            int64_t start, end;  // output frames
            double from;         // source seconds at start
            bool dead = false;
        };
        std::vector<Piece> pieces;
        int active = -1;  // piece the reader is open on
        int64_t pos = 0;  // frames of that piece already read
        std::unique_ptr<AudioReader> reader;
    };
    std::vector<Lane> lanes;

    // Starts segment i at `offset` output frames after its start. The stream is reset first, so
    // nothing of an earlier reader or tempo filter carries over.
    void open(size_t i, int64_t offset, SegmentStream& s) {
        const Input& in = inputs[i];
        const double speed = in.seg.speed;
        const bool scaled = std::abs(speed - 1) > 0.001;
        s = SegmentStream{};
        s.pos = offset;
        // The segment's duration is output time, so a changed speed scales both the length and the
        // offset. With 2 s at speed 1.5, total is 144000 source frames; an offset of 48000 has
        // consumed 72000 of them, which leaves 72000 to read from 1.5 s past srcStart.
        const int64_t total = scaled ? toFrames(in.seg.duration * speed) : in.end - in.start;
        const int64_t consumed = scaled ? std::llround(static_cast<double>(offset) * speed) : offset;
        s.srcRemaining = std::max<int64_t>(total - consumed, 0);
        try {
            s.reader = std::make_unique<AudioReader>(in.seg.srcPath, kRate, kCh);
            s.reader->seek(in.seg.srcStart + static_cast<double>(consumed) / kRate);
            if (scaled) s.tempo = std::make_unique<TempoFilter>(speed, kRate, kCh);
        } catch (...) {
            // The dead stream stays in the map, so the segment's later blocks are silent without
            // trying the file again each time.
            s.dead = true;
        }
    }

    // Exactly n frames of the segment's audio (silence where the source ends).
    void read(SegmentStream& s, float* out, int n) {
        int done = 0;
        try {
            while (!s.dead && done < n) {
                if (!s.tempo) {
                    // Stops at the segment's own share of the source, even when the file goes on
                    // after it.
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
                // Takes what the filter has ready before feeding it more, so source is read only
                // as far as this block needs. Once the source is used up, the filter is flushed a
                // single time and its remaining output drained.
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
                    // A flushed filter that gives nothing has ended; without this exit `done`
                    // would stop growing and the loop would never finish.
                    if (more == 0) break;
                    done += more;
                }
            }
        } catch (...) {
            s.dead = true;
        }
        // Covers a short source, a dead stream and a read that threw halfway: `done` counts
        // completed reads only, so a partial write is overwritten too.
        if (done < n) std::memset(out + static_cast<size_t>(done) * kCh, 0, sizeof(float) * (n - done) * kCh);
        // Advances by the frames asked for, silent ones included, because mixSegments() compares
        // this position with the timeline.
        s.pos += n;
    }


    // Largest block in frames. render() never passes more to renderBlock(), and the effect taps
    // are prepared for this size, so both must use the same constant.
    static constexpr int64_t kBlock = 4096;

    // The segments' audio over [from, from + count) added into `dst`.
    void mixSegments(float* dst, int64_t from, int64_t count) {
        const int64_t to = from + count;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto& in = inputs[i];
            const int64_t a = std::max(from, in.start), b = std::min(to, in.end);
            if (a >= b) {
                if (in.end <= from) streams.erase(i);
                continue;
            }
            auto [it, fresh] = streams.try_emplace(i);
            SegmentStream& s = it->second;
            // A stream goes on only if it stands exactly where this block begins; a new one, or
            // one at another position, is opened at the right offset.
            if (fresh || s.pos != a - in.start) open(i, a - in.start, s);
            const int c = static_cast<int>(b - a);
            scratch.resize(static_cast<size_t>(c) * kCh);
            read(s, scratch.data(), c);
            // A segment may begin inside the block. With from = 8192, count = 4096 and a segment
            // start of 10000, the samples are added from frame 1808 of `dst`, and 2288 frames are
            // read.
            float* o = dst + static_cast<size_t>(a - from) * kCh;
            for (size_t k = 0; k < scratch.size(); ++k) o[k] += scratch[k];
            if (b >= in.end) streams.erase(i);
        }
    }

    // A lane's file pieces over [from, from + count) written into `dst` (zeroed).
    void readLane(Lane& lane, float* dst, int64_t from, int64_t count) {
        const int64_t to = from + count;
        for (size_t i = 0; i < lane.pieces.size(); ++i) {
            Lane::Piece& piece = lane.pieces[i];
            const int64_t a = std::max(from, piece.start), b = std::min(to, piece.end);
            if (a >= b || piece.dead) continue;
            if (lane.active != static_cast<int>(i) || lane.pos != a - piece.start || !lane.reader) {
                lane.reader.reset();
                lane.active = static_cast<int>(i);
                lane.pos = a - piece.start;
                try {
                    lane.reader = std::make_unique<AudioReader>(piece.path, kRate, kCh);
                    lane.reader->seek(piece.from + static_cast<double>(lane.pos) / kRate);
                } catch (...) {
                    lane.reader.reset();
                    // Nothing clears this mark, seek() included, so a failed piece is not opened
                    // again for the life of the object.
                    piece.dead = true;
                    continue;
                }
            }
            float* o = dst + static_cast<size_t>(a - from) * kCh;
            int want = static_cast<int>(b - a), got = 0;
            try {
                while (got < want) {
                    const int r = lane.reader->read(o + static_cast<size_t>(got) * kCh, want - got);
                    if (r <= 0) break;
                    got += r;
                }
            } catch (...) {
                piece.dead = true;
            }
            // Counted in full even if the source ended early, so the next block still matches and
            // does not reopen the file. The frames not read keep the zeros already in `dst`.
            lane.pos += want;
            if (b >= piece.end) {
                lane.reader.reset();
                lane.active = -1;
            }
        }
    }

    // Volume automation then the effect tap, as the mix applies them to an input.
    static void finishInput(float* buf, int64_t from, int64_t count, VolumeAutomation& volume,
                            AudioFxTapContext* tap) {
        // The gain is worked out for each frame from its output time, so ramps have no steps at
        // block edges. For a ramp from 0 to 1 starting at 2 s and lasting 1 s, frame 120000 is at
        // 2.5 s and gets 0.5. The indexing below relies on two channels.
        for (int64_t f = 0; f < count; ++f) {
            const float g = volume.at(static_cast<double>(from + f) / kRate);
            buf[2 * f] *= g;
            buf[2 * f + 1] *= g;
        }
        if (tap) tap->process({buf}, static_cast<int>(count), static_cast<double>(from) / kRate);
    }

    void renderBlock(float* out, int64_t from, int64_t count) {
        const size_t samples = static_cast<size_t>(count) * kCh;
        // Must come first, since everything after it adds to `out`.
        std::fill(out, out + samples, 0.f);
        if (!segmentInput) {
            mixSegments(out, from, count);
        } else {
            bus.assign(samples, 0.f);
            mixSegments(bus.data(), from, count);
            finishInput(bus.data(), from, count, segmentInput->volume, segmentTap.get());
            for (size_t k = 0; k < samples; ++k) out[k] += bus[k];
        }
        for (Lane& lane : lanes) {
            // `bus` is reused by each input, and readLane() leaves gaps untouched, so old samples
            // would sound again if it were not zeroed here.
            bus.assign(samples, 0.f);
            readLane(lane, bus.data(), from, count);
            finishInput(bus.data(), from, count, lane.input.volume, lane.tap.get());
            for (size_t k = 0; k < samples; ++k) out[k] += bus[k];
        }
    }
};

CompositionAudio::CompositionAudio(const tk::EncodableMap& spec, std::vector<SegmentPlacement> placements,
                                   std::vector<CaptionLineSpec> lines, double duration)
    : d_(std::make_unique<Impl>()) {
    Impl& d = *d_;
    d.duration = std::max(duration, 0.0);
    const int64_t total = toFrames(d.duration);
    // Remembers the answer per path, so a source cut into many segments is opened once here. A
    // source that cannot be opened counts as having no audio.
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
        // Both ends are cut to the composition's length; a segment that lies wholly beyond it ends
        // up empty and is dropped by the next line.
        Impl::Input in{p, std::min(toFrames(p.compStart), total), std::min(toFrames(p.compEnd()), total)};
        if (in.end > in.start) d.inputs.push_back(std::move(in));
    }
    for (const auto& in : d.inputs) d.endFrame = std::max(d.endFrame, in.end);

    const AudioBuilder::DurationProbe probe = [](const std::string& path) -> std::optional<double> {
        try {
            auto src = MediaSource::open(path);
            if (!src->hasAudio()) return std::nullopt;
            return src->duration();
        } catch (...) {
            return std::nullopt;
        }
    };
    const AudioBuilder::NoiseFloorProbe floor = [](const std::vector<AudioFxSpec>& specs, const std::string& path,
                                                   double at) { return AudioFxTap::noiseFloor(specs, path, at); };
    // Has to follow the loop above, because the builder is told whether any segment brings audio.
    AudioMix mix = AudioBuilder::build(spec, placements, lines, d.duration, !d.inputs.empty(), probe, floor);

    const AudioTapFormat format{static_cast<double>(kRate), kCh, true, true, 32, false};
    if (mix.segments) {
        // The effects are read before the input is moved away two lines down.
        d.segmentTap = AudioFxTap::make(mix.segments->fx);
        if (d.segmentTap) d.segmentTap->prepare(format, Impl::kBlock);
        d.segmentInput = std::move(mix.segments);
    }
    for (AudioInput& in : mix.lanes) {
        Impl::Lane lane;
        for (const AudioInsert& ins : in.inserts) {
            // Clamped like the segments: in a 10 s composition, an insert at 9.5 s lasting 2 s
            // becomes frames 456000 to 480000.
            const int64_t start = std::min(toFrames(ins.at), total);
            const int64_t end = std::min(toFrames(ins.at + ins.length), total);
            if (end > start) lane.pieces.push_back({ins.path, start, end, ins.from});
        }
        // A lane with nothing left to play is dropped before its effects can extend the end of the
        // mix.
        if (lane.pieces.empty()) continue;
        for (const auto& piece : lane.pieces) d.endFrame = std::max(d.endFrame, piece.end);
        // Effects run after the lane's volume, so a tail (echo, reverb) rings
        // on after the content until its range ends.
        for (const AudioFxRange& r : in.fx)
            if (!r.specs.empty()) d.endFrame = std::max(d.endFrame, std::min(toFrames(r.end), total));
        lane.tap = AudioFxTap::make(in.fx);
        if (lane.tap) lane.tap->prepare(format, Impl::kBlock);
        // Last use of `in`: its inserts and effect ranges must be read before this move.
        lane.input = std::move(in);
        d.lanes.push_back(std::move(lane));
    }
}

CompositionAudio::~CompositionAudio() = default;

double CompositionAudio::duration() const { return d_->duration; }
bool CompositionAudio::hasAudio() const { return !d_->inputs.empty() || !d_->lanes.empty(); }
double CompositionAudio::end() const { return static_cast<double>(d_->endFrame) / kRate; }
double CompositionAudio::position() const { return static_cast<double>(d_->cursor) / kRate; }

void CompositionAudio::seek(double seconds) {
    d_->cursor = std::clamp<int64_t>(toFrames(seconds), 0, d_->endFrame);
    // The readers stand at the old position, so they are closed here and opened again by the next
    // block that needs them.
    d_->streams.clear();
    for (auto& lane : d_->lanes) {
        lane.reader.reset();
        lane.active = -1;
    }
}

size_t CompositionAudio::render(float* out, size_t frames) {
    Impl& d = *d_;
    // Limits the request to what is left before the end, which gives 0 there and leaves `out`
    // unwritten.
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(frames), d.endFrame - d.cursor);
    if (n <= 0) return 0;
    int64_t done = 0;
    while (done < n) {
        const int64_t count = std::min<int64_t>(n - done, Impl::kBlock);
        d.renderBlock(out + static_cast<size_t>(done) * kCh, d.cursor, count);
        d.cursor += count;
        done += count;
    }
    return static_cast<size_t>(n);
}

std::string CompositionAudio::key(const tk::EncodableMap& spec) { return AudioBuilder::key(spec); }

}  // namespace kalvio
