#pragma once

// The input side of a decode loop: one packet read and handed to the decoder.

#include <string>

#include "media/av_ptr.h"
#include "media/engine_error.h"

namespace kalvio::av {

// Reads the next packet of the file and sends it to `codec` when it belongs to `stream`.
// At the end of the input it sends the drain signal once and sets `inputDone`. Returns
// false when the input was already done, so the caller knows the decoder is drained.
// A damaged packet is skipped, as players do; any other refusal throws
// MediaError(errorPrefix + path).
inline bool feedDecoder(AVFormatContext* format, AVCodecContext* codec, AVPacket* pkt, int stream,
                        bool& inputDone, const char* errorPrefix, const std::string& path) {
    if (inputDone) return false;
    int rc = av_read_frame(format, pkt);
    if (rc < 0) {
        inputDone = true;
        avcodec_send_packet(codec, nullptr);
        return true;
    }
    if (pkt->stream_index == stream) {
        rc = avcodec_send_packet(codec, pkt);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
            av_packet_unref(pkt);
            throw MediaError(errorPrefix + path, rc);
        }
    }
    av_packet_unref(pkt);
    return true;
}

}  // namespace kalvio::av
