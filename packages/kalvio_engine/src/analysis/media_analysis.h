#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "analysis/cache.h"
#include "analysis/picture_analysis.h"
#include "analysis/speech_audio.h"
#include "media/media_source.h"

namespace kalvio {

class VideoDecoder;

// What "probe" answers for a file.
struct ProbeResult {
    int64_t durationMs = 0;
    int64_t width = 0;   // displayed (after rotation)
    int64_t height = 0;
    int64_t rotation = 0;
    bool hasAudio = false;
    bool audioOnly = false;      // no video track, only audio
    std::optional<float> fps;    // video files only
};

// Grabs upright frames of one file, scaled to fit a maxSide square.
// Creating one never fails; a file that cannot be read makes every frame
// request fail with that reason.
class FrameGrabber {
public:
    FrameGrabber(const std::string& path, double maxSide);
    ~FrameGrabber();

    // Seconds of the file; 0 when it cannot be read.
    double duration() const { return duration_; }
    // The displayed frame at `t` seconds (RGB32). Throws the reader's error.
    QImage imageAt(double t);

private:
    std::string path_;
    double maxSide_;
    double duration_ = 0;
    std::unique_ptr<VideoDecoder> decoder_;
    std::exception_ptr error_;
};

// Stateless media analysis run by the plug-in off the UI thread.
struct MediaAnalysis {
    // The cache folder and file key every derived file is named with.
    static std::string cacheURL(const std::string& name) { return kalvio::cacheURL(name); }
    static std::string fileKey(const std::string& path) { return kalvio::fileKey(path); }
    // Fails with EngineError::noVideoTrack for a file with neither video nor
    // audio, a missing or unreadable file included.
    static ProbeResult probe(const std::string& path);
    static OrientedSize orientedSize(const MediaSource& source) { return source.orientedSize(); }
    static std::unique_ptr<FrameGrabber> generator(const std::string& path, double maxSide);
    // Path of the cached JPEG of the frame at atMs, at most maxSide on its long
    // side, made on first request. Fails with the grabber's or the writer's error.
    static std::string thumbnail(const std::string& path, int64_t atMs, int64_t maxSide);

    // Sound and picture analysis (speech_audio.h, picture_analysis.h).
    static void readPcm16k(const std::string& path, const PcmSink& sink) { SpeechAudio::readPcm16k(path, sink); }
    static std::vector<float> loudness(const std::string& path, int64_t windowMs) {
        return SpeechAudio::loudness(path, windowMs);
    }
    static std::string speechWav(const std::string& path) { return SpeechAudio::speechWav(path); }
    static std::optional<ColorHistogram> histogram(const QImage& image) { return PictureAnalysis::histogram(image); }
    static std::vector<int64_t> scenes(const std::string& path, double threshold) {
        return PictureAnalysis::scenes(path, threshold);
    }
    static std::vector<double> subjectTrack(const std::string& path, int64_t stepMs) {
        return PictureAnalysis::subjectTrack(path, stepMs);
    }
};

}  // namespace kalvio
