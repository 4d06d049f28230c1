/*
 * Renders short compositions to interleaved stereo floats and measures what can be heard at which
 * time. Sources in a mix mostly get a frequency of their own, so one mixed signal can be taken
 * apart again by measuring each frequency over a time window. The helpers build segment
 * placements, drain the mixer from its current position and measure the left channel. One test
 * goes the long way through an export and reads the written file back, and the last checks how a
 * tempo is split into factors.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "../audio_fx/dsp_signal.h"
#include "audio/composition_audio.h"
#include "audio/tempo_filter.h"
#include "export/exporter.h"
#include "export/pro_exporter.h"
#include "media/audio_reader.h"
#include "support/fixtures.h"

namespace composition_audio_test {

using namespace kalvio;
using namespace kalvio::testing;
using tessaro::test::Fixtures;
using tessaro::test::ToneSpec;
using tk::EncodableList;
using tk::EncodableMap;

namespace {

constexpr int kRate = 48000;

std::string tone(double hz, double seconds, double amplitude = 0.4) {
    return Fixtures::tone(ToneSpec{.frequency = hz, .seconds = seconds, .amplitude = amplitude}).string();
}

// Start in the source and speed keep their defaults. The id "a" is also the one the ducking test
// gives its caption line.
SegmentPlacement placed(const std::string& path, double compStart, double duration, float volume = 1) {
    SegmentPlacement p;
    p.srcId = "a";
    p.srcPath = path;
    p.compStart = compStart;
    p.duration = duration;
    p.volume = volume;
    return p;
}

std::vector<float> renderAll(CompositionAudio& audio, size_t chunk = 1000) {
    // Room for chunk stereo frames. render() counts frames, not samples, hence n * 2 when copying;
    // the last block may be shorter, and 0 ends the loop. After a seek this collects just the rest
    // of the composition.
    std::vector<float> out;
    std::vector<float> buf(chunk * 2);
    while (size_t n = audio.render(buf.data(), chunk)) out.insert(out.end(), buf.begin(), buf.begin() + n * 2);
    return out;
}

// Amplitude of one frequency in the left channel between two output times.
double level(const std::vector<float>& interleaved, double from, double to, double hz) {
    return toneAmplitude(interleaved.data(), static_cast<size_t>(from * kRate), static_cast<size_t>(to * kRate), hz,
                         kRate, 2);
}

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

double leftRms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    // Frames from..to, with to exclusive, become sample indices by doubling; the step of 2 stays
    // on the left channel. The range must not be empty, since its length is the divisor.
    for (size_t i = from * 2; i < to * 2; i += 2) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Rising zero crossings per second of the left channel over frames from..to.
double crossingRate(const std::vector<float>& s, size_t from, size_t to) {
    // A sine rises through zero once per period, so the rate is its frequency in Hz. Over 40000
    // frames (0.83 s) one crossing more or less shifts the result by 1.2 Hz.
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0) ++crossings;
    return crossings * 48000.0 / double(to - from);
}

}  // namespace

TEST(CompositionAudio, SegmentsMusicAndClipsMixAtTheirLevels) {
    const EncodableMap spec{
        {"music", EncodableMap{{"path", tone(1000, 1)}, {"volume", 0.5}}},
        {"audio", EncodableList{EncodableMap{{"path", tone(2500, 3)}, {"s", 1000}, {"e", 2000}, {"trim", 500}}}},
    };
    // The tones have amplitude 0.4, so volume 0.5 gives the 0.2 expected below for segment and
    // music. "s" and "e" are milliseconds: the clip sounds from 1 s to 2 s. The music file lasts 1
    // s and has to repeat to fill the 3 s.
    CompositionAudio audio(spec, {placed(tone(440, 3), 0, 3, 0.5f)}, {}, 3);
    EXPECT_TRUE(audio.hasAudio());
    EXPECT_DOUBLE_EQ(audio.end(), 3);
    const auto mix = renderAll(audio);
    ASSERT_EQ(mix.size(), size_t(3 * kRate * 2));

    EXPECT_NEAR(level(mix, 0.5, 0.9, 440), 0.2, 0.01);   // segment at half volume
    EXPECT_NEAR(level(mix, 0.5, 0.9, 1000), 0.2, 0.01);  // music after its fade-in
    EXPECT_NEAR(level(mix, 0.5, 0.9, 2500), 0.0, 0.01);
    EXPECT_NEAR(level(mix, 1.2, 1.8, 2500), 0.4, 0.01);  // the clip at full volume
    EXPECT_NEAR(level(mix, 1.2, 1.7, 1000), 0.2, 0.01);  // music looped from its start
    EXPECT_NEAR(level(mix, 2.2, 2.8, 2500), 0.0, 0.01);
    EXPECT_LT(level(mix, 2.85, 3.0, 1000), 0.05);        // fading out towards the end
    // Over a linear 0.3 s ramp the mean gain of the first 0.1 s is the gain at its middle, 0.05 /
    // 0.3, or about 0.17; times 0.2 that is about 0.033.
    EXPECT_NEAR(level(mix, 0.0, 0.1, 1000), 0.2 * 0.05 / 0.3, 0.02);  // the fade-in's first 0.1 s

    // Seeking gives the same samples as playing through.
    audio.seek(1.5);
    // From 1.5 s to 2 s all three sources sound, the music already in its second pass, so a seek
    // that misplaced one of them would show up in the comparison.
    std::vector<float> tail(0.5 * kRate * 2);
    ASSERT_EQ(audio.render(tail.data(), tail.size() / 2), tail.size() / 2);
    float worst = 0;
    for (size_t i = 0; i < tail.size(); ++i) worst = std::max(worst, std::abs(tail[i] - mix[size_t(1.5 * kRate * 2) + i]));
    EXPECT_LT(worst, 1e-4);
}

TEST(CompositionAudio, MusicDucksUnderSpokenCaptions) {
    const EncodableMap spec{{"music", EncodableMap{{"path", tone(1000, 4)}}}};
    const CaptionLineSpec line{"a", {CaptionWordSpec{"hello", 1.0, 1.3}, CaptionWordSpec{"there", 1.4, 1.8}}};
    CompositionAudio audio(spec, {placed(tone(440, 4, 0.01), 0, 4)}, {line}, 4);
    const auto mix = renderAll(audio, 4096);
    // Without a "volume" the music plays at 0.35, so 0.14 here, and at 0.3 of that, 0.042, while
    // ducked. The window from 1.05 to 1.75 s spans the 0.1 s gap between the two words, so the
    // music must stay down across it; 0.3 s after the last word it is back.
    const double full = 0.4 * 0.35;
    EXPECT_NEAR(level(mix, 0.5, 0.8, 1000), full, 0.005);
    EXPECT_NEAR(level(mix, 1.05, 1.75, 1000), full * 0.3, 0.003);
    EXPECT_NEAR(level(mix, 2.1, 2.6, 1000), full, 0.005);
}

TEST(CompositionAudio, ClipEffectsRunWhileMixing) {
    // A clip with a 400 ms echo: its 0.3 s burst of 1000 Hz comes back at 0.4 s.
    const EncodableMap spec{{"audio", EncodableList{EncodableMap{
                                {"path", tone(1000, 0.3)},
                                {"s", 0},
                                {"e", 1000},
                                {"afx", EncodableList{EncodableMap{{"id", "echo"}, {"i", 1}, {"p", EncodableMap{{"ms", 400}, {"fb", 0}}}}}}}}}};
    CompositionAudio audio(spec, {}, {}, 1);
    // The tail rings on until the effect range ends, past the clip's content.
    EXPECT_DOUBLE_EQ(audio.end(), 1);
    const auto mix = renderAll(audio, 777);
    EXPECT_NEAR(level(mix, 0.05, 0.25, 1000), 0.4, 0.01);
    EXPECT_NEAR(level(mix, 0.32, 0.39, 1000), 0.0, 0.01);
    // The repeat fills 0.4 to 0.7 s at 0.9 of the dry level, 0.36. With "fb" at 0 there is no
    // second repeat, which would start at 0.8 s and fall into the window checked next.
    EXPECT_NEAR(level(mix, 0.45, 0.65, 1000), 0.9 * 0.4, 0.01);
    EXPECT_NEAR(level(mix, 0.75, 0.95, 1000), 0.0, 0.01);
}

TEST(CompositionAudio, SegmentEffectsApplyOnlyInsideTheirSegment) {
    SegmentPlacement first = placed(tone(1000, 2), 0, 1), second = placed(tone(1000, 2), 1, 1);
    // The second segment continues the same file where the first stops, so the only difference
    // between the two halves is the equaliser. Its sixth gain acts on 1000 Hz: -12 dB turns 0.4
    // into about 0.1.
    second.srcStart = 1;
    second.afx = {AudioFxSpec{"eq", 1, {{"g", EncodableList{0, 0, 0, 0, 0, -12}}}}};
    CompositionAudio audio({}, {first, second}, {}, 2);
    const auto mix = renderAll(audio, 1500);
    EXPECT_NEAR(db(level(mix, 0.2, 0.9, 1000) / 0.4), 0, 0.1);
    EXPECT_NEAR(db(level(mix, 1.2, 1.9, 1000) / 0.4), -12, 0.2);

    // Whatever the caller's chunk size, the samples are the same.
    CompositionAudio again({}, {first, second}, {}, 2);
    EXPECT_EQ(renderAll(again, 313), mix);
}

TEST(CompositionAudio, ExportedEqualiserCutShowsInTheFile) {
    // The handler is static state shared by the whole test program: a do-nothing one is set for
    // the export and cleared right after it, so that it doesn't carry over into other tests.
    Exporter::setRevealHandler([](const std::string&) {});
    // Both clips get the same cut. The 4000 Hz one is the control: were the cut a plain drop in
    // volume, it would fall by 12 dB too.
    const EncodableList cut{EncodableMap{{"id", "eq"}, {"p", EncodableMap{{"g", EncodableList{0, 0, 0, 0, 0, -12}}}}}};
    const EncodableMap spec{
        {"width", 160}, {"height", 90}, {"fps", 30},
        {"sources", EncodableMap{{"v", Fixtures::video({.seconds = 2}).string()}}},
        {"segments", EncodableList{EncodableMap{{"src", "v"}, {"s", 0}, {"e", 2000}}}},
        {"output", EncodableMap{{"format", "wav"}}},
        {"audio", EncodableList{EncodableMap{{"path", tone(1000, 2, 0.3)}, {"s", 0}, {"e", 2000}, {"afx", cut}},
                                EncodableMap{{"path", tone(4000, 2, 0.3)}, {"s", 0}, {"e", 2000}, {"afx", cut}}}},
    };
    ProExporter pro;
    const std::string out = pro.run(spec, [](double) {});
    Exporter::setRevealHandler({});
    AudioReader reader(out, kRate, 2);
    const auto pcm = reader.readAll();
    // The file may come out up to 2000 samples short, that is 1000 frames or about 21 ms; the
    // windows below end well before that.
    ASSERT_GE(pcm.size(), size_t(2 * kRate * 2 - 2000));
    EXPECT_NEAR(db(level(pcm, 0.5, 1.5, 1000) / 0.3), -12, 0.3);  // the cut band
    EXPECT_NEAR(db(level(pcm, 0.5, 1.5, 4000) / 0.3), 0, 1.0);    // two octaves away: barely touched
}

TEST(CompositionAudio, MixesSegmentsWithSpeedVolumeAndFades) {
    const std::string tone = Fixtures::video({.seconds = 3, .audio = true}).string();
    const std::string mute = Fixtures::video({.seconds = 1}).string();
    // The four placements take one second each, so they start at frames 0, 48000, 96000 and
    // 144000, and the measuring windows below stay inside their own second.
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

    // Serves as the reference for the other levels, so the test needn't know how loud the
    // fixture's tone is.
    const double full = leftRms(s, 60000, 90000);  // speed 2 at volume 1
    EXPECT_GT(full, 0.1);
    EXPECT_NEAR(leftRms(s, 10000, 40000) / full, 0.5, 0.05);
    // Double speed keeps the pitch (440 Hz) while playing two seconds in one.
    EXPECT_NEAR(crossingRate(s, 52000, 92000), 440, 15);
    EXPECT_LT(leftRms(s, 100000, 140000), 1e-4);  // the source without audio plays silence
    // Fade-in: quiet at its start, full from 0.4 s in.
    EXPECT_LT(leftRms(s, 144000, 146000), 0.1 * full);
    // The 0.4 s fade takes 19200 frames and ends at frame 163200, before this window starts.
    EXPECT_NEAR(leftRms(s, 170000, 190000) / full, 1.0, 0.1);
}

TEST(CompositionAudio, SeekAndEndFollowTheContent) {
    const std::string tone = Fixtures::video({.seconds = 3, .audio = true}).string();
    const std::string mute = Fixtures::video({.seconds = 1}).string();
    CompositionAudio audio(tk::EncodableMap{}, {placement(tone, 0, 0, 1.5), placement(mute, 1.5, 0, 1)}, {}, 2.5);
    // The last placement has no sound, so the end is that of the first one, not the 2.5 s passed
    // in.
    EXPECT_DOUBLE_EQ(audio.end(), 1.5);
    audio.seek(1.0);
    EXPECT_DOUBLE_EQ(audio.position(), 1.0);
    const std::vector<float> tail = renderAll(audio);
    // From 1.0 s to the end at 1.5 s there are 24000 frames.
    EXPECT_EQ(tail.size(), 24000u * 2);
    EXPECT_GT(leftRms(tail, 1000, 23000), 0.1);
    // A seek past the end is allowed; the next render simply gives nothing.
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
    // Three factors of at least 0.5 get no lower than 0.125, so 0.1 needs a fourth.
    EXPECT_EQ(slow.size(), 4u);
    EXPECT_NEAR(product, 0.1, 1e-12);
}

}  // namespace composition_audio_test
