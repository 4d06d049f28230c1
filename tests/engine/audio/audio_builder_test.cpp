/*
 * Checks how a project description becomes an audio mix: volume commands for the video segments,
 * lanes with inserts for music and sound clips, dips under speech, and ranges for effects. No
 * media is opened, because the builder asks for lengths and noise levels through callbacks that
 * the tests supply. The spec gives times in milliseconds, whereas placements, inserts and volume
 * commands use seconds. The tests compare either the exact commands or the volume they produce at
 * chosen moments.
 */
#include <gtest/gtest.h>

#include <map>

#include "audio/audio_builder.h"

namespace audio_builder_test {

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;
using Cmd = VolumeAutomation::Command;

namespace {

// Files as the builder sees them: audio length in seconds, or no audio.
struct FakeFiles {
    // An empty value means the file exists but has no audio; a path that is not in the map is
    // answered the same way.
    std::map<std::string, std::optional<double>> lengths;
    // Mutable because probe() is const, yet each question is counted. The count shows whether the
    // builder asks more than once for the same file.
    mutable std::map<std::string, int> probes{};

    AudioBuilder::DurationProbe probe() const {
        // The callback captures this, so the FakeFiles object must outlive each use of it. The
        // return type is spelled out because the two branches below, nullopt and an optional, need
        // a common type.
        return [this](const std::string& p) -> std::optional<double> {
            ++probes[p];
            auto it = lengths.find(p);
            return it == lengths.end() ? std::nullopt : it->second;
        };
    }
};

SegmentPlacement seg(double compStart, double duration, float volume = 1, double fadeIn = 0, double fadeOut = 0) {
    SegmentPlacement p;
    p.srcId = "a";
    p.srcPath = "/a.mp4";
    p.compStart = compStart;
    // Source time equals composition time by default. Tests that need them to differ change
    // srcStart afterwards.
    p.srcStart = compStart;
    p.duration = duration;
    p.volume = volume;
    p.fadeIn = fadeIn;
    p.fadeOut = fadeOut;
    return p;
}

EncodableMap clip(const std::string& path, int64_t s, int64_t e, EncodableMap extra = {}) {
    EncodableMap m{{"path", path}, {"s", s}, {"e", e}};
    // The extras are set last, so they may also replace path, s or e.
    for (const auto& [k, v] : extra) m.set(k, v);
    return m;
}

AudioMix build(const EncodableMap& spec, const std::vector<SegmentPlacement>& segs, double duration,
               const FakeFiles& files, const std::vector<CaptionLineSpec>& lines = {}) {
    // Assumes a composition with an audio track and passes no noise measurement; tests that need
    // either to differ call AudioBuilder::build directly.
    return AudioBuilder::build(spec, segs, lines, duration, true, files.probe(), {});
}

CaptionLineSpec line(const std::string& src, double s, double e) {
    // Two words mark only the first and last 0.1 s of the line. The gap between them matters: a
    // check in the middle, such as 5.5 s in a line from 5 to 6, shows that the whole line counts
    // as speech.
    return CaptionLineSpec{src, {CaptionWordSpec{"a", s, s + 0.1}, CaptionWordSpec{"b", e - 0.1, e}}};
}

// A command is a ramp that starts at t, lasts d and goes from one volume to the other; with d = 0
// it sets the volume at once.
bool near(const Cmd& c, double t, double d, float from, float to) {
    return std::abs(c.t - t) < 1e-6 && std::abs(c.d - d) < 1e-6 && std::abs(c.from - from) < 1e-6 && std::abs(c.to - to) < 1e-6;
}

}  // namespace

TEST(AudioBuilder, SegmentInputOnlyWhenSomeSegmentNeedsIt) {
    FakeFiles files;
    // A volume of 1.0005 is close enough to 1 to need no shaping, so no segment input is made.
    EXPECT_FALSE(build({}, {seg(0, 2), seg(2, 2, 1.0005f)}, 4, files).segments);
    const AudioMix none = build({}, {seg(0, 2)}, 2, files);
    EXPECT_FALSE(none.segments);
    EXPECT_TRUE(none.lanes.empty());
    // Without an audio track in the composition there is nothing to shape.
    EXPECT_FALSE(AudioBuilder::build({}, {seg(0, 2, 0.5f)}, {}, 2, false, files.probe(), {}).segments);

    const AudioMix halves = build({}, {seg(0, 2), seg(2, 2, 0.5f)}, 4, files);
    ASSERT_TRUE(halves.segments);
    const auto& c = halves.segments->volume.commands();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(near(c[0], 0, 0, 1, 1));
    // The change from 1 to 0.5 is spread over 0.03 s instead of jumping at the border.
    EXPECT_TRUE(near(c[1], 2, 0.03, 1, 0.5f));

    // A 1 s segment with a 2 s fade-in fades over 0.5 s; the next one, after a
    // fade-out, comes up from 0 over at most 0.03 s (a quarter of 0.1 s here).
    const AudioMix fades = build({}, {seg(0, 1, 1, 2, 0.2), seg(1, 0.1)}, 1.1, files);
    const auto& f = fades.segments->volume.commands();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_TRUE(near(f[0], 0, 0.5, 0, 1));
    // The fade-out of 0.2 s ends with the segment at 1 s and so begins at 0.8.
    EXPECT_TRUE(near(f[1], 0.8, 0.2, 1, 0));
    EXPECT_TRUE(near(f[2], 1, 0.025, 0, 1));
}

TEST(AudioBuilder, MusicLoopsAcrossTheCompositionWithItsFades) {
    FakeFiles files{{{"/m.mp3", 8.0}}};
    const AudioMix mix = build({{"music", EncodableMap{{"path", "/m.mp3"}}}}, {}, 20, files);
    ASSERT_EQ(mix.lanes.size(), 1u);
    const auto& ins = mix.lanes[0].inserts;
    // A file of 8 s fills 20 s with inserts at 0, 8 and 16; the last is cut to the remaining 4 s.
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_DOUBLE_EQ(ins[0].at, 0);
    EXPECT_DOUBLE_EQ(ins[1].at, 8);
    EXPECT_DOUBLE_EQ(ins[2].at, 16);
    EXPECT_DOUBLE_EQ(ins[2].length, 4);
    EXPECT_DOUBLE_EQ(ins[2].from, 0);
    const auto& c = mix.lanes[0].volume.commands();
    // With nothing set in the spec, music plays at 0.35, fades in over 0.3 s and out over 1.2 s,
    // from 20 - 1.2 = 18.8. The zero-length commands at both ends keep the lane silent outside its
    // clip.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_TRUE(near(c[0], 0, 0, 0, 0));
    EXPECT_TRUE(near(c[1], 0, 0.3, 0, 0.35f));
    EXPECT_TRUE(near(c[2], 18.8, 1.2, 0.35f, 0));
    EXPECT_TRUE(near(c[3], 20, 0, 0, 0));
    EXPECT_DOUBLE_EQ(mix.lanes[0].end, 20);
}

TEST(AudioBuilder, ClipsReadFromTheSpec) {
    // Mixes good entries with wrong types on purpose: a text as volume, a number as flag, a clip
    // without an end, and envelopes with broken points.
    const EncodableMap spec{
        {"music", EncodableMap{{"path", "/m.mp3"}, {"volume", "loud"}, {"ducking", 0}}},
        {"audio", EncodableList{
                      clip("/a.wav", 1000, 3000, {{"trim", 500}, {"fadeIn", 100}, {"loop", true}, {"volume", 0.5}}),
                      EncodableMap{{"path", "/no-end.wav"}},
                      clip("/long.wav", 2000, 99000),
                      clip("/env.wav", 0, 1000, {{"env", EncodableList{EncodableList{0, 1}, EncodableList{1000, 0.2}, EncodableList{5}}}}),
                      clip("/bad-env.wav", 0, 1000, {{"env", EncodableList{EncodableList{0, 1}, 3}}}),
                  }},
    };
    const auto clips = AudioBuilder::clips(spec, 10);
    // The music comes first, then four of the five audio entries. The one without an end is
    // skipped and does not take the others with it.
    ASSERT_EQ(clips.size(), 5u);
    EXPECT_EQ(clips[0].path, "/m.mp3");
    EXPECT_FLOAT_EQ(clips[0].volume, 0.35f);
    EXPECT_TRUE(clips[0].duck);  // not a bool: default
    EXPECT_TRUE(clips[0].loop);
    EXPECT_DOUBLE_EQ(clips[1].start, 1);
    EXPECT_DOUBLE_EQ(clips[1].trim, 0.5);
    EXPECT_DOUBLE_EQ(clips[1].fadeIn, 0.1);
    EXPECT_TRUE(clips[1].loop);
    EXPECT_DOUBLE_EQ(clips[2].end, 10);  // cut at the composition's end
    // The point with only a time is left out and the two complete ones stay. A point that is not a
    // list at all, as in the next clip, discards the whole envelope.
    EXPECT_EQ(clips[3].env.size(), 2u);
    EXPECT_TRUE(clips[4].env.empty());
    // One element that is not a map makes the whole audio list unusable, even though the first
    // clip is valid.
    EXPECT_TRUE(AudioBuilder::clips({{"audio", EncodableList{clip("/a", 0, 1000), 4}}}, 10).empty());
}

TEST(AudioBuilder, LanesTrimAndLoops) {
    // The file without audio and the one of only 5 ms get no insert, so they take up no lane
    // either.
    FakeFiles files{{{"/a.wav", 3.0}, {"/b.wav", 3.0}, {"/none.mp4", std::nullopt}, {"/tiny.wav", 0.005}}};
    // Two overlapping clips take two lanes; a third starting within 1 ms of the
    // first one's end goes back to the first lane.
    const AudioMix mix = build({{"audio", EncodableList{clip("/a.wav", 0, 2000), clip("/b.wav", 1000, 3000),
                                                       clip("/a.wav", 1999, 2500), clip("/none.mp4", 0, 1000),
                                                       clip("/tiny.wav", 0, 1000)}}},
                               {}, 5, files);
    ASSERT_EQ(mix.lanes.size(), 2u);
    EXPECT_EQ(mix.lanes[0].inserts.size(), 2u);
    EXPECT_EQ(mix.lanes[1].inserts.size(), 1u);
    EXPECT_EQ(files.probes.at("/a.wav"), 1);  // each file probed once
    // The clip that starts 1 ms early is not muted by the previous clip's closing command.
    VolumeAutomation lane0 = mix.lanes[0].volume;
    // At 2.2 s the third clip, which runs from 1.999 to 2.5, must be heard; at 2.6 s the lane is
    // silent again.
    EXPECT_FLOAT_EQ(lane0.at(2.2), 1.f);
    EXPECT_FLOAT_EQ(lane0.at(2.6), 0.f);

    // Trim beyond the file: the last 0.05 s plays, then repeats from the start when looped.
    const AudioMix trimmed = build({{"audio", EncodableList{clip("/a.wav", 0, 1000, {{"trim", 9000}}),
                                                           clip("/b.wav", 2000, 4000, {{"trim", 9000}, {"loop", true}})}}},
                                   {}, 5, files);
    ASSERT_EQ(trimmed.lanes.size(), 1u);
    const auto& ins = trimmed.lanes[0].inserts;
    // The clip without a loop gives one insert of 0.05 s and is then silent. The looped one gives
    // two: the tail from 2.95 at 2 s, then the file from its start at 2.05 for the remaining 1.95
    // s.
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_DOUBLE_EQ(ins[0].from, 2.95);
    EXPECT_DOUBLE_EQ(ins[0].length, 0.05);
    EXPECT_DOUBLE_EQ(ins[2].at, 2.05);
    EXPECT_DOUBLE_EQ(ins[2].from, 0);
    EXPECT_DOUBLE_EQ(ins[2].length, 1.95);
}

TEST(AudioBuilder, SpeechRangesFollowPlacementsAndMerge) {
    SegmentPlacement a1 = seg(0, 2), a2 = seg(5, 2);
    a2.srcStart = 0;  // the same source span placed again at 5 s
    const auto twice = AudioBuilder::speech({line("a", 0.5, 1.0)}, {a1, a2});
    // The line is spoken once in the source but heard twice, so it gives one range per placement,
    // the second moved by 5 s.
    EXPECT_EQ(twice, (std::vector<SpeechRange>{{0.5, 1.0}, {5.5, 6.0}}));
    EXPECT_TRUE(AudioBuilder::speech({line("a", 3, 4)}, {a1}).empty());  // outside the placed span
    EXPECT_TRUE(AudioBuilder::speech({line("b", 0.5, 1)}, {a1}).empty());

    SegmentPlacement fast = seg(10, 2);
    fast.srcStart = 0;
    fast.speed = 2;
    // At double speed source times are halved from the segment's start: 10 + 1 / 2 = 10.5 and 10 +
    // 3 / 2 = 11.5. The duration of 2 s counts in the composition, so 4 s of source are covered
    // and nothing is cut.
    EXPECT_EQ(AudioBuilder::speech({line("a", 1, 3)}, {fast}), (std::vector<SpeechRange>{{10.5, 11.5}}));

    const auto merged = AudioBuilder::speech({line("a", 0.2, 0.5), line("a", 0.8, 1.0), line("a", 1.5, 1.8)}, {seg(0, 2)});
    // The pause of 0.3 s between the first two lines is bridged, while the pause of 0.5 s before
    // the third keeps it apart. This avoids the music swelling up in short pauses.
    EXPECT_EQ(merged, (std::vector<SpeechRange>{{0.2, 1.0}, {1.5, 1.8}}));
}

TEST(AudioBuilder, DuckingDipsInsideTheClipOnly) {
    FakeFiles files{{{"/m.mp3", 30.0}}};
    // The three lines fall into the fade-in, the steady middle and the fade-out of the music.
    const auto lines = std::vector<CaptionLineSpec>{line("a", 0.1, 0.3), line("a", 5, 6), line("a", 19.5, 19.8)};
    const AudioMix mix = build({{"music", EncodableMap{{"path", "/m.mp3"}, {"volume", 0.5}}}},
                               {seg(0, 20)}, 20, files, lines);
    VolumeAutomation v = mix.lanes[0].volume;
    EXPECT_FLOAT_EQ(v.at(3), 0.5f);
    // Half way between 0.5 and the dip of 0.15 is 0.325. It is reached 0.075 s before the speech
    // at 5 s, so the music is already down when the voice starts.
    EXPECT_NEAR(v.at(4.925), 0.325, 1e-3);  // half way down the dip
    EXPECT_FLOAT_EQ(v.at(5.5), 0.15f);
    EXPECT_FLOAT_EQ(v.at(6.2), 0.5f);
    // The fade-in takes 0.3 s, so at 0.2 s two thirds of 0.5 are reached. This question goes back
    // in time after 6.2 s, so at() has to answer for earlier moments too.
    EXPECT_FLOAT_EQ(v.at(0.2), 0.5f * 0.2f / 0.3f);  // in the fade-in: no dip
    // The fade-out has 0.4 of its 1.2 s left here, which gives 0.5 / 3 = 0.167, just above the
    // 0.15 of a dip.
    EXPECT_GT(v.at(19.6), 0.15f);                       // in the fade-out: no dip

    const AudioMix quiet = build({{"music", EncodableMap{{"path", "/m.mp3"}, {"ducking", false}}}}, {seg(0, 20)}, 20,
                                 files, lines);
    VolumeAutomation q = quiet.lanes[0].volume;
    EXPECT_FLOAT_EQ(q.at(5.5), 0.35f);

    // An envelope replaces volume, fades and ducking.
    FakeFiles clipFiles{{{"/c.wav", 30.0}}};
    const AudioMix env = build({{"audio", EncodableList{clip("/c.wav", 4000, 8000,
                                                             {{"volume", 0.1}, {"fadeIn", 500}, {"duck", true},
                                                              {"env", EncodableList{EncodableList{0, 1}, EncodableList{1000, 0.2}}}})}}},
                               {seg(0, 20)}, 20, clipFiles, lines);
    VolumeAutomation e = env.lanes[0].volume;
    EXPECT_FLOAT_EQ(e.at(4), 1.f);
    // Envelope times count from the clip's start at 4 s: the second point lies at 5 s, and half
    // way there the volume is (1 + 0.2) / 2 = 0.6.
    EXPECT_NEAR(e.at(4.5), 0.6f, 1e-5);
    // After its last point the envelope holds its value up to the clip's end, and the speech from
    // 5 to 6 s does not lower it further.
    EXPECT_FLOAT_EQ(e.at(5.5), 0.2f);
    EXPECT_FLOAT_EQ(e.at(8), 0.f);
}

TEST(AudioBuilder, EffectRangesAndKey) {
    FakeFiles files{{{"/c.wav", 30.0}}};
    SegmentPlacement s = seg(1, 2);
    s.afx = {AudioFxSpec{"denoise", 1, {{"profileAt", 700}}}};
    std::vector<std::pair<std::string, double>> measured;
    const AudioMix mix = AudioBuilder::build(
        {{"audio", EncodableList{clip("/c.wav", 0, 1000, {{"trim", 250}, {"afx", EncodableList{EncodableMap{{"id", "denoise"}}}}})}}},
        {s}, {}, 3, true, files.probe(),
        [&](const std::vector<AudioFxSpec>&, const std::string& path, double at) -> std::optional<float> {
            // Records each question in order, which also shows that segments are measured before
            // clips.
            measured.emplace_back(path, at);
            return 0.01f;
        });
    ASSERT_TRUE(mix.segments);
    ASSERT_EQ(mix.segments->fx.size(), 1u);
    // Effect ranges lie on the composition's time line: the segment starts at 1 s and lasts 2 s.
    EXPECT_DOUBLE_EQ(mix.segments->fx[0].start, 1);
    EXPECT_DOUBLE_EQ(mix.segments->fx[0].end, 3);
    ASSERT_EQ(mix.lanes[0].fx.size(), 1u);
    // The segment is measured at 1.0, where its source span starts; the requested 700 ms lies
    // before that span. The clip names no time and is measured at its trim point, 250 ms.
    EXPECT_EQ(measured, (std::vector<std::pair<std::string, double>>{{"/a.mp4", 1.0}, {"/c.wav", 0.25}}));

    const EncodableMap a{{"music", EncodableMap{{"path", "/m"}}}, {"audio", EncodableList{clip("/c", 0, 1)}}, {"x", 1}};
    const EncodableMap b{{"audio", EncodableList{clip("/c", 0, 1)}}, {"music", EncodableMap{{"path", "/m"}}}};
    // The key must not depend on the order of the entries, nor on entries such as "x" that have no
    // bearing on the sound. Otherwise an unrelated edit would look like a change of the mix.
    EXPECT_EQ(AudioBuilder::key(a), AudioBuilder::key(b));
    EXPECT_NE(AudioBuilder::key(a), AudioBuilder::key({{"music", EncodableMap{{"path", "/n"}}}}));
}

}  // namespace audio_builder_test
