// Damaged and unreadable files through every engine method: each answers
// (an error, or the result its method gives where there is nothing to
// read), and the process carries on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../damaged_media.h"
#include "../engine_channel.h"
#include "../segment_map.h"
#include "export/exporter.h"
#include "support/fixtures.h"

using kalvio::testing::EngineChannel;
using kalvio::testing::seg;
using kalvio::testing::corruptedMp4;
using kalvio::testing::truncatedMp4;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::MethodResponse;

namespace {

// Extra keys are set after the defaults, so one that repeats a default name takes its place. The
// one segment runs from 0 to 4000 ms of source "a", the whole length the truncated file claims, so
// an export has to ask for pictures beyond the cut.
EncodableMap exportSpec(const std::string& path, EncodableMap extra = {}) {
    EncodableMap spec{{"width", 160}, {"height", 90}, {"fps", 30}, {"sources", EncodableMap{{"a", path}}},
                      {"segments", EncodableList{seg("a", 0, 4000)}}, {"output", EncodableMap{{"quality", "low"}}},
                      {"saveToLibrary", false}};
    for (const auto& [k, v] : extra) spec.set(k, v);
    return spec;
}

}  // namespace

// The reveal handler is static and so shared by the whole process. Each test runs with one that
// does nothing, and an empty handler is put back afterwards so the stub does not reach later
// tests.
class DamagedMedia : public ::testing::Test {
protected:
    void SetUp() override { kalvio::Exporter::setRevealHandler([](const std::string&) {}); }
    void TearDown() override { kalvio::Exporter::setRevealHandler({}); }
};


// One engine serves every call, so damage one method leaves behind shows up in the methods after
// it.
TEST_F(DamagedMedia, TruncatedMp4ThroughEveryMethod) {
    EngineChannel engine;
    const std::string cut = truncatedMp4();
    const EncodableMap path{{"path", cut}};

    MethodResponse r = engine.call("probe", path);
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    EXPECT_EQ(r.value["durationMs"].asInt(), 4000);  // what the index says

    r = engine.call("thumbnail", path);
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage;
    // Past the cut there is no picture to show.
    r = engine.call("thumbnail", EncodableMap{{"path", cut}, {"atMs", 3500}});
    EXPECT_EQ(r.kind, MethodResponse::Kind::error);

    r = engine.call("loudness", path);
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    EXPECT_FALSE(r.value.get<std::vector<float>>().empty());

    r = engine.call("scenes", path);
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    EXPECT_TRUE(r.value.asList().empty());  // one shot; the missing half is no cut

    // One position at 0 and one per full step of the claimed length: 4000 / 200 + 1 = 21, 4000 /
    // 250 + 1 = 17, and 4000 / 333 + 1 = 13, where integer division drops the remainder and the
    // last step falls at 3996 ms. The list keeps its full length although the pictures stop early.
    for (int step : {200, 250, 333}) {
        r = engine.call("subjectTrack", EncodableMap{{"path", cut}, {"stepMs", step}});
        ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
        ASSERT_EQ(r.value.asList().size(), static_cast<size_t>(4000 / step + 1)) << step;
        for (const EncodableValue& x : r.value.asList()) {
            EXPECT_GE(x.asDouble(), 0.0);
            EXPECT_LE(x.asDouble(), 1.0);
        }
    }

    r = engine.call("extractSpeechAudio", path);
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage;

    // The frames that decode are written; the rest holds the last of them.
    for (const EncodableMap& extra :
         {EncodableMap{}, EncodableMap{{"effects", EncodableList{EncodableMap{
                                           {"id", "vignette"}, {"s", 0}, {"e", 4000}, {"intensity", 0.5}}}}}}) {
        r = engine.call("export", exportSpec(cut, extra));
        ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
        // The probe gives the duration as text, hence the conversion. The output must last the
        // full 4 s of the timeline, not just the part that decodes.
        EXPECT_NEAR(std::stod(Fixtures::probe(r.value.asString())["format"]["duration"].get<std::string>()), 4.0, 0.1);
    }

    // Still here, and still answering.
    r = engine.call("probe", EncodableMap{{"path", Fixtures::video({.seconds = 1}).string()}});
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage;
}

// Here the end of the file is still there, so a picture is expected at 3500 ms, where the
// truncated file answers an error.
TEST_F(DamagedMedia, CorruptedMiddleThroughThePictureMethods) {
    EngineChannel engine;
    const std::string bad = corruptedMp4();
    // 1900 and 2100 lie on either side of the middle of the 4000 ms clip.
    for (int atMs : {0, 1900, 2100, 3500}) {
        const MethodResponse r = engine.call("thumbnail", EncodableMap{{"path", bad}, {"atMs", atMs}});
        EXPECT_TRUE(r.isSuccess()) << atMs << " " << r.errorMessage;
    }
    MethodResponse r = engine.call("scenes", EncodableMap{{"path", bad}});
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage;
    for (int step : {100, 200, 250}) {
        r = engine.call("subjectTrack", EncodableMap{{"path", bad}, {"stepMs", step}});
        ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
        // 41, 21 and 17 positions for steps of 100, 200 and 250 ms.
        EXPECT_EQ(r.value.asList().size(), static_cast<size_t>(4000 / step + 1));
    }
    r = engine.call("export", exportSpec(bad));
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage;
}

TEST_F(DamagedMedia, UnreadableFiles) {
    EngineChannel engine;
    const std::string garbage = (Fixtures::folder() / "garbage.mp4").string();
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the engine opens it.
    std::ofstream(garbage) << std::string(5000, 'x');
    const std::string empty = (Fixtures::folder() / "empty.mov").string();
    // Braces are needed: with parentheses this would declare a variable called empty instead of
    // creating the file.
    std::ofstream{empty};
    for (const std::string& p :
         {garbage, empty, Fixtures::folder().string(), (Fixtures::folder() / "missing.mp4").string()}) {
        const EncodableMap path{{"path", p}};
        MethodResponse r = engine.call("probe", path);
        EXPECT_EQ(r.errorMessage, "no video track") << p;
        EXPECT_EQ(engine.call("thumbnail", path).kind, MethodResponse::Kind::error) << p;
        // No levels would read as silence: a file that cannot be read fails.
        r = engine.call("loudness", path);
        EXPECT_EQ(r.kind, MethodResponse::Kind::error) << p;
        // Searching backwards from index 0 can only match at the start, so this checks the prefix
        // and leaves the rest of the message open.
        EXPECT_EQ(r.errorMessage.rfind("reader failed: ", 0), 0u) << r.errorMessage;
        // Picture analysis never fails: no cuts, the middle for every step.
        EXPECT_EQ(engine.call("scenes", path).value, EncodableValue(EncodableList{})) << p;
        // A single entry is what a length of zero gives: 0 / 200 + 1 = 1 with the default step.
        EXPECT_EQ(engine.call("subjectTrack", path).value, EncodableValue(EncodableList{0.5})) << p;
        EXPECT_EQ(engine.call("extractSpeechAudio", path).errorMessage, "no audio track") << p;
        EXPECT_EQ(engine.call("export", exportSpec(p)).kind, MethodResponse::Kind::error) << p;
    }
    // A file that opens but has no sound still answers no levels.
    const auto silentVideo = Fixtures::video({.seconds = 1});
    // The expected value is an empty typed float list, which is a success, unlike the error for
    // the unreadable files above.
    EXPECT_EQ(engine.call("loudness", EncodableMap{{"path", silentVideo.string()}}).value,
              EncodableValue(std::vector<float>{}));
}
