// What the export sheet decides without widgets: time estimate, summary texts, automation
// map, option sections, failure text, its state machine and the copy into the render folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "features/account/domain/api_error.h"
#include "model/work_area.h"
#include "features/export/application/export_eta.h"
#include "features/export/application/export_sheet_model.h"
#include "features/export/domain/render_policy.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/channels/channel_errors.h"

namespace tessaro {

namespace export_sheet_model_test {
namespace {

constexpr Micros kSec = 1'000'000;

// Source and segment get the same length, so the timeline plays the whole source and lasts exactly
// the given seconds.
ProjectPtr project(const std::string& settingsJson = R"({"format":"landscape"})", std::int64_t seconds = 10) {
    return Project::make(
        {.id = "p1",
         .name = "Film",
         .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", seconds * 1000}})},
         .timeline = Timeline({Segment::fromJson(Json{{"src", "a"}, {"s", 0}, {"e", seconds * 1000}})}),
         .settings = EditSettings::fromJson(Json::parse(settingsJson))});
}

TEST(ExportEta, EstimatesSmoothsAndResets) {
    // These checks pass the elapsed time to estimate() directly, so the clock given here plays no
    // part.
    ExportEta eta([] { return Micros(0); });
    // A quarter took 10 s, so the other three quarters need 10 × 0.75 / 0.25 = 30 s. As the first
    // estimate it is not smoothed.
    EXPECT_EQ(eta.estimate(10 * kSec, 0.25), 30 * kSec);
    EXPECT_EQ(eta.estimate(20 * kSec, 0.5), 27 * kSec) << "0.7 × 30 s + 0.3 × 20 s";
    EXPECT_EQ(eta.estimate(1'500'000, 0.5), std::nullopt) << "too early";
    // Smoothing against the earlier 27 s would give 0.7 × 27 + 0.3 × 10 = 21.9 s. The plain 10 s
    // shows that a missing estimate also clears the remembered one.
    EXPECT_EQ(eta.estimate(10 * kSec, 0.5), 10 * kSec) << "after a none the estimate is not smoothed";
    EXPECT_EQ(eta.estimate(10 * kSec, 0.02), std::nullopt) << "too little progress";
    // Comparisons with NaN are false, so a simple "too small" test would let it through; it has to
    // end as no estimate.
    EXPECT_EQ(eta.estimate(10 * kSec, std::nan("")), std::nullopt);
    EXPECT_EQ(eta.estimate(10 * kSec, 1.0), 0);
    EXPECT_EQ(eta.last(), 0);

    // Captured by reference, so the clock returns whatever the variable holds at the time of the
    // call. The value itself is taken as the elapsed time.
    Micros now = 4 * kSec;
    ExportEta clocked([&now] { return now; });
    EXPECT_EQ(clocked.update(0.5), 4 * kSec) << "update reads the injected clock";

    // Without one it counts from its start on the app's clock, which tests drive by hand.
    tk::FakeScheduler clock(tk::Millis(5000));
    tk::SchedulerOverride useClock(clock);
    // Built after the override is in place, because it takes its start time on construction: 5000
    // ms on this clock. Advancing by 10 s then gives an elapsed time of 10 s, not 15.
    ExportEta fromNow;
    EXPECT_EQ(fromNow.update(0.25), std::nullopt) << "no time has passed";
    clock.advance(tk::Millis(10000));
    EXPECT_EQ(fromNow.update(0.25), 30 * kSec);
}

TEST(ExportEta, FormatsWholeSecondsRoundedUp) {
    // Rounding up works on whole milliseconds. 59'001'000 µs is 59001 ms and becomes 60 s, while
    // 1'000'999 µs is first cut to 1000 ms and stays at one second.
    const std::vector<std::pair<Micros, QString>> cases{
        {200'000, "0:01"}, {59'001'000, "1:00"}, {3600 * kSec, "1:00:00"}, {3725 * kSec, "1:02:05"},
        {5 * kSec, "0:05"}, {750 * kSec, "12:30"}, {1'000'999, "0:01"}};
    for (const auto& [d, text] : cases) EXPECT_EQ(ExportEta::format(d), text) << d;
}

TEST(ExportSheetTexts, DurationSizeAndCodec) {
    // Unlike the time left, a duration is rounded down: 59 min 59.9 s stays 59:59 and does not
    // become an hour.
    EXPECT_EQ(fmtDuration(59 * 60 * kSec + 59'900'000), "59:59");
    EXPECT_EQ(fmtDuration(3723 * kSec), "1:02:03");
    EXPECT_EQ(fmtDuration(65 * kSec), "1:05");
    // The number of decimals is chosen from the value before rounding. 9.96 is below ten and keeps
    // one decimal, which then rounds up to 10.0, while 10.4 is shown without any.
    EXPECT_EQ(sizeEstimateText(9.96), "≈ 10.0 MB");
    EXPECT_EQ(sizeEstimateText(10.4), "≈ 10 MB");
    EXPECT_EQ(sizeEstimateText(0.44), "≈ 0.4 MB");
    const std::vector<std::pair<ExportFormat, QString>> codecs{
        {ExportFormat::mp4H264, "H.264"},        {ExportFormat::mp4Hevc, "H.265 (HEVC)"},
        {ExportFormat::movProRes, "ProRes 422"}, {ExportFormat::movProResHq, "ProRes 422 HQ"},
        {ExportFormat::webm, "VP9"},             {ExportFormat::gif, "GIF"},
        {ExportFormat::m4a, "AAC"},              {ExportFormat::wav, "PCM"}};
    for (const auto& [f, text] : codecs) EXPECT_EQ(codecLabel(f), text);
}

// Turns the rows into a map by label. Reading a missing label with [] yields an empty text and
// inserts it, so tests for an absent row have to use contains().
std::map<QString, QString> rowsOf(const Project& p, const ExportOptions& o, bool hardwareEncoder = true) {
    std::map<QString, QString> out;
    for (const auto& r : exportSummaryRows(p, o, L10n::of(), hardwareEncoder)) out[r.label] = r.value;
    return out;
}

TEST(ExportSheetSummary, RowsFollowTheFormat) {
    const ProjectPtr p = project();
    const L10n& l = L10n::of();
    const ExportOptions base = exportOptionsForProject(*p);
    EXPECT_EQ(base.shortSide, p->settings().resolution());

    // The project is landscape, so the short side of 720 is the height and the width is 720 × 16 /
    // 9 = 1280.
    auto video = rowsOf(*p, base.copyWith({.shortSide = 720}));
    EXPECT_EQ(video[l.ncFormat()], "MP4");
    EXPECT_EQ(video[l.ncResolution()], "1280 × 720");
    EXPECT_EQ(video[l.generateDuration()], "0:10");
    EXPECT_EQ(video[l.exSumHardware()], l.exYes());
    // "Yes" needs both the switch and an encoder that opens on this machine.
    EXPECT_EQ(rowsOf(*p, base.copyWith({.shortSide = 720}), false)[l.exSumHardware()], l.exNo());
    EXPECT_EQ(rowsOf(*p, base.copyWith({.hardware = false}), true)[l.exSumHardware()], l.exNo());
    EXPECT_FALSE(video.contains(l.waExportRange())) << "no work area";

    auto audio = rowsOf(*p, base.copyWith({.format = ExportFormat::m4a}));
    EXPECT_EQ(audio[l.ncFormat()], "M4A");
    // An audio format drops the picture rows entirely instead of showing them empty.
    for (const QString& absent : {l.ncResolution(), l.edFps(), l.exSumHardware()}) EXPECT_FALSE(audio.contains(absent));

    auto gif = rowsOf(*p, base.copyWith({.format = ExportFormat::gif, .shortSide = 1080}));
    // A GIF has its own smaller limits: the requested short side of 1080 is brought down to 360,
    // and the rate to 15.
    EXPECT_EQ(gif[l.ncResolution()], "640 × 360");
    EXPECT_EQ(gif[l.edFps()], "15");

    // A custom size or rate of any value shows what the export will use.
    auto wild = rowsOf(*p, base.copyWith({.customSize = ExportSize{100000, 3}, .fps = 1000}));
    // Each side is limited on its own, 100000 down to 8192 and 3 up to 16, so the proportions of
    // the request are not kept.
    EXPECT_EQ(wild[l.ncResolution()], "8192 × 16");
    EXPECT_EQ(wild[l.edFps()], "240");

    // The work area runs from 1000 to 4000 ms of the 10000 ms project, so the summary shows 3 s
    // instead of the full ten.
    const ProjectPtr cut = p->copyWith({.settings = WorkAreaSettings::withWorkArea(p->settings(), 1000, 4000, 10000)});
    auto ranged = rowsOf(*cut, base);
    EXPECT_EQ(ranged[l.generateDuration()], "0:03");
    EXPECT_TRUE(ranged.contains(l.waExportRange()));
}

TEST(ExportSheetAutomation, MapAppliedAndBounded) {
    // Starts with a custom size so the test can show that the map's resolution and ratio replace
    // it.
    const ExportOptions start = ExportOptions{}.copyWith({.customSize = ExportSize{500, 500}});
    // Numbers are rounded to whole values, 719.6 to 720 and 29.97 to 30, the ratio 9:16 becomes 9
    // / 16 = 0.5625, and the format name is matched without regard to case.
    const ExportOptions o = exportOptionsFromQa(
        start, Json::parse(R"({"res": 719.6, "ratio": "9:16", "fps": 29.97, "format": "MP4-HEVC", "hw": false})"));
    EXPECT_EQ(o.shortSide, 720);
    EXPECT_FALSE(o.customSize);
    ASSERT_TRUE(o.ratio);
    EXPECT_DOUBLE_EQ(*o.ratio, 0.5625);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.format, ExportFormat::mp4Hevc);
    EXPECT_FALSE(o.hardware);

    // A zero divisor, a wrong separator, text for numbers, wrong types, an unknown format and a
    // map that is no map: each is ignored and leaves the options as they were, with no exception.
    for (const char* bad : {R"({"ratio": "16:0"})", R"({"ratio": "16/9"})", R"({"ratio": "a:b"})", R"({"ratio": 2})",
                            R"({"format": "mpeg2"})", R"({"hw": "no"})", R"([1, 2])"}) {
        EXPECT_EQ(exportOptionsFromQa(ExportOptions{}, Json::parse(bad)), ExportOptions{}) << bad;
    }
    // Spaces and case do not matter in a format name.
    EXPECT_EQ(exportOptionsFromQa(ExportOptions{}, Json::parse(R"({"format": "mov pro res hq"})")).format,
              ExportFormat::movProResHq);
    // 1e30 does not fit an integer, and converting it directly would be undefined behaviour, so
    // the limit has to apply while the value is still a floating-point number.
    const ExportOptions huge = exportOptionsFromQa(ExportOptions{}, Json::parse(R"({"res": 1e30, "fps": -5})"));
    EXPECT_EQ(huge.shortSide, 8192);
    EXPECT_EQ(huge.fps, 1);
}

TEST(ExportOptionSections, ByFormat) {
    // One row per format with the sections expected for it. There is no captions column, because
    // in this loop captions appear exactly where a resolution does.
    struct Case {
        ExportFormat format;
        bool rate, gif, hardware, resolution;
    };
    const std::vector<Case> cases{
        {ExportFormat::mp4H264, true, false, true, true},    {ExportFormat::webm, true, false, true, true},
        {ExportFormat::movProRes, false, false, true, true}, {ExportFormat::movProResHq, false, false, true, true},
        {ExportFormat::gif, false, true, false, true},       {ExportFormat::m4a, false, false, false, false},
        {ExportFormat::wav, false, false, false, false}};
    for (const Case& c : cases) {
        // The second argument decides whether captions can be offered at all; it is true here so
        // that only the format matters, and false in the custom size case below.
        const auto s = exportOptionSections(ExportOptions{}.copyWith({.format = c.format}), true);
        EXPECT_EQ(s.rate, c.rate) << formatName(c.format);
        EXPECT_EQ(s.gif, c.gif) << formatName(c.format);
        EXPECT_EQ(s.hardware, c.hardware) << formatName(c.format);
        EXPECT_EQ(s.resolution, c.resolution) << formatName(c.format);
        EXPECT_EQ(s.captions, c.resolution) << formatName(c.format);
    }
    const auto custom = exportOptionSections(ExportOptions{}.copyWith({.customSize = ExportSize{10, 10}}), false);
    EXPECT_TRUE(custom.customSize);
    // A custom size already fixes the proportions, so the aspect choice goes away.
    EXPECT_FALSE(custom.aspect);
    EXPECT_FALSE(custom.captions);
    EXPECT_EQ(decideRender(0).target, RenderTarget::device);
    EXPECT_EQ(decideRender(1).target, RenderTarget::device);
}

TEST(ExportSheetModel, StatesAndProgressSteps) {
    ExportSheetModel m;
    EXPECT_EQ(m.phase(), ExportSheetPhase::idle);
    // Left over from an earlier failure; start() has to clear it, or the running sheet would still
    // show it.
    m.error = "old";
    ASSERT_TRUE(m.start());
    EXPECT_EQ(m.phase(), ExportSheetPhase::running);
    EXPECT_EQ(m.progress, 0.0) << "waiting for the export slot shows 0 %";
    EXPECT_FALSE(m.error);
    EXPECT_FALSE(m.start()) << "ignored while running";
    // Small moves are turned down with false: 0.01 after 0 and 0.04 after 0.025 do not count,
    // while 0.025 and 0.05 do.
    EXPECT_FALSE(m.setProgress(0.01));
    EXPECT_TRUE(m.setProgress(0.025));
    EXPECT_FALSE(m.setProgress(0.04));
    EXPECT_TRUE(m.setProgress(0.05));
    m.fail("disk full");
    // A failure leads back to idle with the error kept, which is why start() works again below.
    // After succeed() it does not.
    EXPECT_EQ(m.phase(), ExportSheetPhase::idle);
    EXPECT_EQ(m.error, "disk full");
    ASSERT_TRUE(m.start());
    m.setProgress(1);
    m.outputPath = "/x.mp4";
    m.succeed();
    EXPECT_EQ(m.phase(), ExportSheetPhase::done);
    EXPECT_FALSE(m.start()) << "a finished sheet does not export again";
    EXPECT_TRUE(m.cloudOffered(true));
    EXPECT_FALSE(m.cloudOffered(false));
    // Once an upload has progress to show, the offer disappears, even with the same argument that
    // allowed it before.
    m.cloudProgress = 0.3;
    EXPECT_FALSE(m.cloudOffered(true));
}

TEST(ExportSheetFailure, PlainTextOrUserText) {
    // Only a message that starts with "Exception: " is shown, without that prefix. The same words
    // without it, two checks below, give the general text.
    EXPECT_EQ(exportFailureText(std::make_exception_ptr(std::runtime_error("Exception: disk full"))), "disk full");
    const QString unexpected = L10n::of().genErrUnexpected();
    EXPECT_EQ(exportFailureText(std::make_exception_ptr(tk::PlatformError("export", "reader failed: x"))), unexpected);
    EXPECT_EQ(exportFailureText(std::make_exception_ptr(std::runtime_error("disk full"))), unexpected);
    // Checks only that there is some text: an empty QString equals QString(), and the wording is
    // left open.
    EXPECT_NE(exportFailureText(std::make_exception_ptr(ApiError(401, "signed_out"))), QString());
}

TEST(ExportRenderFolderCopy, NeverReplacesAFileAlreadyThere) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before anything copies it.
    const auto write = [](const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; };
    write(root / "film.mp4", "new");
    const std::filesystem::path folder = root / "renders";
    std::filesystem::create_directories(folder);
    // The plain name and the first numbered one are both taken, so the copy has to go on counting
    // up to (3).
    write(folder / "film.mp4", "old");
    write(folder / "film (2).mp4", "older");

    const auto copied = copyIntoFolder(root / "film.mp4", folder);
    EXPECT_EQ(copied, folder / "film (3).mp4");
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The name alone would not prove that the older files survived, so their contents are read
    // back too.
    EXPECT_EQ(read(folder / "film.mp4"), "old");
    EXPECT_EQ(read(folder / "film (2).mp4"), "older");
    EXPECT_EQ(read(copied), "new");

    write(root / "film.srt", "1");
    // "film.srt" is still free in the folder, so without the given stem the captions would keep
    // that name and no longer match "film (3).mp4".
    EXPECT_EQ(copyIntoFolder(root / "film.srt", folder, copied.stem().string()), folder / "film (3).srt")
        << "the caption file follows the video's name";
    EXPECT_THROW(copyIntoFolder(root / "missing.mp4", folder), std::runtime_error);
    // A plain file holds the folder's name, so the folder cannot be created. This must arrive as
    // the same exception type as a missing source.
    write(root / "blocker", "a file where the folder should be");
    EXPECT_THROW(copyIntoFolder(root / "film.mp4", root / "blocker"), std::runtime_error);
}

}  // namespace

}  // namespace export_sheet_model_test
}  // namespace tessaro
