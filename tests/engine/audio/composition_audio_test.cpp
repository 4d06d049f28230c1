#include <gtest/gtest.h>

#include <cmath>

#include "audio/composition_audio.h"
#include "audio/tempo_filter.h"
#include "support/fixtures.h"

using namespace kalvio;
using tessaro::test::Fixtures;

namespace {

SegmentPlacement placement(const std::string& path, double compStart, double srcStart, double duration,
                           double speed = 1, float volume = 1) {
    SegmentPlacement p;
    p.srcId = "v";
    p.srcPath = path;
    p.compStart = compStart;
    p.srcStart = srcStart;
    p.duration = duration;
    p.speed = speed;
    p.volume = volume;
    return p;
}

std::vector<float> renderAll(CompositionAudio& a) {
    std::vector<float> out;
    std::vector<float> buf(1000 * 2);
    while (size_t n = a.render(buf.data(), 1000)) out.insert(out.end(), buf.begin(), buf.begin() + n * 2);
    return out;
}

double rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from * 2; i < to * 2; i += 2) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Rising zero crossings per second of the left channel over frames from..to.
double pitch(const std::vector<float>& s, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0) ++crossings;
    return crossings * 48000.0 / double(to - from);
}

}  // namespace

TEST(CompositionAudio, MixesSegmentsWithSpeedVolumeAndFades) {
    const std::string tone = Fixtures::video({.seconds = 3, .audio = true}).string();
    const std::string mute = Fixtures::video({.seconds = 1}).string();
    SegmentPlacement quiet = placement(tone, 0, 0, 1, 1, 0.5f);
    SegmentPlacement fast = placement(tone, 1, 0, 1, 2);
    SegmentPlacement silent = placement(mute, 2, 0, 1);
    SegmentPlacement faded = placement(tone, 3, 0, 1);
    faded.fadeIn = 0.4;
    CompositionAudio audio(tk::EncodableMap{}, {quiet, fast, silent, faded}, {}, 4.0);
    EXPECT_TRUE(audio.hasAudio());
    EXPECT_DOUBLE_EQ(audio.end(), 4.0);
    const std::vector<float> s = renderAll(audio);
    ASSERT_EQ(s.size(), 4u * 48000 * 2);

    const double full = rms(s, 60000, 90000);  // speed 2 at volume 1
    EXPECT_GT(full, 0.1);
    EXPECT_NEAR(rms(s, 10000, 40000) / full, 0.5, 0.05);
    // Double speed keeps the pitch (440 Hz) while playing two seconds in one.
    EXPECT_NEAR(pitch(s, 52000, 92000), 440, 15);
    EXPECT_LT(rms(s, 100000, 140000), 1e-4);  // the source without audio plays silence
    // Fade-in: quiet at its start, full from 0.4 s in.
    EXPECT_LT(rms(s, 144000, 146000), 0.1 * full);
    EXPECT_NEAR(rms(s, 170000, 190000) / full, 1.0, 0.1);
}

TEST(CompositionAudio, SeekAndEndFollowTheContent) {
    const std::string tone = Fixtures::video({.seconds = 3, .audio = true}).string();
    const std::string mute = Fixtures::video({.seconds = 1}).string();
    CompositionAudio audio(tk::EncodableMap{}, {placement(tone, 0, 0, 1.5), placement(mute, 1.5, 0, 1)}, {}, 2.5);
    EXPECT_DOUBLE_EQ(audio.end(), 1.5);
    audio.seek(1.0);
    EXPECT_DOUBLE_EQ(audio.position(), 1.0);
    const std::vector<float> tail = renderAll(audio);
    EXPECT_EQ(tail.size(), 24000u * 2);
    EXPECT_GT(rms(tail, 1000, 23000), 0.1);
    audio.seek(9);
    EXPECT_EQ(renderAll(audio).size(), 0u);

    CompositionAudio none(tk::EncodableMap{}, {placement(mute, 0, 0, 1)}, {}, 1.0);
    EXPECT_FALSE(none.hasAudio());
    EXPECT_DOUBLE_EQ(none.end(), 0.0);
}

TEST(TempoFilter, ChainsBelowHalfSpeed) {
    EXPECT_EQ(TempoFilter::factors(2.0), std::vector<double>{2.0});
    EXPECT_EQ(TempoFilter::factors(0.5), std::vector<double>{0.5});
    // atempo takes no factor below 0.5: 0.1 needs four in a row.
    const auto slow = TempoFilter::factors(0.1);
    double product = 1;
    for (double f : slow) {
        EXPECT_GE(f, 0.5);
        product *= f;
    }
    EXPECT_EQ(slow.size(), 4u);
    EXPECT_NEAR(product, 0.1, 1e-12);
}
