#pragma once

#include <memory>
#include <string>

#include "media/av_ptr.h"

namespace kalvio {

// Displayed size of a video track (after its rotation) and the rotation in
// whole degrees, clockwise, 0..359.
struct OrientedSize {
    double width = 0;
    double height = 0;
    int rotation = 0;
};

// Rotation in clockwise degrees 0..359 from FFmpeg's display matrix angle,
// which is counter-clockwise (a phone portrait clip reads -90 and is 90 here).
int rotationFromDisplayAngle(double counterClockwiseDegrees);

// The bounding size of a w x h picture turned by `rotation` degrees.
OrientedSize orientSize(double width, double height, int rotation);

// One opened media file: its streams as the engine sees them. Pictures
// (cover art, still-image files) are not video tracks.
class MediaSource {
public:
    // Throws MediaError when the file cannot be opened or read.
    static std::unique_ptr<MediaSource> open(const std::string& path);

    const std::string& path() const { return path_; }
    AVFormatContext* format() const { return fmt_.get(); }

    int videoStream() const { return video_; }
    int audioStream() const { return audio_; }
    int audioStreamCount() const { return audioCount_; }
    bool hasVideo() const { return video_ >= 0; }
    bool hasAudio() const { return audio_ >= 0; }

    // Seconds from the container's start to the end of its last sample. When
    // the container only estimates it, the packets are read to find it.
    double duration();
    // Where time zero lies in container time (seconds): the container's start
    // when positive, else 0. Stream times are taken relative to it.
    double startTime() const { return start_; }

    // Display size and rotation of the first video track (zeros without one).
    OrientedSize orientedSize() const;
    // Natural (stored) size of the first video track, pixel aspect applied.
    double naturalWidth() const;
    double naturalHeight() const;
    // Nominal frame rate of the first video track; 0 when unknown.
    double nominalFrameRate() const;

    // Seconds of a timestamp of stream `index` relative to the container start.
    double seconds(int index, int64_t ts) const;
    // Timestamp of stream `index` for `seconds` relative to the container start.
    int64_t timestamp(int index, double seconds) const;

private:
    MediaSource() = default;

    std::string path_;
    av::InputPtr fmt_;
    int video_ = -1;
    int audio_ = -1;
    int audioCount_ = 0;
    double start_ = 0;
    double duration_ = -1;
};

}  // namespace kalvio
