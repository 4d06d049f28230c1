#pragma once

// The input side of a decode loop: one packet read and handed to the decoder.

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "media/av_ptr.h"
#include "media/engine_error.h"

namespace kalvio::av {

// An opened decoder for `st` of the file at `path`; `threaded` lets it use
// `threads` threads (0: one per core).
inline CodecPtr openDecoder(const AVStream* st, const std::string& path, bool threaded, int threads = 0) {
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) throw MediaError("No decoder for " + path);
    CodecPtr codec(avcodec_alloc_context3(dec));
    if (!codec) throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(codec.get(), st->codecpar);
    if (rc < 0) throw MediaError("Cannot set up decoder", rc);
    codec->pkt_timebase = st->time_base;
    if (threaded) {
        codec->thread_count = std::max(threads, 0);
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    rc = avcodec_open2(codec.get(), dec, nullptr);
    if (rc < 0) throw MediaError("Cannot open decoder", rc);
    return codec;
}

// Streams other than `stream` are never needed by one decoder; the demuxer skips them.
inline void keepOnlyStream(AVFormatContext* format, int stream) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
}

// Reads the next packet of the file and sends it to `codec` when it belongs to `stream`.
// At the end of the input it sends the drain signal once and sets `inputDone`. Returns
// false when the input was already done, so the caller knows the decoder is drained.
// A damaged packet is skipped, as players do; any other refusal throws
// MediaError(errorPrefix + path).
// Packets of `stream` timed before `skipNonRefBefore` (stream time base) are
// decoded without the pictures no other picture refers to: nobody shows them.
// `sentPts`, when given, receives the timestamp of the packet sent (AV_NOPTS_VALUE: none).
inline bool feedDecoder(AVFormatContext* format, AVCodecContext* codec, AVPacket* pkt, int stream,
                        bool& inputDone, const char* errorPrefix, const std::string& path,
                        std::optional<int64_t> skipNonRefBefore = std::nullopt, int64_t* sentPts = nullptr) {
    if (sentPts) *sentPts = AV_NOPTS_VALUE;
    if (inputDone) return false;
    int rc = av_read_frame(format, pkt);
    if (rc < 0) {
        inputDone = true;
        avcodec_send_packet(codec, nullptr);
        return true;
    }
    if (pkt->stream_index == stream) {
        if (skipNonRefBefore) {
            const bool early = pkt->pts != AV_NOPTS_VALUE && pkt->pts < *skipNonRefBefore;
            codec->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        }
        rc = avcodec_send_packet(codec, pkt);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
            av_packet_unref(pkt);
            throw MediaError(errorPrefix + path, rc);
        }
        if (sentPts && rc >= 0) *sentPts = pkt->pts;
    }
    av_packet_unref(pkt);
    return true;
}

}  // namespace kalvio::av
