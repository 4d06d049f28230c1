#pragma once
// Media made at test time with the ffmpeg and espeak-ng commands, cached for the run
// (keyed by every parameter) in a folder under the test's private home.
//
// Videos carry their frame index twice: as large digits in the middle and as a
// machine-readable strip of 12 black/white cells along the bottom edge (bit 0 on the
// left; indices wrap after 4095), which frameIndexIn() reads back from any decoded,
// unrotated frame, even a scaled one.

#include <QImage>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::test {

// A fixture command that failed; what() holds the command line and its error output.
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VideoSpec {
    int width = 160;   // even for the default codec
    int height = 90;
    double fps = 30;   // 29.97, 59.94 and 23.976 become the exact NTSC rates
    double seconds = 2;
    bool audio = false;        // a sine tone (audioFrequency) unless speech is set
    int rotation = 0;          // 0, 90, 180, 270: degrees clockwise to turn the picture for display
    std::string container = "mp4";  // mp4, mov, mkv, webm
    std::string videoCodec{};    // empty: libx264 (libvpx-vp9 for webm)
    std::string pixelFormat{};   // empty: yuv420p
    std::string audioCodec{};    // empty: aac (libopus for webm)
    int keyframeInterval = 0;  // frames between key frames; 0 leaves it to the encoder
    double audioFrequency = 440;
    int sampleRate = 48000;
    int channels = 2;
    std::string speech{};        // spoken English as the audio track (padded or cut to the length)
    bool frameNumber = true;   // digits and index strip
};

struct ToneSpec {
    double frequency = 440;
    double seconds = 1;
    double amplitude = 0.5;  // of full scale
    int sampleRate = 48000;
    int channels = 2;
    std::string format = "wav";  // any extension ffmpeg can write: wav, m4a, mp3, flac, ogg, …
    bool coverPicture = false;   // mp3, m4a, flac: a small picture attached as cover art
};

struct SilenceSpec {
    double seconds = 1;
    int sampleRate = 48000;
    int channels = 2;
    std::string format = "wav";
};

struct SpeechSpec {
    std::string text = "hello world";
    int wordsPerMinute = 150;
    std::string voice = "en-us";
    int sampleRate = 16000;  // mono
    std::string format = "wav";
};

struct ImageSpec {
    int width = 160;
    int height = 90;
    std::string format = "png";  // png, jpg, or what else QImageWriter can write (webp, bmp, …)
    // A picture whose corners say which way is up: red top-left, green top-right, blue
    // bottom-left, white bottom-right. With a solid colour (QColor name) it is that colour.
    std::string solidColor{};
    bool translucent = false;  // png/webp: the bottom-right quarter 50 % transparent
    // EXIF orientation 1..8 (jpg only): pixels are stored so that a reader applying the
    // tag shows the picture above at width x height.
    int exifOrientation = 0;
    int quality = 95;
};

class Fixtures {
public:
    static std::filesystem::path video(const VideoSpec& spec = {});
    static std::filesystem::path tone(const ToneSpec& spec = {});
    static std::filesystem::path silence(const SilenceSpec& spec = {});
    static std::filesystem::path speech(const SpeechSpec& spec = {});
    static std::filesystem::path image(const ImageSpec& spec = {});
    // A file made by a test's own ffmpeg command: `args` are its inputs and options, the
    // output (called `name`, whose extension picks the format) comes last. Cached by both.
    static std::filesystem::path ffmpeg(const std::string& name, const std::vector<std::string>& args);

    // The colour the corner picture has at a point of the displayed image.
    static QColor expectedCornerColor(double fx, double fy);

    // The index read from the bottom strip, or -1 when the strip is not there.
    static int frameIndexIn(const QImage& frame);

    // ffprobe's streams and format as JSON.
    static nlohmann::json probe(const std::filesystem::path& media);
    // The frame shown at the given time, as ffmpeg decodes it (rotation applied).
    static QImage extractFrame(const std::filesystem::path& media, double seconds);

    // The cache folder of this run.
    static std::filesystem::path folder();

    // Runs a program (no shell) and returns its standard output; throws FixtureError
    // when it cannot start, fails or takes longer than the timeout.
    static std::string run(const std::string& program, const std::vector<std::string>& args,
                           int timeoutMs = 120'000);
};

}  // namespace tessaro::test
