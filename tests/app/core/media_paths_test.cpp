/*
 * Checks how MediaPaths turns sfx: and lib: references into files under a support folder, and how
 * it fills that folder with the built-in effects. init makes the folders known at once and starts
 * the copying, whose end and outcome come through ready(), so tests that look at copied files wait
 * for it first. The last test runs ffmpeg over the shipped effects and compares their codec and
 * length with a table.
 */
#include "core/media_paths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "../../toolkit/channels/channel_test_util.h"
#include "toolkit/base/files.h"

using namespace tessaro;

namespace {

// MediaPaths keeps its state outside any object, so it is reset before and after each test.
// TearDown runs before dir is destroyed, so the reset comes while the folder still exists.
class MediaPathsTest : public ::testing::Test {
protected:
    void SetUp() override { MediaPaths::reset(); }
    void TearDown() override { MediaPaths::reset(); }
    std::filesystem::path support() const { return std::filesystem::path(dir.path().toStdString()) / "support"; }
    bool waitReady() {
        return tk::testing::spinUntil([] { return MediaPaths::ready().isCompleted(); }, 20000);
    }

    QTemporaryDir dir;
};

TEST_F(MediaPathsTest, ResolvesReferencesOnlyInsideTheTwoFolders) {
    EXPECT_EQ(MediaPaths::resolve("sfx:pop"), std::nullopt);  // folders not known yet
    EXPECT_EQ(MediaPaths::resolve("lib:abc"), std::nullopt);
    EXPECT_EQ(MediaPaths::resolve("/videos/a.mp4"), "/videos/a.mp4");

    MediaPaths::init(support());
    const std::string s = support().string();
    // No wait is needed here: resolve depends on the folders, not on the copying.
    EXPECT_EQ(MediaPaths::resolve("sfx:pop"), s + "/sfx/pop.m4a");
    EXPECT_EQ(MediaPaths::resolve("lib:abc"), s + "/sound-library/abc.m4a");
    EXPECT_EQ(MediaPaths::resolve("sfx:"), s + "/sfx/.m4a");
    EXPECT_EQ(MediaPaths::resolve("/videos/a.mp4"), "/videos/a.mp4");
    // A name with a slash, or made of dots, is not joined to the folder: the reference comes back
    // unchanged as plain text.
    for (const char* escaping : {"sfx:../../etc/passwd", "lib:a/b", "sfx:..", "lib:."}) {
        EXPECT_EQ(MediaPaths::resolve(escaping), escaping);
    }
    EXPECT_TRUE(MediaPaths::isSfx("sfx:pop"));
    EXPECT_FALSE(MediaPaths::isSfx("lib:pop"));
    EXPECT_TRUE(MediaPaths::isLib("lib:"));
    EXPECT_TRUE(std::filesystem::is_directory(support() / "sound-library"));
    ASSERT_TRUE(waitReady());
}

TEST_F(MediaPathsTest, CopiesMissingOrEmptyEffectsAndKeepsOthers) {
    const auto assets = std::filesystem::path(dir.path().toStdString()) / "assets";
    // Each asset holds its own id, so a copy under the wrong name would show.
    for (std::string_view id : kBuiltinSfxIds) tk::writeFileAtomically(assets / (std::string(id) + ".m4a"), "asset:" + std::string(id));
    std::filesystem::create_directories(support() / "sfx");
    std::ofstream(support() / "sfx/pop.m4a");                       // empty: copied again
    std::ofstream(support() / "sfx/click.m4a") << "user's own";     // kept even though it differs

    MediaPaths::init(support(), assets);
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(MediaPaths::ready().result());
    EXPECT_EQ(tk::readFile(support() / "sfx/pop.m4a"), "asset:pop");
    EXPECT_EQ(tk::readFile(support() / "sfx/click.m4a"), "user's own");
    EXPECT_EQ(tk::readFile(support() / "sfx/heartbeat.m4a"), "asset:heartbeat");
    // No temporary files are left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(support() / "sfx")) (void)e, ++files;
    // One file for each built-in id; a leftover temporary file would make it 25.
    EXPECT_EQ(files, 24);
}

TEST_F(MediaPathsTest, MissingAssetStopsQuietlyAndReportsNotReady) {
    MediaPaths::init(support(), std::filesystem::path(dir.path().toStdString()) / "nowhere");
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(MediaPaths::ready().result());
    // is_empty throws for a missing path, so this also needs the folder to have been created.
    EXPECT_TRUE(std::filesystem::is_empty(support() / "sfx"));
}

// The shipped effects are real audio of their listed lengths.
TEST_F(MediaPathsTest, BuiltInEffectsDecodeWithTheirListedDurations) {
    const std::map<std::string_view, int> lengthMs = {
        {"whoosh", 1050}, {"whoosh_fast", 750},   {"whoosh_reverse", 1250}, {"swoosh_scroll", 670},
        {"swipe", 570},   {"zip", 450},           {"glitch", 500},          {"riser", 2600},
        {"riser_short", 1500}, {"pop", 320},      {"bubble", 430},          {"text_appear", 1000},
        {"typing", 1200}, {"click", 30},          {"tap_soft", 210},        {"notification", 1200},
        {"bling", 1700},  {"ding", 2300},         {"sparkle", 1700},        {"shutter", 250},
        {"impact", 2800}, {"boom", 2200},         {"hit", 700},             {"heartbeat", 1200}};
    MediaPaths::init(support());
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(MediaPaths::ready().result());
    // One ffmpeg run reads all of them: "Input #i" blocks in order, durations to the hundredth.
    QStringList args{"-hide_banner"};
    for (std::string_view id : kBuiltinSfxIds) args << "-i" << QString::fromStdString(*MediaPaths::resolve("sfx:" + std::string(id)));
    QProcess probe;
    // Without an output file ffmpeg prints what it knows of the inputs to standard error and ends
    // with an error code, so the exit code is not checked.
    probe.start("ffmpeg", args);
    ASSERT_TRUE(probe.waitForFinished(60000));
    // mid(1) drops whatever text precedes the first input, so inputs[i] belongs to
    // kBuiltinSfxIds[i].
    const QStringList inputs = QString::fromUtf8(probe.readAllStandardError()).split("Input #").mid(1);
    ASSERT_EQ(inputs.size(), 24);
    for (int i = 0; i < 24; ++i) {
        const std::string_view id = kBuiltinSfxIds[i];
        EXPECT_TRUE(inputs[i].contains("Audio: aac")) << id;
        const QString hms = inputs[i].section("Duration: ", 1).section(',', 0, 0);
        const QStringList parts = hms.split(':');
        ASSERT_EQ(parts.size(), 3) << id;
        // For whoosh, "00:00:01.05" gives 0, 0 and 1.05 s, thus 1050 ms.
        const double ms = (parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toDouble()) * 1000;
        EXPECT_NEAR(ms, lengthMs.at(id), 50) << id;
    }
}

}  // namespace
