/*
 * Turns a composition into an animated GIF, one frame at a time. The reader delivers full-size
 * RGB24 pictures; write() stamps each in centiseconds and pushes it into the filter graph, which
 * scales it and reduces it to a palette, and the drained results go to the media writer. Once the
 * reader runs dry, the graph must be flushed and drained again before the writer finishes, or
 * frames it still holds would be lost.
 */
#include "export/gif_writer.h"

#include <cmath>
#include <string>

#include "compositor/composition_video_reader.h"
#include "media/engine_error.h"
#include "media/media_writer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace kalvio {

namespace {

// Scale, then a palette of its own for every frame.
class PaletteFilter {
public:
    PaletteFilter(int w, int h, int ow, int oh) {
        graph_ = avfilter_graph_alloc();
        if (!graph_) throw std::bad_alloc();
        const std::string args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGB24) + ":time_base=1/100:pixel_aspect=1/1";
        check(avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph_));
        check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_));
        // These names are seen from outside the parsed chain: the source's output feeds its open
        // input "in", and its open output "out" feeds the sink.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src_;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        const std::string desc = "scale=" + std::to_string(ow) + ":" + std::to_string(oh) +
                                 ":flags=area,split[a][b];[a]palettegen=stats_mode=single[p];"
                                 "[b][p]paletteuse=new=1";
        // The parser may leave entries in both lists, so they are freed before rc is checked;
        // throwing first would leak them.
        const int rc = avfilter_graph_parse_ptr(graph_, desc.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        check(rc);
        check(avfilter_graph_config(graph_, nullptr));
    }
    ~PaletteFilter() { avfilter_graph_free(&graph_); }

    // KEEP_REF leaves the caller's frame intact, so write() can still hand it back to the reader.
    void push(AVFrame* f) { check(av_buffersrc_add_frame_flags(src_, f, AV_BUFFERSRC_FLAG_KEEP_REF)); }
    void flush() { check(av_buffersrc_add_frame_flags(src_, nullptr, 0)); }
    // A quantised frame, or null when none is ready.
    av::FramePtr pull() {
        av::FramePtr f = av::makeFrame();
        // EAGAIN means the graph wants more input, EOF that a flushed graph is empty; both end the
        // drain loop without an error.
        const int rc = av_buffersink_get_frame(sink_, f.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return nullptr;
        check(rc);
        return f;
    }

private:
    static void check(int rc) {
        if (rc < 0) throw MediaError("Cannot make the GIF palette", rc);
    }
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

}  // namespace

// Rounding the start instead of the delay keeps errors from adding up: at 30 fps frames 0 to 3
// start at 0, 3, 7 and 10, so the delays are 3, 4 and 3.
int64_t GifWriter::startCs(int64_t i, int64_t fps) {
    return static_cast<int64_t>(std::round(static_cast<double>(i) * 100.0 / static_cast<double>(fps)));
}

int GifWriter::delayCs(int64_t i, int64_t fps) { return static_cast<int>(startCs(i + 1, fps) - startCs(i, fps)); }

// For example, 1080x1920 with a gifWidth of 480 gives 480x853. The floor of 1 keeps a side from
// rounding to zero.
std::pair<int, int> GifWriter::frameSize(int width, int height, int64_t gifWidth) {
    const double s = std::min(static_cast<double>(gifWidth) / width, 1.0);
    return {std::max(1, static_cast<int>(std::lround(width * s))), std::max(1, static_cast<int>(std::lround(height * s)))};
}

void GifWriter::write(const CompositionBuilder::Built& built, int width, int height, const ExportOutput& o,
                      double duration, const std::string& path, const std::atomic<bool>& cancelled,
                      const std::function<void(double)>& progress) {
    const int64_t fps = o.gifFps;
    // Used for progress alone; the floor of 1 avoids dividing by zero for a very short
    // composition.
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(duration * static_cast<double>(fps)));
    const auto [gw, gh] = frameSize(width, height, o.gifWidth);
    CompositionVideoReader reader(built.composition, built.instructions, static_cast<double>(fps),
                                  {width, height, AV_PIX_FMT_RGB24});
    // No later frame marks the end of the last one, so its delay is passed to the muxer. The floor
    // of 1 keeps the index from going negative.
    const int64_t frames = std::max<int64_t>(reader.frameCount(), 1);
    MediaWriter writer(path, "gif", {{"loop", "0"}, {"final_delay", std::to_string(delayCs(frames - 1, fps))}});
    VideoEncoderSettings vs;
    vs.encoder = "gif";
    vs.width = gw;
    vs.height = gh;
    vs.pixelFormat = AV_PIX_FMT_PAL8;
    vs.timeBase = {1, 100};
    writer.addVideo(vs);
    writer.begin();
    PaletteFilter palette(width, height, gw, gh);

    int64_t i = 0;  // frames written
    auto drain = [&] {
        while (av::FramePtr q = palette.pull()) {
            writer.writeVideoFrame(q.get(), startCs(i, fps));
            ++i;
            if (progress) progress(std::min(static_cast<double>(i) / static_cast<double>(n), 0.99));
        }
    };
    int64_t pushed = 0;
    while (true) {
        // Throwing here leaves an unfinished file, which the OutputGuard in ProExporter::run
        // removes.
        if (cancelled) {
            reader.stop();
            throw EngineError::readerFailed("cancelled");
        }
        av::FramePtr f = reader.next();
        if (!f) break;
        f->pts = startCs(pushed++, fps);
        palette.push(f.get());
        reader.recycle(std::move(f));
        drain();
    }
    palette.flush();
    drain();
    writer.finish();
}

}  // namespace kalvio
