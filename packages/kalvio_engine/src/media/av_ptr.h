/*
 * Wraps FFmpeg's C objects in unique_ptr types whose deleters call the matching FFmpeg release
 * function. Several of these functions take the address of a pointer and null it; here that is the
 * deleter's own parameter, so the handle is unaffected.
 */
#pragma once

// Owning handles for FFmpeg objects, so every early return releases them.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <libavutil/pixdesc.h>
}

namespace kalvio::av {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        // avformat_free_context does not close the output's I/O context, so that is closed first,
        // while the format context still holds the pointer to it. Formats flagged AVFMT_NOFILE
        // handle their own I/O.
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// Gives up one reference; the buffer itself goes when the last one does.
struct BufferUnref {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

// Allocations that only fail when memory is gone; they throw std::bad_alloc.
FramePtr makeFrame();
PacketPtr makePacket();

}  // namespace kalvio::av
