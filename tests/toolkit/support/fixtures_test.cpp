/*
 * Generates small media files through Fixtures and checks them by reading them back: as ffprobe
 * JSON, as decoded PCM samples, or as images whose frame index or corner colours are known. The
 * helpers in the anonymous namespace dig single facts out of that JSON and audio, and the tests
 * compare them with the parameters they asked for. Generated files land in one folder,
 * Fixtures::folder(), and equal parameters give back the same file. The checks run ffmpeg and
 * ffprobe by name and read TESSARO_TEST_ROOT from the environment.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <filesystem>

using tessaro::test::FixtureError;
using tessaro::test::Fixtures;
namespace fs = std::filesystem;

namespace {

// Finds the first stream of the given type, or nullptr when there is none. The pointer refers into
// `probe`, so the caller must keep that JSON in a variable for as long as the stream is used.
// `probe` must have a "streams" key, because operator[] on a const JSON object cannot add a
// missing one.
const nlohmann::json* streamOf(const nlohmann::json& probe, const std::string& type) {
    for (const auto& s : probe["streams"]) {
        if (s["codec_type"] == type) return &s;
    }
    return nullptr;
}

// ffprobe writes the duration as a JSON string, so it is read as text and then parsed; asking for
// a number here would throw.
double durationOf(const nlohmann::json& probe) { return std::stod(probe["format"]["duration"].get<std::string>()); }

// Decodes the audio to headerless 16-bit little-endian PCM on ffmpeg's standard output, which
// run() returns as bytes. No rate or channel count is forced, so the file's own apply and the
// channels come interleaved.
std::vector<int16_t> samplesOf(const fs::path& media) {
    const std::string raw =
        Fixtures::run("ffmpeg", {"-v", "error", "-i", media.string(), "-f", "s16le", "-c:a", "pcm_s16le", "-"});
    std::vector<int16_t> out(raw.size() / 2);
    // Copying the bytes avoids reading a char buffer through an int16_t pointer. It relies on a
    // little-endian host, to match s16le.
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Reads the angle from the first side data entry that has one. Zero stands both for no rotation
// entry and for a stored angle of zero.
int displayRotation(const nlohmann::json& stream) {
    if (!stream.contains("side_data_list")) return 0;
    for (const auto& sd : stream["side_data_list"]) {
        if (sd.contains("rotation")) return sd["rotation"].get<int>();
    }
    return 0;
}

TEST(Fixtures, VideoHasTheAskedShapeAndCarriesItsFrameIndex) {
    const fs::path path = Fixtures::video({.width = 160, .height = 90, .fps = 30, .seconds = 2});
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(path.parent_path(), Fixtures::folder());
    EXPECT_NE(Fixtures::folder().string().find(qgetenv("TESSARO_TEST_ROOT").toStdString()), std::string::npos);

    const auto probe = Fixtures::probe(path);
    const auto* v = streamOf(probe, "video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(streamOf(probe, "audio"), nullptr);
    EXPECT_EQ((*v)["codec_name"], "h264");
    EXPECT_EQ((*v)["width"], 160);
    EXPECT_EQ((*v)["height"], 90);
    EXPECT_EQ((*v)["r_frame_rate"], "30/1");
    // 30 fps for 2 s gives 60 frames; ffprobe reports this count as a string too.
    EXPECT_EQ((*v)["nb_frames"], "60");
    EXPECT_NEAR(durationOf(probe), 2.0, 0.05);

    // The expected index is time multiplied by frame rate, counted from zero: 1.9 s at 30 fps is
    // frame 57.
    for (const auto& [t, index] : std::vector<std::pair<double, int>>{{0.0, 0}, {1.0, 30}, {1.9, 57}}) {
        const QImage frame = Fixtures::extractFrame(path, t);
        EXPECT_EQ(Fixtures::frameIndexIn(frame), index) << t;
        // Still readable at another size.
        EXPECT_EQ(Fixtures::frameIndexIn(frame.scaled(96, 54, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), index);
    }
    // An image without an index must give -1 rather than some plausible number. The grey one has
    // the video's own size, so only its content can tell it apart.
    EXPECT_EQ(Fixtures::frameIndexIn(QImage()), -1);
    QImage grey(160, 90, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    EXPECT_EQ(Fixtures::frameIndexIn(grey), -1);
}

TEST(Fixtures, SameParametersReuseTheFileOthersMakeANewOne) {
    const fs::path a = Fixtures::video({.seconds = 1, .container = "mov", .videoCodec = "libx265",
                                        .pixelFormat = "yuv420p10le"});
    // The path alone would not show whether the file was encoded again, so the write time is
    // compared as well.
    const auto written = fs::last_write_time(a);
    EXPECT_EQ(Fixtures::video({.seconds = 1, .container = "mov", .videoCodec = "libx265",
                               .pixelFormat = "yuv420p10le"}),
              a);
    EXPECT_EQ(fs::last_write_time(a), written);
    // Dropping a single parameter, here the pixel format, must already lead to a different file.
    EXPECT_NE(Fixtures::video({.seconds = 1, .container = "mov", .videoCodec = "libx265"}), a);
    EXPECT_NE(Fixtures::silence({.format = "m4a"}), Fixtures::silence({.seconds = 1.5, .format = "m4a"}));
    for (const auto& e : fs::directory_iterator(Fixtures::folder())) {
        EXPECT_EQ(e.path().string().find(".part."), std::string::npos) << e.path();
    }
}

// The display matrix turns the stored picture clockwise by the asked angle, as ffmpeg
// (and so every player) applies it.
TEST(Fixtures, VideoRotationIsClockwiseDisplayRotation) {
    struct Case {
        // `rotation` is the clockwise angle asked for, while ffprobe reports the angle
        // counter-clockwise: 90 comes back as -90, and 270 clockwise is the same turn as 90
        // counter-clockwise. Either quarter turn shows a 160x90 picture as 90x160.
        int rotation, probeRotation, shownWidth, shownHeight;
    };
    for (const Case c : {Case{90, -90, 90, 160}, Case{270, 90, 90, 160}}) {
        SCOPED_TRACE(c.rotation);
        const fs::path path = Fixtures::video({.seconds = 1, .audio = true, .rotation = c.rotation});
        const auto probe = Fixtures::probe(path);
        EXPECT_EQ(displayRotation(*streamOf(probe, "video")), c.probeRotation);
        const auto* a = streamOf(probe, "audio");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ((*a)["codec_name"], "aac");
        EXPECT_EQ((*a)["sample_rate"], "48000");
        EXPECT_EQ((*a)["channels"], 2);

        const QImage shown = Fixtures::extractFrame(path, 0.5);
        EXPECT_EQ(shown.width(), c.shownWidth);
        EXPECT_EQ(shown.height(), c.shownHeight);
        // QTransform turns clockwise for positive angles, so the negative angle undoes the display
        // rotation before the index is read. The frame at 0.5 s of a 30 fps video is number 15.
        const QImage upright = shown.transformed(QTransform().rotate(-c.rotation));
        EXPECT_EQ(Fixtures::frameIndexIn(upright), 15);
    }
}

TEST(Fixtures, VideoVariants) {
    const auto webm = Fixtures::probe(Fixtures::video({.fps = 29.97, .seconds = 1, .audio = true, .container = "webm"}));
    EXPECT_EQ((*streamOf(webm, "video"))["codec_name"], "vp9");
    // 29.97 is the rounded form of 30000/1001, and the file must carry the exact fraction.
    EXPECT_EQ((*streamOf(webm, "video"))["r_frame_rate"], "30000/1001");
    EXPECT_EQ((*streamOf(webm, "audio"))["codec_name"], "opus");

    const fs::path gop = Fixtures::video({.seconds = 2, .keyframeInterval = 10});
    const auto frames = nlohmann::json::parse(Fixtures::run(
        "ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame", "-of", "json",
                    gop.string()}))["frames"];
    // Stops the test here on a wrong count, since the loop below indexes all 60 entries.
    ASSERT_EQ(frames.size(), 60u);
    // Keyframes must fall on frames 0, 10, 20 and so on up to 50, and nowhere between, so an extra
    // one placed by the encoder fails as well.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(frames[i]["key_frame"], i % 10 == 0 ? 1 : 0) << i;

    const auto hevc = Fixtures::probe(Fixtures::video({.seconds = 1, .container = "mov", .videoCodec = "libx265",
                                                       .pixelFormat = "yuv420p10le"}));
    EXPECT_EQ((*streamOf(hevc, "video"))["codec_name"], "hevc");
    EXPECT_EQ((*streamOf(hevc, "video"))["pix_fmt"], "yuv420p10le");

    const auto spoken = Fixtures::probe(Fixtures::video({.seconds = 3, .speech = "one two three"}));
    ASSERT_NE(streamOf(spoken, "audio"), nullptr);
    // The audio track has to span the 3 s asked for the video, whatever time the three words take
    // to say.
    EXPECT_NEAR(std::stod((*streamOf(spoken, "audio"))["duration"].get<std::string>()), 3.0, 0.1);
}

TEST(Fixtures, ToneHasItsPitchAndLoudnessAndSilenceIsSilent) {
    const fs::path tone = Fixtures::tone({.frequency = 440, .seconds = 1, .amplitude = 0.5, .channels = 1});
    const auto probe = Fixtures::probe(tone);
    EXPECT_EQ((*streamOf(probe, "audio"))["codec_name"], "pcm_s16le");
    EXPECT_EQ((*streamOf(probe, "audio"))["channels"], 1);
    const auto samples = samplesOf(tone);
    // One second of mono gives 48000 samples, which also pins the sample rate at 48 kHz.
    ASSERT_EQ(samples.size(), 48000u);
    int peak = 0, crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(int(samples[i])));
        // Counts sign changes, with zero taken as positive. A sine crosses zero twice per cycle,
        // so 440 Hz over one second gives about 880.
        if (i && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    // Half of the 16-bit full scale: 0.5 * 32768 = 16384.
    EXPECT_NEAR(peak, 16384, 200);
    EXPECT_NEAR(crossings, 880, 4);

    const fs::path quiet = Fixtures::silence({.seconds = 0.5, .sampleRate = 44100, .channels = 2});
    const auto qs = samplesOf(quiet);
    // Interleaved stereo counts both channels: 0.5 s * 44100 * 2 = 44100.
    EXPECT_EQ(qs.size(), 44100u);
    EXPECT_TRUE(std::all_of(qs.begin(), qs.end(), [](int16_t s) { return s == 0; }));

    const auto m4a = Fixtures::probe(Fixtures::silence({.format = "m4a"}));
    EXPECT_EQ((*streamOf(m4a, "audio"))["codec_name"], "aac");
}

TEST(Fixtures, SpeechIsAudibleMonoAtTheAskedRate) {
    const fs::path path = Fixtures::speech({.text = "the quick brown fox jumps over the lazy dog"});
    const auto probe = Fixtures::probe(path);
    const auto& a = *streamOf(probe, "audio");
    EXPECT_EQ(a["sample_rate"], "16000");
    EXPECT_EQ(a["channels"], 1);
    EXPECT_GT(durationOf(probe), 1.5);
    const auto samples = samplesOf(path);
    // A double holds the sum because one squared sample can reach 2^30, so an int would overflow
    // after very few of them. The root mean square must exceed 500, about 1.5% of full scale; with
    // no samples the result is NaN and the check fails.
    double energy = 0;
    for (auto s : samples) energy += double(s) * s;
    EXPECT_GT(std::sqrt(energy / samples.size()), 500.0);

    // Text that looks like an option is still spoken, not parsed.
    EXPECT_TRUE(fs::exists(Fixtures::speech({.text = "--help me"})));
}

TEST(Fixtures, ImagesShowTheirCornersUprightForEveryExifOrientation) {
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const fs::path path = Fixtures::image({.width = 64, .height = 32, .format = "jpg", .exifOrientation = o});
        QImageReader reader(QString::fromStdString(path.string()));
        reader.setAutoTransform(true);
        const QImage shown = reader.read();
        ASSERT_EQ(shown.size(), QSize(64, 32));
        // The points lie well inside the four corner areas, for example (12, 6) and (51, 25), and
        // the tolerance of 24 leaves room for JPEG loss.
        for (const auto& [fx, fy] : std::vector<std::pair<double, double>>{{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}) {
            const QColor got = shown.pixelColor(int(fx * 64), int(fy * 32));
            const QColor want = Fixtures::expectedCornerColor(fx, fy);
            EXPECT_NEAR(got.red(), want.red(), 24);
            EXPECT_NEAR(got.green(), want.green(), 24);
            EXPECT_NEAR(got.blue(), want.blue(), 24);
        }
        QImageReader raw(QString::fromStdString(path.string()));
        raw.setAutoTransform(false);
        // Orientations 5 to 8 include a quarter turn, so the stored picture must have its sides
        // swapped to appear as 64x32.
        EXPECT_EQ(raw.size(), o >= 5 ? QSize(32, 64) : QSize(64, 32));
    }

    const QImage png(QString::fromStdString(Fixtures::image({.translucent = true}).string()));
    EXPECT_EQ(png.size(), QSize(160, 90));
    EXPECT_EQ(png.pixelColor(10, 10), QColor(255, 0, 0));
    // Translucency shows at this end of the picture, about half opaque, while the pixel at (10,
    // 10) stays fully opaque red.
    EXPECT_NEAR(png.pixelColor(150, 80).alpha(), 128, 1);
    const QImage teal(QString::fromStdString(Fixtures::image({.width = 8, .height = 8, .solidColor = "#008080"}).string()));
    EXPECT_EQ(teal.pixelColor(4, 4), QColor(0, 128, 128));
}

TEST(Fixtures, FailuresSayWhatFailed) {
    // Caught by hand because the message matters here: it must name both the program and the
    // input.
    try {
        Fixtures::run("ffmpeg", {"-v", "error", "-i", "/nonexistent/input.mp4", "-f", "null", "-"});
        FAIL() << "no error";
    } catch (const FixtureError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("ffmpeg"), std::string::npos) << msg;
        EXPECT_NE(msg.find("/nonexistent/input.mp4"), std::string::npos) << msg;
    }
    EXPECT_THROW(Fixtures::run("tessaro-no-such-program", {}), FixtureError);
    // A rotation that works in the default container is refused for mkv. The cases below likewise
    // expect FixtureError for an angle, codec, format or colour that cannot be honoured.
    EXPECT_THROW(Fixtures::video({.rotation = 90, .container = "mkv"}), FixtureError);
    EXPECT_THROW(Fixtures::video({.rotation = 45}), FixtureError);
    EXPECT_THROW(Fixtures::video({.videoCodec = "no-such-codec"}), FixtureError);
    EXPECT_THROW(Fixtures::image({.format = "png", .exifOrientation = 6}), FixtureError);
    EXPECT_THROW(Fixtures::image({.solidColor = "not a colour"}), FixtureError);
}

}  // namespace
