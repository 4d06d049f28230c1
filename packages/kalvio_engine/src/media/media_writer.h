#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/av_ptr.h"
#include "media/frame.h"

namespace kalvio {

using AvOptions = std::vector<std::pair<std::string, std::string>>;

struct VideoEncoderSettings {
    std::string encoder = "libx264";  // FFmpeg encoder name; a "_vaapi" one encodes on the GPU
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    AVRational timeBase{1, 30};  // one tick per frame at the frame rate
    int64_t bitRate = 0;         // 0: the encoder's own rate control
    int gopSize = 0;             // maximum key-frame interval; 0: encoder default
    int maxBFrames = -1;         // -1: encoder default
    uint32_t codecTag = 0;       // e.g. 'hvc1' for HEVC in QuickTime
    AvOptions options;           // encoder private options (profile, preset, crf…)
};

struct AudioEncoderSettings {
    std::string encoder = "aac";
    int sampleRate = 48000;
    int channels = 2;
    int64_t bitRate = 0;
};

// Encodes and muxes one file: at most one video and one audio stream.
// Video arrives as BGRA frames (converted to the encoder's format, tagged
// BT.709) or as frames already in the encoder's format; audio as interleaved
// float. A VA-API encoder takes the same frames: they are converted to NV12
// where needed and uploaded to the GPU one by one. Every failure throws
// MediaError with FFmpeg's reason.
class MediaWriter {
public:
    // `container` is an FFmpeg muxer name ("mov", "mp4", "ipod", "wav", "gif", "webm"…).
    MediaWriter(const std::string& path, const std::string& container, AvOptions muxerOptions = {});
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    void addVideo(const VideoEncoderSettings& settings);
    void addAudio(const AudioEncoderSettings& settings);
    // Writes the header; call once the streams are added.
    void begin();

    // `pts` counts in the video time base.
    void writeVideo(const BgraFrame& frame, int64_t pts);
    void writeVideoFrame(AVFrame* frame, int64_t pts);
    // Appends audio; timestamps follow from the samples written so far.
    void writeAudio(const float* interleaved, int frames);

    // Encodes the given pictures on their own, drains the encoder and hands back
    // the packets (video time base) without writing them. For content that
    // repeats, such as a still held for minutes; the video encoder is spent
    // afterwards and only writeVideoPacket may follow.
    std::vector<av::PacketPtr> encodeAndDrain(const std::vector<const BgraFrame*>& frames);
    // Writes an already encoded video packet whose times count in `timeBase`.
    void writeVideoPacket(const AVPacket* packet, AVRational timeBase);

    // Drains the encoders and writes the trailer.
    void finish();

    AVCodecContext* videoCodec() const { return video_.get(); }

private:
    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void writeAudioFrame(bool flushing);
    AVFrame* convertVideo(const BgraFrame& frame);
    // The frame as the encoder takes it: itself, or its upload to a GPU surface.
    AVFrame* encoderFrame(AVFrame* frame);

    std::string path_;
    av::OutputPtr fmt_;
    AvOptions muxerOptions_;
    av::CodecPtr video_, audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    av::FramePtr videoFrame_, audioFrame_;
    AVPixelFormat swFormat_ = AV_PIX_FMT_NONE;  // the software format of video frames
    av::BufferPtr hwDevice_, hwFrames_;          // set for a VA-API encoder
    av::FramePtr hwFrame_;
    av::SwsPtr uploadSws_;
    av::PacketPtr pkt_;
    av::SwsPtr sws_;
    av::SwrPtr swr_;
    std::vector<float> audioFifo_;  // interleaved samples waiting for a full encoder frame
    int64_t audioPts_ = 0;
    bool begun_ = false, finished_ = false;
};

}  // namespace kalvio
