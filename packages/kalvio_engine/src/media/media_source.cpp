/*
 * Opens a media file through libavformat, picks the first usable video and audio streams, and
 * answers questions about size, rotation, rate, length and time. open() fixes the stream indexes
 * and the zero point start_, which seconds(), timestamp() and duration() then share. The size
 * queries read stream parameters without decoding, whereas duration() may read through the whole
 * file and move its read position.
 */
#include "media/media_source.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "media/engine_error.h"

extern "C" {
#include <libavutil/display.h>
}

namespace kalvio {

// The sign is flipped before wrapping, and the second modulo lifts negative remainders: 90 becomes
// -90 and then 270, while -90 gives 90. A non-finite angle counts as no rotation.
int rotationFromDisplayAngle(double counterClockwiseDegrees) {
    if (!std::isfinite(counterClockwiseDegrees)) return 0;
    const long deg = std::lround(-counterClockwiseDegrees);
    return static_cast<int>(((deg % 360) + 360) % 360);
}

// Computes the bounding box of the turned picture from absolute sine and cosine: 1920x1080 at 90
// gives 1080x1920, and 100x100 at 45 gives about 141.4 on both sides.
OrientedSize orientSize(double width, double height, int rotation) {
    const double rad = rotation * M_PI / 180.0;
    double c = std::abs(std::cos(rad));
    double s = std::abs(std::sin(rad));
    // Quarter turns must swap exactly, without cos(90°) residue.
    if (rotation % 90 == 0) {
        const bool quarter = (rotation / 90) % 2 == 1;
        c = quarter ? 0 : 1;
        s = quarter ? 1 : 0;
    }
    return {width * c + height * s, width * s + height * c, rotation};
}

namespace {

// Matches by demuxer name: "image2" or a longer name ending in "_pipe", such as "png_pipe".
bool isStillImageFormat(const AVFormatContext* fmt) {
    const std::string_view name = fmt->iformat ? fmt->iformat->name : "";
    return name == "image2" || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

}  // namespace

std::unique_ptr<MediaSource> MediaSource::open(const std::string& path) {
    std::unique_ptr<MediaSource> src(new MediaSource());
    src->path_ = path;
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw MediaError("Cannot open " + path, rc);
    src->fmt_.reset(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) throw MediaError("Cannot read " + path, rc);

    // For a still-image format the video streams are skipped, so video_ stays -1 and hasVideo() is
    // false.
    const bool still = isStillImageFormat(raw);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* st = raw->streams[i];
        const auto type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            if (still || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
            if (st->codecpar->width <= 0 || st->codecpar->height <= 0) continue;
            if (src->video_ < 0) src->video_ = static_cast<int>(i);
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            if (st->codecpar->sample_rate <= 0) continue;
            if (src->audio_ < 0) src->audio_ = static_cast<int>(i);
            // Counts usable audio streams beyond the first one too, though audio_ keeps the first.
            ++src->audioCount_;
        }
    }
    // Times count from the container's start when it begins late (transport
    // streams), but from zero when samples precede it (encoder priming).
    if (raw->start_time != AV_NOPTS_VALUE) src->start_ = std::max(0.0, raw->start_time / double(AV_TIME_BASE));
    return src;
}

// The result is cached, with -1 in duration_ meaning not yet known, so a packet walk happens at
// most once.
double MediaSource::duration() {
    if (duration_ >= 0) return duration_;
    AVFormatContext* fmt = fmt_.get();
    const bool estimated = fmt->duration == AV_NOPTS_VALUE ||
                           fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (!estimated) {
        const double start = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time / double(AV_TIME_BASE);
        // Adds the signed container start and takes off the clamped one, so priming does not
        // lengthen the result: start -0.02 s and length 10.02 s give 10 s.
        duration_ = std::max(0.0, (start + fmt->duration / double(AV_TIME_BASE)) - start_);
        return duration_;
    }
    // Walk the packets for the true end; seek back so readers start clean.
    double end = 0;
    auto pkt = av::makePacket();
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        const bool used = pkt->stream_index == video_ || pkt->stream_index == audio_;
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (used && ts != AV_NOPTS_VALUE) {
            // Packets can arrive out of display order, so the end is the largest pts plus duration
            // seen, not that of the last packet.
            const double t = seconds(pkt->stream_index, ts + std::max<int64_t>(pkt->duration, 0));
            end = std::max(end, t);
        }
        (void)st;
        av_packet_unref(pkt.get());
    }
    // Stream -1 makes the target count in AV_TIME_BASE units, the same units as start_time.
    avformat_seek_file(fmt, -1, INT64_MIN, fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time,
                       INT64_MAX, 0);
    duration_ = end;
    return duration_;
}

double MediaSource::naturalWidth() const {
    if (video_ < 0) return 0;
    const AVStream* st = fmt_->streams[video_];
    double w = st->codecpar->width;
    AVRational sar = av_guess_sample_aspect_ratio(fmt_.get(), const_cast<AVStream*>(st), nullptr);
    // Stretches the width by the pixel aspect and leaves the height alone: 720 at 16:15 becomes
    // 768. An unknown aspect (zero) leaves the stored width.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) w = w * sar.num / sar.den;
    return w;
}

double MediaSource::naturalHeight() const {
    return video_ < 0 ? 0 : fmt_->streams[video_]->codecpar->height;
}

OrientedSize MediaSource::orientedSize() const {
    if (video_ < 0) return {};
    const AVStream* st = fmt_->streams[video_];
    int rotation = 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit integers; shorter side data is ignored and the rotation
    // stays 0.
    if (matrix && size >= 9 * sizeof(int32_t)) {
        rotation = rotationFromDisplayAngle(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    }
    return orientSize(naturalWidth(), naturalHeight(), rotation);
}

double MediaSource::nominalFrameRate() const {
    if (video_ < 0) return 0;
    const AVStream* st = fmt_->streams[video_];
    AVRational r = st->avg_frame_rate;
    // Falls back to the stream's base rate when no average is known.
    if (r.num <= 0 || r.den <= 0) r = st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0) return 0;
    return av_q2d(r);
}

double MediaSource::seconds(int index, int64_t ts) const {
    return ts * av_q2d(fmt_->streams[index]->time_base) - start_;
}

int64_t MediaSource::timestamp(int index, double seconds) const {
    const AVRational tb = fmt_->streams[index]->time_base;
    // Inverse of seconds(). It rounds to the nearest tick because floating-point error could
    // otherwise drop a time to the tick before.
    return static_cast<int64_t>(std::llround((seconds + start_) * tb.den / tb.num));
}

}  // namespace kalvio
