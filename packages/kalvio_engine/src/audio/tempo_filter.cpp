/*
 * Changes tempo by running audio through a small libavfilter graph: a buffer source, one or more
 * atempo filters in a row, a format filter and a buffer sink. push() copies samples into a frame
 * and hands it to the source; pull() takes finished frames from the sink and deals them out in
 * whatever sizes the caller wants. Output does not match input call for call, so a caller
 * alternates the two, then flushes and pulls until nothing comes. Failures in the library are
 * thrown as MediaError, except a failed flush, which just ends the output.
 */
#include "audio/tempo_filter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "media/engine_error.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace kalvio {

struct TempoFilter::Impl {
    AVFilterGraph* graph = nullptr;
    // The graph owns both filter contexts, so the destructor frees only the graph and the two
    // frames.
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = nullptr;
    AVFrame* out = nullptr;
    int channels = 2;
    int rate = 48000;
    int64_t pts = 0;
    int outPos = 0;  // frames of `out` already handed out
    // `flushed` closes the input side, `drained` the output side; a frame still held in `out` is
    // handed out even after `drained` is set.
    bool haveOut = false, flushed = false, drained = false;

    ~Impl() {
        av_frame_free(&in);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
};

std::vector<double> TempoFilter::factors(double speed) {
    std::vector<double> f;
    // Takes out factors of 0.5 until the rest is at least 0.5, so the product equals the clamped
    // speed. A speed of 0.2 gives 0.5, 0.5 and 0.8; a speed of 3 gives just 3.
    speed = std::clamp(speed, 0.1, 10.0);
    while (speed < 0.5) {
        f.push_back(0.5);
        speed /= 0.5;
    }
    f.push_back(speed);
    return f;
}

// If a step throws, `d_` is already complete, so its destructor releases whatever part of the
// graph exists.
TempoFilter::TempoFilter(double speed, int sampleRate, int channels) : d_(std::make_unique<Impl>()) {
    d_->channels = channels;
    d_->rate = sampleRate;
    d_->graph = avfilter_graph_alloc();
    if (!d_->graph) throw std::bad_alloc();
    d_->graph->nb_threads = 1;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64];
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    std::ostringstream args;
    args << "time_base=1/" << sampleRate << ":sample_rate=" << sampleRate << ":sample_fmt=flt:channel_layout="
         << layoutName;
    int rc = avfilter_graph_create_filter(&d_->src, avfilter_get_by_name("abuffer"), "in", args.str().c_str(),
                                          nullptr, d_->graph);
    if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
    rc = avfilter_graph_create_filter(&d_->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                      d_->graph);
    if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
    AVFilterContext* prev = d_->src;
    int n = 0;
    // Each filter is linked to the one before it, starting at the source, and the running number
    // keeps their names apart.
    for (double f : factors(speed)) {
        AVFilterContext* t = nullptr;
        const std::string a = "tempo=" + std::to_string(f);
        rc = avfilter_graph_create_filter(&t, avfilter_get_by_name("atempo"), ("t" + std::to_string(n++)).c_str(),
                                          a.c_str(), nullptr, d_->graph);
        if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
        rc = avfilter_link(prev, 0, t, 0);
        if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
        prev = t;
    }
    // atempo only negotiates some formats; keep the output in float at our rate.
    AVFilterContext* fmt = nullptr;
    std::string fa = "sample_fmts=flt:sample_rates=" + std::to_string(sampleRate) + ":channel_layouts=" + layoutName;
    rc = avfilter_graph_create_filter(&fmt, avfilter_get_by_name("aformat"), "fmt", fa.c_str(), nullptr, d_->graph);
    if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
    if ((rc = avfilter_link(prev, 0, fmt, 0)) < 0 || (rc = avfilter_link(fmt, 0, d_->sink, 0)) < 0)
        throw MediaError("Cannot set up tempo filter", rc);
    // Formats are negotiated across the whole chain here, so every link must be in place before
    // this call and no frame may be sent earlier.
    rc = avfilter_graph_config(d_->graph, nullptr);
    if (rc < 0) throw MediaError("Cannot set up tempo filter", rc);
    av_channel_layout_uninit(&layout);
    d_->in = av_frame_alloc();
    d_->out = av_frame_alloc();
    if (!d_->in || !d_->out) throw std::bad_alloc();
}

TempoFilter::~TempoFilter() = default;

void TempoFilter::push(const float* interleaved, int frames) {
    if (d_->flushed) return;
    if (frames <= 0) {
        d_->flushed = true;
        // A null frame tells the graph that the input has ended, which lets atempo release the
        // samples it still holds. If even that fails, pull() has nothing more to wait for.
        if (av_buffersrc_add_frame_flags(d_->src, nullptr, 0) < 0) d_->drained = true;
        return;
    }
    AVFrame* f = d_->in;
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLT;
    f->sample_rate = d_->rate;
    av_channel_layout_default(&f->ch_layout, d_->channels);
    // Format, layout and sample count must be set before the buffer is requested, since its size
    // follows from them.
    f->nb_samples = frames;
    int rc = av_frame_get_buffer(f, 0);
    if (rc < 0) throw MediaError("Cannot allocate audio frame", rc);
    std::memcpy(f->data[0], interleaved, sizeof(float) * frames * d_->channels);
    // Timestamps count frames in the 1/sampleRate time base: after a first push of 4096 frames,
    // the second starts at 4096.
    f->pts = d_->pts;
    d_->pts += frames;
    // With this flag the source takes its own reference and `in` stays ours, to be released at the
    // next push.
    rc = av_buffersrc_add_frame_flags(d_->src, f, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) throw MediaError("Cannot change tempo", rc);
}

int TempoFilter::pull(float* interleaved, int maxFrames) {
    int done = 0;
    while (done < maxFrames) {
        if (!d_->haveOut) {
            if (d_->drained) break;
            av_frame_unref(d_->out);
            int rc = av_buffersink_get_frame(d_->sink, d_->out);
            // The graph needs more input before it can give another frame; the caller gets what
            // was copied so far, possibly 0.
            if (rc == AVERROR(EAGAIN)) break;
            if (rc == AVERROR_EOF) {
                d_->drained = true;
                break;
            }
            if (rc < 0) throw MediaError("Cannot change tempo", rc);
            d_->haveOut = true;
            d_->outPos = 0;
        }
        const int avail = d_->out->nb_samples - d_->outPos;
        // A frame may be spread over several calls: if 1000 of 1024 frames are asked for, outPos
        // stays at 1000 and the next call begins with the other 24.
        const int n = std::min(avail, maxFrames - done);
        std::memcpy(interleaved + static_cast<size_t>(done) * d_->channels,
                    reinterpret_cast<const float*>(d_->out->data[0]) + static_cast<size_t>(d_->outPos) * d_->channels,
                    sizeof(float) * n * d_->channels);
        done += n;
        d_->outPos += n;
        if (d_->outPos >= d_->out->nb_samples) d_->haveOut = false;
    }
    return done;
}

}  // namespace kalvio
