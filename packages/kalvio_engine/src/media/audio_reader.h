#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/av_ptr.h"
#include "media/media_source.h"

namespace kalvio {

// Decodes the first audio track of a file and resamples it to interleaved
// 32-bit float at a chosen rate and channel count. Not thread-safe.
class AudioReader {
public:
    // Throws MediaError when the file cannot be read, EngineError::noAudioTrack
    // when it has no audio track.
    AudioReader(const std::string& path, int sampleRate, int channels);
    ~AudioReader();

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    MediaSource& source() { return *src_; }

    // Moves to `seconds` from the container start; the next read starts there.
    void seek(double seconds);
    // Up to `maxFrames` frames into `out` (interleaved); 0 at the end.
    int read(float* out, int maxFrames);
    // Everything from the current position to the end (or `maxSeconds`).
    std::vector<float> readAll(double maxSeconds = -1);

private:
    bool refill();

    std::unique_ptr<MediaSource> src_;
    av::CodecPtr codec_;
    av::SwrPtr swr_;
    av::PacketPtr pkt_;
    av::FramePtr frame_;
    int stream_ = -1;
    int rate_, channels_;
    std::vector<float> pending_;  // converted samples not yet handed out
    size_t pendingPos_ = 0;
    bool eof_ = false, inputDone_ = false, flushed_ = false;
    double skipUntil_ = -1;  // drop decoded audio before this time after a seek
};

}  // namespace kalvio
