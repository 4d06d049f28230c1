/*
 * Pins the two ways captions leave the app as a file: a sidecar written beside an exported video
 * without asking, and a save through a dialog. They treat trouble differently: a failed sidecar
 * answers nothing and leaves a line in the app log, while a failed save throws CaptionFileError to
 * its caller and a cancelled one answers nothing. A fake dialog takes the place of the real one
 * and notes what it was offered. Each test works in its own temporary folder.
 */
#include "features/captions/application/caption_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "support/task_runner.h"

using namespace tessaro;

namespace {

// A file that cannot be opened reads as an empty string, so the comparison in the test fails.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// ASSERT macros need a function that returns void, and they leave only this helper, not the test
// that called it.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct CaptionFilesTest : ::testing::Test {
    QTemporaryDir dir;
    // The accented letter is spelled as its two UTF-8 bytes, so the tests also notice a wrong text
    // encoding.
    CaptionWords words{makeCaptionWord({.sourceId = "a", .text = "Caf\xC3\xA9", .start = 0, .end = fromMs(500)})};
    Timeline timeline{{Segment::make({.src = "a", .start = 0, .end = fromMs(2000)})}};
    std::string video(const char* name) { return dir.filePath(name).toStdString(); }
};

TEST_F(CaptionFilesTest, SidecarNextToTheVideo) {
    const auto path = writeCaptionSidecar(words, {}, timeline, video("My.clip.mp4"), CaptionFileFormat::vtt);
    ASSERT_TRUE(path);
    // Only the last extension is swapped, so the first dot of My.clip.mp4 stays.
    EXPECT_EQ(*path, video("My.clip.vtt"));
    // The word lasts 500 ms but its cue 800; the 300 ms word in WholeProject gets 800 ms as well.
    EXPECT_EQ(readAll(QString::fromStdString(*path)),
              QString::fromUtf8("WEBVTT\n\n00:00:00.000 --> 00:00:00.800\nCaf\xC3\xA9\n\n"));
    // Our own sidecar is replaced by the next export of the same video.
    const auto again = writeCaptionSidecar(words, {}, timeline, video("My.clip.mp4"), CaptionFileFormat::vtt);
    EXPECT_EQ(again, path);

    EXPECT_FALSE(writeCaptionSidecar({}, {}, timeline, video("none.mp4"), CaptionFileFormat::srt));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.srt")));
}

TEST_F(CaptionFilesTest, SidecarNeverReplacesSomeoneElsesFile) {
    // Two names are taken by files the app did not write, so the sidecar moves on to the next free
    // number, 3.
    writeText(dir.filePath("talk.srt"), "mine, hand made\n");
    writeText(dir.filePath("talk.2.srt"), "also mine\n");
    const auto path = writeCaptionSidecar(words, {}, timeline, video("talk.mp4"), CaptionFileFormat::srt);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, video("talk.3.srt"));
    EXPECT_EQ(readAll(dir.filePath("talk.srt")), "mine, hand made\n");
    EXPECT_EQ(readAll(dir.filePath("talk.2.srt")), "also mine\n");
}

TEST_F(CaptionFilesTest, SidecarFailureAnswersNothingAndIsInTheAppLog) {
    AppLog::init(dir.filePath("support").toStdString());
    EXPECT_FALSE(writeCaptionSidecar(words, {}, timeline, video("missing/dir/clip.mp4"), CaptionFileFormat::srt));
    const auto log = AppLog::path();
    AppLog::shutdown();
    ASSERT_TRUE(log);
    const QString text = readAll(QString::fromStdString(log->string()));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // One line in all: the failure is logged once, and its error text brings no line break with
    // it.
    ASSERT_EQ(lines.size(), 1) << text.toStdString();
    // "<timestamp> caption sidecar failed: <error>"
    EXPECT_TRUE(lines[0].section(' ', 1).startsWith("caption sidecar failed: ")) << text.toStdString();
    EXPECT_GT(lines[0].section(' ', 1).size(), QString("caption sidecar failed: ").size());
}

// Runs a save to its end.
std::optional<std::string> save(const CaptionWords& words, const CaptionSettings& settings, const Timeline& timeline,
                                std::string_view name, CaptionFileFormat format, std::string_view fallback,
                                QWidget* owner, const CaptionSaveDialog& dialog) {
    return test::runTask(saveCaptionFile(words, settings, timeline, name, format, fallback, owner, dialog));
}

TEST_F(CaptionFilesTest, SaveThroughTheDialog) {
    QString offeredName, offeredMime;
    QByteArray offeredBytes;
    // Builds a dialog that answers at once. The answer is copied into the lambda because the
    // parameter does not outlive this call, while the offered values go by reference into the
    // variables above for checking.
    auto pick = [&](std::optional<QUrl> answer) {
        return [&, answer](QWidget*, const QByteArray& bytes, const QString& name,
                           const QString& mime) -> QCoro::Task<std::optional<QUrl>> {
            offeredBytes = bytes;
            offeredName = name;
            offeredMime = mime;
            co_return answer;
        };
    };
    // Cancelled: nothing written, nothing answered.
    EXPECT_FALSE(save(words, {}, timeline, "a/b", CaptionFileFormat::srt, "Untitled", nullptr, pick(std::nullopt)));
    EXPECT_EQ(offeredName, "a b.srt");
    EXPECT_EQ(offeredMime, "application/x-subrip");
    EXPECT_TRUE(offeredBytes.startsWith("1\n00:00:00,000"));

    // A name without the extension gets it; one ending in it in capitals does not.
    const QUrl bare = QUrl::fromLocalFile(dir.filePath("subs"));
    // The answer is the name of the file written, without its folder.
    EXPECT_EQ(save(words, {}, timeline, "x", CaptionFileFormat::srt, "U", nullptr, pick(bare)), "subs.srt");
    EXPECT_TRUE(readAll(dir.filePath("subs.srt")).contains(QString::fromUtf8("Caf\xC3\xA9")));
    const QUrl caps = QUrl::fromLocalFile(dir.filePath("SUBS.VTT"));
    EXPECT_EQ(save(words, {}, timeline, "x", CaptionFileFormat::vtt, "U", nullptr, pick(caps)), "SUBS.VTT");
    EXPECT_TRUE(readAll(dir.filePath("SUBS.VTT")).startsWith("WEBVTT"));

    // Write errors and locations that are not local files reach the caller.
    const QUrl nowhere = QUrl::fromLocalFile(dir.filePath("no/such/dir/x.srt"));
    EXPECT_THROW(save(words, {}, timeline, "x", CaptionFileFormat::srt, "U", nullptr, pick(nowhere)),
                 CaptionFileError);
    EXPECT_THROW(save(words, {}, timeline, "x", CaptionFileFormat::srt, "U",
                                 nullptr, pick(QUrl("https://example.invalid/x.srt"))),
                 CaptionFileError);
}

TEST_F(CaptionFilesTest, WholeProject) {
    // The caption language filter and the main track both apply; a project
    // whose word list holds an unreadable word still opens and exports.
    const Json doc = Json::parse(R"({"v":2,"id":"prj_1","name":"Trip: day/1","createdAt":"2024-12-31T23:59:59.000",
        "updatedAt":"2024-12-31T23:59:59.000","sources":[],
        "timeline":[{"src":"a","s":1000,"e":3000}],
        "captions":[{"src":"a","t":"Hola.","s":1200,"e":1500,"l":"es"},
                    {"src":"a","t":"Hello.","s":1200,"e":1500,"l":"en"},
                    {"src":"a","t":"broken","s":"x","e":1},
                    {"src":"a","t":"Cut","s":3500,"e":3800}],
        "settings":{"captions":{"lg":"en"}}})");
    const ProjectPtr project = Project::fromJson(doc);
    // The word whose start is a text is dropped alone, leaving three of the four.
    ASSERT_EQ(project->captions().size(), 3u);
    // Hello starts at 1200 in the source and the shot at 1000, so the cue starts at 200 ms. Hola
    // is filtered out by lg, and Cut at 3500 lies past the shot's end at 3000.
    EXPECT_EQ(captionFileText(*project, CaptionFileFormat::srt), "1\n00:00:00,200 --> 00:00:01,000\nHello.\n\n");
    // The colon and the slash each become a space, hence the two blanks after Trip.
    EXPECT_EQ(captionFileName(*project, CaptionFileFormat::srt, "Untitled"), "Trip  day 1.srt");
    const auto path = writeCaptionSidecar(*project, video("trip.mp4"), CaptionFileFormat::srt);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, video("trip.srt"));
}

}  // namespace
