/*
 * Checks how loud the audio is per window and how the mono 16 kHz WAV for speech is made, cached
 * and repaired. The meter is fed raw samples first, so its window and floor rules are settled
 * before whole files are decoded and resampled. The WAV test follows one cache file through its
 * states in a fixed order: written, reused although altered, cut short and made again. The last
 * test repeats the main calls through the method channel and checks how results and errors arrive
 * there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <cmath>
#include <filesystem>
#include <limits>

#include "../engine_channel.h"
#include "analysis/cache.h"
#include "analysis/speech_audio.h"
#include "media/engine_error.h"
#include "support/fixtures.h"

using namespace kalvio;
using kalvio::testing::EngineChannel;
using tessaro::test::Fixtures;
using tk::EncodableMap;
using tk::MethodResponse;

namespace {

// A file that cannot be opened reads as empty, so callers notice it by comparing the size or the
// content.
std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A 0.5-amplitude 440 Hz tone on the left channel only, silence on the right.
std::string leftOnlyTone() {
    // The bar in aevalsrc separates the channels: the sine goes to the left one and a constant 0
    // to the right one.
    return Fixtures::ffmpeg("left.wav", {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0:s=48000:d=1", "-c:a",
                                "pcm_f32le"}).string();
}

}  // namespace

TEST(LoudnessMeter, WindowsAndFloors) {
    struct Case {
        int64_t windowMs;
        std::vector<float> samples;
        std::vector<float> expected;
    };
    const std::vector<float> zeros20(20, 0.0f), half20(20, 0.5f);
    // At 16 samples per millisecond, 20 samples make one full window and 4 left over. The partial
    // window is averaged over its own 4 samples, so it shows the same -6.02 dB as the full one;
    // dividing by 16 would give about -12.04.
    const Case cases[] = {
        // 16-sample windows; the trailing 4 samples form a partial window.
        {1, half20, {20 * std::log10(0.5f), 20 * std::log10(0.5f)}},
        // Digital silence: -120 for full windows, -180 for the partial one.
        {1, zeros20, {-120.0f, -180.0f}},
        // A step below 1 ms measures 1 ms windows, never one level per sample.
        {0, zeros20, {-120.0f, -180.0f}},
        {-40, zeros20, {-120.0f, -180.0f}},
        // A window longer than the audio leaves only the partial one.
        {std::numeric_limits<int64_t>::max(), half20, {20 * std::log10(0.5f)}},
    };
    for (const Case& c : cases) {
        LoudnessMeter m(c.windowMs);
        // The meter gives out the trailing partial window only in finish(), so levels are read
        // after all samples have been added.
        m.add(c.samples.data(), c.samples.size());
        const std::vector<float> got = m.finish();
        // The sizes are asserted first because the loop below indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.windowMs;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4) << c.windowMs << " #" << i;
    }
    // 20 ms x 16 samples per ms = 320, and 30 ms gives 480.
    EXPECT_EQ(LoudnessMeter(20).windowSamples(), 320);
    EXPECT_EQ(LoudnessMeter(30).windowSamples(), 480);
}

TEST(SpeechAudio, LoudnessOfSilenceCountsWindows) {
    const auto silence = Fixtures::silence({.seconds = 1, .sampleRate = 16000, .channels = 1});
    struct Case {
        int64_t windowMs;
        size_t levels;
        // One second holds 16000 samples. Windows of 320 fit exactly 50 times, so the last level
        // is a full one at -120. Windows of 480 fit 33 times and leave 160 samples, which makes a
        // 34th level at the partial floor of -180. A length of 0 is taken as 1 ms: 1000 full
        // windows.
        float last;
    } cases[] = {{20, 50, -120.0f}, {30, 34, -180.0f}, {0, 1000, -120.0f}};
    for (const Case& c : cases) {
        const std::vector<float> levels = SpeechAudio::loudness(silence.string(), c.windowMs);
        ASSERT_EQ(levels.size(), c.levels) << c.windowMs;
        // The condition i + 1 < size() leaves out the last level, which is checked separately
        // below, and does not wrap around for an empty list as size() - 1 would.
        for (size_t i = 0; i + 1 < levels.size(); ++i) ASSERT_EQ(levels[i], -120.0f) << c.windowMs << " #" << i;
        EXPECT_EQ(levels.back(), c.last) << c.windowMs;
    }
}

TEST(SpeechAudio, DownMixAveragesChannels) {
    // Same tone on both channels: the level of one channel (0.5 peak sine: -9.03 dBFS).
    const auto both = Fixtures::tone({.frequency = 440, .seconds = 1, .amplitude = 0.5, .channels = 2});
    // One channel only: half the amplitude after averaging (-15.05 dBFS).
    const std::string left = leftOnlyTone();
    const struct {
        std::string path;
        // A sine's effective level is its peak divided by the square root of 2, which is where
        // both expected values come from.
        double db;
    } cases[] = {{both.string(), 20 * std::log10(0.5 / std::sqrt(2.0))},
                 {left, 20 * std::log10(0.25 / std::sqrt(2.0))}};
    for (const auto& c : cases) {
        const std::vector<float> levels = SpeechAudio::loudness(c.path, 20);
        // A window of 20 ms holds 8.8 periods of 440 Hz, not a whole number, so the level ripples
        // a little from window to window. The tolerance of 0.15 dB has room for that.
        ASSERT_EQ(levels.size(), 50u) << c.path;
        // The resampler's edges soften the first and last window.
        for (size_t i = 2; i + 2 < levels.size(); ++i) EXPECT_NEAR(levels[i], c.db, 0.15) << c.path << " #" << i;
    }
}

TEST(SpeechAudio, FilesWithoutSound) {
    const std::string silentVideo =
        Fixtures::ffmpeg("novideo.mp4", {"-f", "lavfi", "-i", "color=black:s=64x64:r=10:d=1", "-c:v", "libx264"}).string();
    const std::string missing = (Fixtures::folder() / "missing.wav").string();
    // A readable file without audio is a normal answer: no levels. Only the unreadable file throws
    // for loudness, while speechWav reports both as the same error.
    EXPECT_TRUE(SpeechAudio::loudness(silentVideo, 20).empty());
    // A file that cannot be read has no known levels at all.
    EXPECT_THROW(SpeechAudio::loudness(missing, 20), EngineError);
    for (const std::string& path : {silentVideo, missing}) {
        try {
            SpeechAudio::speechWav(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), "no audio track");
        }
    }
}

TEST(SpeechAudio, SampleConversion) {
    const struct {
        float x;
        // Samples are clamped to -1 and 1, multiplied by 32767 and cut towards zero: 0.5 gives
        // 16383.5 and so 16383, -0.5 gives -16383. The lowest result is therefore -32767, not
        // -32768. NaN ends at the upper limit.
        int16_t expected;
    } cases[] = {{1.0f, 32767},    {1.5f, 32767},    {std::nanf(""), 32767}, {-1.0f, -32767}, {-3.0f, -32767},
                 {0.5f, 16383},    {-0.5f, -16383},  {0.0f, 0},              {-0.00001f, 0},  {0.99999f, 32766}};
    for (const auto& c : cases) EXPECT_EQ(SpeechAudio::toInt16(c.x), c.expected) << c.x;
}

TEST(SpeechAudio, WavIsWrittenOnceWithAnExactHeader) {
    const auto tone = Fixtures::tone({.frequency = 440, .seconds = 1, .amplitude = 0.5, .channels = 2});
    const std::string wav = SpeechAudio::speechWav(tone.string());
    // The name depends on the key of the source alone, so a changed source gets its own WAV.
    EXPECT_EQ(wav, cacheURL("speech-" + fileKey(tone.string()) + ".wav"));

    const std::string bytes = readFile(wav);
    // One second at 16000 samples of 2 bytes makes 32000 bytes after the 44-byte header.
    ASSERT_EQ(bytes.size(), 44u + 32000u);
    const unsigned char expected[44] = {'R', 'I', 'F', 'F', 0x24, 0x7D, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
                                        ' ', 16,  0,    0,    0,    1,    0, 1, 0,   0x80, 0x3E, 0, 0, 0x00, 0x7D,
                                        0,   0,   2,    0,    16,   0,    'd', 'a', 't', 'a', 0x00, 0x7D, 0, 0};
    EXPECT_EQ(bytes.substr(0, 44), std::string(reinterpret_cast<const char*>(expected), 44));
    // The samples hold the tone: peaks near 0.5 of full scale.
    int16_t peak = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        // Samples are stored with the low byte first. The casts to uint8_t keep a byte of 0x80 or
        // more from being extended with its sign, which would spoil the upper half.
        peak = std::max<int16_t>(peak, static_cast<int16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    }
    EXPECT_NEAR(peak, 16383, 200);
    // No temporary files stay behind.
    for (const auto& e : std::filesystem::directory_iterator(engineCacheFolder())) {
        EXPECT_EQ(e.path().string().find(".wav."), std::string::npos) << e.path();
    }

    // An intact file of the same media version is reused, not decoded again.
    std::string marked = bytes;
    // Byte 100 lies behind the header, so size and header stay intact and only one sample differs.
    // If the mark survives the next call, the file was not written again.
    marked[100] = 0x55;
    {
        // The block closes the file, so the buffered bytes are on disk before speechWav looks at
        // it.
        QFile f(QString::fromStdString(wav));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(marked.data(), qint64(marked.size()));
    }
    EXPECT_EQ(SpeechAudio::speechWav(tone.string()), wav);
    EXPECT_EQ(readFile(wav), marked);

    // A file cut short is made again.
    std::filesystem::resize_file(wav, 1000);
    // Now the size no longer fits the audio the file should hold. The source is unchanged, so the
    // result must equal the first one byte for byte.
    EXPECT_EQ(SpeechAudio::speechWav(tone.string()), wav);
    EXPECT_EQ(readFile(wav), bytes);
}

TEST(SpeechAudio, ThroughTheChannel) {
    EngineChannel engine;
    const auto silence = Fixtures::silence({.seconds = 1, .sampleRate = 16000, .channels = 1});

    // The window arrives as a fractional number and is cut to 30. Rounded up to 31 it would give
    // 496 samples per window and 33 levels, not 34.
    MethodResponse r = engine.call("loudness", EncodableMap{{"path", silence.string()}, {"windowMs", 30.9}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    // Levels cross the channel as a typed float list, not as a generic list of values.
    const auto* levels = r.value.getIf<std::vector<float>>();
    ASSERT_TRUE(levels) << r.value.toDebugString();
    ASSERT_EQ(levels->size(), 34u);
    EXPECT_EQ(levels->front(), -120.0f);
    EXPECT_EQ(levels->back(), -180.0f);

    r = engine.call("extractSpeechAudio", EncodableMap{{"path", silence.string()}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    EXPECT_EQ(std::filesystem::file_size(r.value.get<std::string>()), 44u + 32000u);

    r = engine.call("extractSpeechAudio", EncodableMap{{"path", "/nonexistent/clip.mov"}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::error);
    // An EngineError thrown inside the engine becomes an error answer with the code "engine" and
    // the exception's text as the message.
    EXPECT_EQ(r.errorCode, "engine");
    EXPECT_EQ(r.errorMessage, "no audio track");
}
