/*
 * Follows captions from words to a subtitle file: lines are mapped through a timeline into cues,
 * cues are written as SRT or VTT text, and a file name or sidecar path is derived for the result.
 * The early tests feed single steps with hand-built cues and times, while captionFileText is run
 * over the whole chain, from words and settings to finished text. Times are in microseconds, and
 * fromMs builds them from milliseconds.
 */
#include "features/captions/domain/caption_export.h"

#include <gtest/gtest.h>

namespace caption_export_test {

using namespace tessaro;

namespace {

// The default source matches the segments used below, so a word reaches the track unless a test
// names another source.
CaptionWordPtr w(const std::string& text, std::int64_t s, std::int64_t e, const std::string& src = "a") {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(s), .end = fromMs(e)});
}

SegmentPtr seg(const std::string& src, std::int64_t s, std::int64_t e, double speed = 1) {
    return Segment::make({.src = src, .start = fromMs(s), .end = fromMs(e), .speed = speed});
}

TEST(CaptionCueTime, Formats) {
    const std::tuple<std::int64_t, char, const char*> cases[] = {
        {0, ',', "00:00:00,000"},
        {3'723'045, ',', "01:02:03,045"},
        {3'723'045, '.', "01:02:03.045"},
        {36'000'000, ',', "10:00:00,000"},
        {360'000'000, '.', "100:00:00.000"},
        {59'999, ',', "00:00:59,999"},
    };
    for (const auto& [ms, sep, want] : cases) EXPECT_EQ(formatCueTime(fromMs(ms), sep), want) << ms;
    // 1999 µs is 1.999 ms and must print as 001, so the formatter cuts off the remainder and does
    // not round to 002.
    EXPECT_EQ(formatCueTime(1999, ','), "00:00:00,001");  // microseconds truncate
}

TEST(CaptionFileTexts, SrtAndVtt) {
    const std::vector<CaptionCue> cues{{0, fromMs(1500), "Bonjour \xC3\xA0 tous"},
                                       {fromMs(61'000), fromMs(62'250), "two\nrows"}};
    EXPECT_EQ(toSrt(cues),
              "1\n00:00:00,000 --> 00:00:01,500\nBonjour \xC3\xA0 tous\n\n"
              "2\n00:01:01,000 --> 00:01:02,250\ntwo\nrows\n\n");
    // VTT differs from SRT in three ways that are pinned here: a header, no cue numbers, and a dot
    // before the milliseconds.
    EXPECT_EQ(toVtt(cues),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:01.500\nBonjour \xC3\xA0 tous\n\n"
              "00:01:01.000 --> 00:01:02.250\ntwo\nrows\n\n");
    EXPECT_EQ(toSrt({}), "");
    // With no cues the header still has to be written, whereas SRT becomes an empty string.
    EXPECT_EQ(toVtt({}), "WEBVTT\n\n");
    EXPECT_EQ(toString(CaptionFileFormat::vtt), "CaptionFileFormat.vtt");
    EXPECT_EQ(mimeTypeOf(CaptionFileFormat::srt), "application/x-subrip");
}

TEST(CaptionCues, MappedThroughTheMainTrack) {
    // Source a: 0-2000 plays at output 0; a: 5000-8000 at double speed plays at 2000.
    const Timeline tl({seg("a", 0, 2000), seg("a", 5000, 8000, 2.0)});
    const std::vector<CaptionLine> lines{
        CaptionLine({w("first", 100, 900)}, {}, fromMs(1200)),    // hold end counts
        CaptionLine({w("cut", 2500, 3000)}),                      // range removed: no cue
        CaptionLine({w("ends", 1500, 1800), w("late", 1800, 2600)}),  // end off the track: last word that maps
        CaptionLine({w("lost", 1900, 2100), w("end", 2100, 4000)}),   // end and words off: 500 ms
        CaptionLine({w("fast", 6000, 7000)}),
        CaptionLine({w("exact", 1000, 2000)}),                    // ends exactly on the cut
        CaptionLine({w("other", 0, 500, "b")}),
    };
    const auto cues = captionCues(lines, tl);
    // Cues keep the order of the lines, not of their output times, so "exact" at 1000 follows
    // "fast" at 2500. The expected ends fit mapping the last millisecond inside the line and
    // adding 1 ms: for "exact", 1999 + 1 = 2000, although 2000 itself is already off the segment;
    // for "fast", 2000 + (6999 - 5000) / 2 = 2999.5, plus 1 gives 3000.5.
    const std::vector<CaptionCue> want{
        {fromMs(100), fromMs(1200), "first"},
        {fromMs(1500), fromMs(1800), "ends late"},
        {fromMs(1900), fromMs(2400), "lost end"},
        {fromMs(2500), fromMs(3000) + 500, "fast"},  // 6999 ms maps to 2999.5 ms
        {fromMs(1000), fromMs(2000), "exact"},
    };
    EXPECT_EQ(cues, want);
}

TEST(CaptionFileText, ProjectBlocksAsFile) {
    const CaptionWords words{w("Hello", 0, 400), w("there.", 450, 900), w("Second", 2000, 2500),
                             w("line", 2500, 3000)};
    const Timeline tl({seg("a", 0, 5000)});
    // Each cue outlasts its last word by 150 ms under default settings: 900 becomes 1050 and 3000
    // becomes 3150. One segment at normal speed covers everything, so mapping changes no time.
    EXPECT_EQ(captionFileText(words, CaptionSettings{}, tl, CaptionFileFormat::srt),
              "1\n00:00:00,000 --> 00:00:01,050\nHello there.\n\n"
              "2\n00:00:02,000 --> 00:00:03,150\nSecond line\n\n");
}

TEST(CaptionFileNames, SafeNamesAndSidecars) {
    EXPECT_EQ(captionFileName("a/b:c", CaptionFileFormat::vtt, "Untitled"), "a b c.vtt");
    // Replacing the forbidden characters leaves only blanks, which are trimmed to nothing, so the
    // fallback name is used just as for an empty title.
    EXPECT_EQ(captionFileName("???", CaptionFileFormat::srt, "Untitled"), "Untitled.srt");
    EXPECT_EQ(captionFileName("", CaptionFileFormat::srt, "Untitled"), "Untitled.srt");
    // Both brackets turn into spaces before trimming. The outer ones vanish, but the space before
    // "<" and its replacement stay as a double space.
    EXPECT_EQ(captionFileName(" Trip <2024> ", CaptionFileFormat::srt, "U"), "Trip  2024.srt");
    EXPECT_EQ(captionSidecarPath("/exports/My.clip.mp4", CaptionFileFormat::srt), "/exports/My.clip.srt");
    // The dot belongs to the folder, so the path has no extension to replace and the new one is
    // appended.
    EXPECT_EQ(captionSidecarPath("/exp.old/clip", CaptionFileFormat::srt), "/exp.old/clip.srt");
    EXPECT_EQ(captionSidecarPath("clip.mov", CaptionFileFormat::vtt), "clip.vtt");
}

}  // namespace

}  // namespace caption_export_test
