/*
 * Applies effects to the blocks of one mix input and measures the noise level a denoiser starts
 * from. make() filters the ranges and builds the context; prepare() must then run before process()
 * has any effect. Each block is copied to per-channel scratch, cut at range borders, run through
 * the matching chains and copied back. The playback position remembered between blocks decides
 * whether a chain carries on or is reset.
 */
#include "audio/audio_fx_tap.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/audio_reader.h"

namespace kalvio {

// process() relies on this order: the first later start it meets is the nearest one.
AudioFxTapContext::AudioFxTapContext(std::vector<AudioFxRange> ranges) : ranges_(std::move(ranges)) {
    std::stable_sort(ranges_.begin(), ranges_.end(),
                     [](const AudioFxRange& a, const AudioFxRange& b) { return a.start < b.start; });
}

void AudioFxTapContext::prepare(const AudioTapFormat& format, int maxFrames) {
    sampleRate_ = format.sampleRate > 0 ? format.sampleRate : 48000;
    channels_ = std::max(format.channels, 1);
    isFloat_ = format.linearPcm && format.floatSamples && format.bitsPerChannel == 32;
    interleaved_ = !format.nonInterleaved;
    scratch_.assign(static_cast<size_t>(channels_), std::vector<float>(static_cast<size_t>(std::max(maxFrames, 1)), 0.f));
    heads_.assign(static_cast<size_t>(channels_), nullptr);
    chains_.clear();
    chains_.reserve(ranges_.size());
    // Chains match ranges_ by index, so neither list may be reordered or filtered alone
    // afterwards.
    for (const AudioFxRange& r : ranges_) chains_.emplace_back(r.specs, sampleRate_, channels_, r.noiseFloor);
    current_ = -1;
    lastEnd_ = -1;
}

// With no chains left, process() returns at once and leaves blocks as they are until the next
// prepare().
void AudioFxTapContext::unprepare() {
    chains_.clear();
    scratch_.clear();
}

void AudioFxTapContext::process(const std::vector<void*>& buffers, int frames, double t0) {
    // Formats other than 32-bit float PCM pass through unchanged.
    if (frames <= 0 || !isFloat_ || chains_.empty()) return;
    const size_t C = static_cast<size_t>(channels_);
    const size_t F = static_cast<size_t>(frames);
    std::vector<float*> sources;
    if (interleaved_) {
        if (buffers.empty() || !buffers.front()) return;
    } else {
        for (void* b : buffers)
            if (b) sources.push_back(static_cast<float*>(b));
        if (sources.size() < C) return;
    }
    // A block larger than prepare() was told of makes the scratch grow here, which allocates
    // memory during playback.
    if (scratch_.empty() || scratch_.front().size() < F)
        scratch_.assign(C, std::vector<float>(F, 0.f));
    if (interleaved_) {
        const float* in = static_cast<const float*>(buffers.front());
        for (size_t c = 0; c < C; ++c)
            for (size_t n = 0; n < F; ++n) scratch_[c][n] = in[n * C + c];
    } else {
        for (size_t c = 0; c < C; ++c) std::copy(sources[c], sources[c] + F, scratch_[c].begin());
    }

    const double r = sampleRate_;
    bool processed = false;
    int q = 0;
    while (q < frames) {
        const double t = t0 + q / r;
        const int remaining = frames - q;
        int found = -1;
        // Where ranges overlap, the one that starts first wins. The 0.1 ms tolerance absorbs
        // rounding in t at the borders.
        for (size_t i = 0; i < ranges_.size(); ++i) {
            if (t >= ranges_[i].start - 0.0001 && t < ranges_[i].end - 0.0001) {
                found = static_cast<int>(i);
                break;
            }
        }
        int n;
        if (found >= 0) {
            const AudioFxRange& range = ranges_[static_cast<size_t>(found)];
            // Runs to the end of the range or of the block, whichever is nearer: 5 ms before the
            // end at 48000 Hz gives 240 frames. At least one frame is taken, so the loop always
            // advances.
            n = std::max(1, static_cast<int>(std::min<double>(remaining, std::ceil(r * (range.end - t)))));
            AudioFxChain& chain = chains_[static_cast<size_t>(found)];
            if (!(current_ == found && std::abs(t - lastEnd_) <= 0.002)) chain.reset();
            current_ = found;
            for (size_t c = 0; c < C; ++c) heads_[c] = scratch_[c].data() + q;
            chain.process(heads_.data(), n);
            processed = true;
        } else {
            // Skips to the next range's start, or over the rest of the block when none follows.
            n = remaining;
            for (const AudioFxRange& range : ranges_) {
                if (range.start > t) {
                    n = std::max(1, static_cast<int>(std::min<double>(remaining, std::ceil(r * (range.start - t)))));
                    break;
                }
            }
            current_ = -1;
        }
        q += n;
        lastEnd_ = t0 + q / r;
    }
    // A block that met no range is not written back.
    if (!processed) return;
    if (interleaved_) {
        float* out = static_cast<float*>(buffers.front());
        for (size_t c = 0; c < C; ++c)
            for (size_t n = 0; n < F; ++n) out[n * C + c] = scratch_[c][n];
    } else {
        for (size_t c = 0; c < C; ++c) std::copy(scratch_[c].begin(), scratch_[c].begin() + static_cast<long>(F), sources[c]);
    }
}

namespace AudioFxTap {

std::unique_ptr<AudioFxTapContext> make(const std::vector<AudioFxRange>& ranges) {
    std::vector<AudioFxRange> usable;
    for (const AudioFxRange& r : ranges)
        if (!r.specs.empty() && r.end > r.start) usable.push_back(r);
    if (usable.empty()) return nullptr;
    return std::make_unique<AudioFxTapContext>(std::move(usable));
}

// The first "denoise" entry decides. A "profileAt" of 1500 measures at 1.5 s.
std::optional<float> noiseFloor(const std::vector<AudioFxSpec>& specs, const std::string& path, double defaultAt) {
    const auto it = std::find_if(specs.begin(), specs.end(), [](const AudioFxSpec& s) { return s.id == "denoise"; });
    if (it == specs.end()) return std::nullopt;
    double at = defaultAt;
    if (const tk::EncodableValue* p = it->params.find("profileAt"); p && p->isNumber() && !std::isnan(p->asDouble()))
        at = p->asDouble() / 1000;
    return noiseFloor(path, at);
}

std::optional<float> noiseFloor(const std::string& path, double at) {
    try {
        int rate = 0, channels = 0;
        double duration = 0;
        {
            // The stream's figures are copied out because par belongs to the source, which goes
            // out of scope before the reader opens the file.
            auto src = MediaSource::open(path);
            if (!src->hasAudio()) return std::nullopt;
            const AVCodecParameters* par = src->format()->streams[src->audioStream()]->codecpar;
            rate = par->sample_rate;
            channels = par->ch_layout.nb_channels;
            duration = src->duration();
        }
        if (rate <= 0 || channels <= 0) return std::nullopt;
        AudioReader reader(path, rate, channels);
        // Moves the window back so that it fits: 9.9 in a 10 s file becomes 9.7, and a file
        // shorter than 0.3 s is read from 0.
        const double from = std::max(0.0, std::min(at, std::max(duration - 0.3, 0.0)));
        if (std::isnan(from)) return std::nullopt;
        reader.seek(from);
        // 0.3 s in the 1/600 s grid of media times.
        const int want = static_cast<int>(std::llround(180.0 / 600.0 * rate));
        std::vector<float> buf(static_cast<size_t>(want) * static_cast<size_t>(channels));
        int got = 0;
        // A read may return fewer frames than asked for, so reading goes on until the window is
        // full or nothing more comes. The RMS then covers just what arrived.
        while (got < want) {
            const int n = reader.read(buf.data() + static_cast<size_t>(got) * channels, want - got);
            if (n <= 0) break;
            got += n;
        }
        double sum = 0;
        const size_t count = static_cast<size_t>(got) * static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i) sum += static_cast<double>(buf[i] * buf[i]);
        if (count == 0) return std::nullopt;
        return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
    } catch (...) {
        // Any failure counts as no measurement, so a bad file does not stop the caller.
        return std::nullopt;
    }
}

}  // namespace AudioFxTap

}  // namespace kalvio
