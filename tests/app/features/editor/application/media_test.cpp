/*
 * Covers the path of media into a project: files are copied into the project's media folder,
 * probed, turned into sources and then placed as clips or layers. A fake engine stands in for
 * probing and movie making, while the project repository is real and writes to a temporary
 * directory. Tests therefore check both the project and the files on disk. The services must be
 * set on the controller after the project is opened and before a media call, which openProject
 * takes care of.
 */
#include "editor_fixture.h"

#include "core/app_log.h"
#include "features/editor/application/editor_media.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "support/files.h"
#include "support/task_runner.h"

#include <QImage>
#include <QTest>
#include <QTemporaryDir>

#include <fstream>
#include <regex>

namespace tessaro::test {
namespace {

// Answers from tables; records every call. A colour or still movie is
// written as a few bytes so that reuse can be checked on disk.
class FakeEngine : public MediaEngine {
public:
    std::map<std::string, MediaInfo> probes;  // by extension of the copy
    bool stillFails = false;
    // Failed requests are recorded too, so the size counts attempts to make a movie, not movies
    // made.
    std::vector<std::pair<std::string, StillClipRequest>> stills;
    int thumbnails = 0;

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t) override {
        ++thumbnails;
        lastThumbAt = at;
        co_return path + ".jpg";
    }
    std::function<void()> duringProbe;  // another edit while the import waits
    QCoro::Task<MediaInfo> probe(std::string path) override {
        // Runs before the lookup, at a point where the import has started but not yet committed.
        if (duringProbe) duringProbe();
        // With no dot, npos + 1 wraps to 0 and the whole path becomes the key, which the table
        // lacks, so the probe fails.
        const std::string ext = path.substr(path.rfind('.') + 1);
        auto it = probes.find(ext);
        if (it == probes.end()) throw std::runtime_error("unreadable media");
        co_return it->second;
    }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string out, StillClipRequest r) override {
        stills.emplace_back(out, r);
        // Returns before writing, so a failure leaves no file behind.
        if (stillFails) co_return std::nullopt;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the result is returned.
        std::ofstream(out) << "movie";
        // The length is a fixed 300000 ms whatever is asked; the size echoes the request.
        co_return MediaInfo{.duration = fromMs(300000), .width = r.width, .height = r.height, .hasAudio = false};
    }
    // Throws so that a test which reaches this by mistake fails instead of passing on made-up
    // data.
    QCoro::Task<LoudnessEnvelope> loudness(std::string, std::string, std::int64_t) override { throw std::logic_error("unused"); }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        throw std::logic_error("unused");
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return {}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return {}; }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return {}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }

    Micros lastThumbAt = 0;
};

class Media : public EditorFixture {
protected:
    // Declared before repo, whose initializer reads this path.
    QTemporaryDir dir;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    // The lambda captures its own copy of the path, so it does not depend on the fixture staying
    // alive.
    std::shared_ptr<FileProjectRepository> repo = std::make_shared<FileProjectRepository>(
        FileProjectRepository::AfterLoad{}, [d = dir.path().toStdString()] { return std::filesystem::path(d); });

    void SetUp() override {
        engine->probes["mov"] = MediaInfo{.duration = fromMs(4000), .width = 640, .height = 360, .rotation = 90};
        // Width and height of 0 mean there is no picture, and that decides between audio and
        // video, not the extension: mp4 is set up this way too.
        engine->probes["m4a"] = MediaInfo{.duration = fromMs(3000), .width = 0, .height = 0};
        engine->probes["mp4"] = MediaInfo{.duration = fromMs(2000), .width = 0, .height = 0};
    }
    // One id per test, shared by the opened project and mediaDir, so both point at the same
    // folder.
    const std::string projectId = newProjectId();
    // The store wants a real project id.
    ProjectPtr withRealId(const ProjectPtr& p) const {
        // The id is replaced through JSON, and the project is then rebuilt from it.
        Json j = p->toJson();
        j["id"] = projectId;
        return Project::fromJson(j);
    }
    EditorController& openWith(ProjectSpec spec = {}) { return openProject(makeProject(std::move(spec))); }
    EditorController& openProject(const ProjectPtr& p) {
        EditorController& c = open(withRealId(p));
        c.setServices({.repository = repo, .engine = engine});
        return c;
    }
    std::string file(const std::string& name, const std::string& content = "data") {
        const std::string p = pathIn(dir, QString::fromStdString("in/" + name));
        // Inputs lie under in/, apart from the projects folder, so a copy can be told from its
        // original.
        writeBytes(p, content);
        return p;
    }
    std::string mediaDir() const { return dir.path().toStdString() + "/projects/" + projectId + "/media"; }
};

TEST_F(Media, ImportMakesSourcesInOneStep) {
    openWith();
    const auto sources = runTask(ctl->importMedia(
        {file("Holiday.mov"), file("notes"), file("old.tessaro"), file("song.m4a"), file("voice.mp4"), file("pic.png"),
         file("broken.mkv")}));
    // Seven files give four sources. The one without an extension, the project file and the one
    // whose probe throws are left out, and the rest still arrive in a single step.
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(undos(), 1u);
    EXPECT_EQ(proj()->sources().size(), 4u);

    const MediaSource& v = *sources[0];
    EXPECT_TRUE(std::regex_match(v.id, std::regex("m[0-9]+")));
    EXPECT_EQ(v.kind, "video");
    EXPECT_EQ(v.name, "Holiday.mov");
    EXPECT_EQ(v.rotation, 90);
    // The copy gets a number in front of its name, while the source keeps the plain name for
    // display.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(v.path).filename().string(), std::regex("[0-9]+_Holiday\\.mov")));
    EXPECT_EQ(MediaSourceUi::displayName(*v.copyWith({})), "Holiday.mov");
    EXPECT_EQ(sources[1]->kind, "audio");
    EXPECT_EQ(sources[2]->kind, "audio");  // a movie without a picture
    const MediaSource& still = *sources[3];
    // A picture becomes a movie made from it, so it counts as video and can sit on the main track.
    EXPECT_EQ(still.kind, "video");
    EXPECT_FALSE(still.hasAudio);
    ASSERT_TRUE(MediaSourceUi::stillImage(still));
    // ".still.mov" has 10 characters, so cutting 10 from the movie path leaves the stem it shares
    // with the image: 1_pic.png goes with 1_pic.still.mov.
    EXPECT_EQ(still.path, MediaSourceUi::stillImage(still)->substr(0, still.path.size() - 10) + ".still.mov");
    ASSERT_EQ(engine->stills.size(), 1u);
    EXPECT_EQ(engine->stills[0].second.image, MediaSourceUi::stillImage(still));
    for (std::size_t i = 1; i < sources.size(); ++i) EXPECT_NE(sources[i]->id, sources[i - 1]->id);

    // The thumbnail comes from the first main-track source, once and without a step.
    EXPECT_EQ(proj()->thumbnailPath(), v.path + ".jpg");
    EXPECT_EQ(engine->lastThumbAt, fromMs(2500));
    runTask(ctl->importMedia({file("more.mov")}));
    // The project already has a thumbnail, so the second import asks for none.
    EXPECT_EQ(engine->thumbnails, 1);
    EXPECT_EQ(undos(), 2u);

    // Takes back just the second import; the four sources of the first one stay.
    ctl->undo();
    EXPECT_EQ(proj()->sources().size(), 4u);
    ctl->undo();
    EXPECT_TRUE(proj()->sources().empty());
}

TEST_F(Media, ImportAppendsToTheSourcesCurrentAtCommit) {
    openWith({.sources = {source("s0", 1000)}});
    // Commits another source while the import is waiting on the probe. Had the import written back
    // the list it started with, "late" would be lost.
    engine->duringProbe = [this] {
        ctl->commit(proj()->copyWith({.sources = MediaSourceList{source("s0", 1000), source("late", 1000)}}));
    };
    const auto made = runTask(ctl->importMedia({file("a.mov")}));
    ASSERT_EQ(proj()->sources().size(), 3u);
    EXPECT_EQ(proj()->sources()[1]->id, "late");
    // Pointer equality: the returned source is the very object held by the project.
    EXPECT_EQ(proj()->sources()[2], made[0]);
}

TEST_F(Media, FailedStillGivesAPlainImage) {
    engine->stillFails = true;
    openWith();
    const auto made = runTask(ctl->importMedia({file("pic.jpg")}));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->kind, "image");
    // The image was never given a size by the engine, so it stays 0.
    EXPECT_EQ(made[0]->width, 0);
    // A plain image has no movie to play, so it is skipped as a clip and can only go on as a
    // layer.
    ctl->insertClips(made, 0);
    EXPECT_TRUE(proj()->timeline().segments().empty());
    ctl->addImageFromSource(*made[0], 1000);
    ASSERT_EQ(proj()->layers().size(), 1u);
    const auto* img = proj()->layers()[0]->asImage();
    EXPECT_EQ(img->path(), made[0]->path);
    EXPECT_EQ(img->end() - img->start(), 4000);
    EXPECT_DOUBLE_EQ(img->scale(), 0.45);
    EXPECT_EQ(img->anim().inId, "pop");
    EXPECT_EQ(img->anim().dur, 350);
}

TEST_F(Media, ColourClipsAreNamedBySizeAndReusedOnlyWhenWhole) {
    openProject(makeProject({})->copyWith({.settings = EditSettings().withSize(1080, 1920, 1080)}));
    MediaSourcePtr red = runTask(ctl->createColorClip(0xFFFF0000));
    ASSERT_TRUE(red);
    // The name carries the colour without its alpha and the clip size. 1080 by 1920 is scaled down
    // to 720 by 1280 in the same proportion, and another size would need another file.
    EXPECT_EQ(std::filesystem::path(red->path).filename(), "color-FF0000-720x1280.mov");
    EXPECT_EQ(red->name, "#FF0000");
    EXPECT_EQ(red->extra, (Json{{"color", "#FF0000"}}));
    MediaSourcePtr again = runTask(ctl->createColorClip(0xFFFF0000));
    // Each call gives a new source with its own id, but both point at one file, and the engine was
    // asked once.
    EXPECT_NE(again->id, red->id);
    EXPECT_EQ(again->path, red->path);
    EXPECT_EQ(again->duration, fromMs(300000));
    EXPECT_EQ(engine->stills.size(), 1u);
    // Making the source does not touch the project's history.
    EXPECT_EQ(undos(), 0u);
    // An empty file left by an interrupted write is made again.
    std::ofstream(red->path, std::ios::trunc).close();
    // The file exists but has no content, so existence alone must not count as reuse; a second
    // request is made.
    runTask(ctl->createColorClip(0xFFFF0000));
    EXPECT_EQ(engine->stills.size(), 2u);

    // The gap source: hidden black.
    auto done = ctl->ensureGapSource();
    (void)QTest::qWaitFor([&] {
        // The work also waits on the fixture's clock, so each poll has to flush its microtasks
        // besides running the Qt event loop.
        clock.flushMicrotasks();
        return done.isCompleted();
    });
    ASSERT_TRUE(done.result());
    // The project stores the id of its gap source in its extra data, which is how it is found
    // again.
    MediaSourcePtr gap = proj()->source(proj()->extra()["gapSrc"].get<std::string>());
    EXPECT_EQ(gap->extra, (Json{{"color", "#000000"}, {"hidden", true}}));
    EXPECT_TRUE(MediaSourceUi::isHidden(*gap));
    EXPECT_TRUE(MediaSourceUi::isColor(*gap) && MediaSourceUi::isStill(*gap));
}

TEST_F(Media, ClipsLayersAndRemoval) {
    auto still = std::make_shared<const MediaSource>(
        MediaSource{.id = "st", .path = "/m/p.still.mov", .duration = fromMs(300000), .extra = {{"still", "/m/p.png"}}});
    auto music = std::make_shared<const MediaSource>(MediaSource{.id = "au", .path = "/m/12_song.m4a", .kind = "audio"});
    openWith({.segments = {clip("v", 0, 1000)}, .sources = {source("v", 1000), still, music}});
    ctl->insertClips({music, still, source("v", 1000)}, fromMs(1000));
    // One clip was there and two were added; the audio source is skipped because it has no place
    // on the main track.
    ASSERT_EQ(proj()->timeline().size(), 3u);
    // The still is cut from 2000 to 7000 of its 300000 ms, a 5000 ms clip with spare material on
    // both sides.
    EXPECT_EQ(proj()->timeline()[1]->start(), fromMs(2000));
    EXPECT_EQ(proj()->timeline()[1]->end(), fromMs(7000));
    // The first inserted clip is selected, right behind the existing one.
    EXPECT_EQ(st().selectedSegment(), 1);

    ctl->addAudioFromSource(*music, 500);
    const auto* a = layer(st().selectedLayer().value())->asAudio();
    // The source states no duration, so the layer gets 10000 ms.
    EXPECT_EQ(a->end() - a->start(), 10000);
    // The source has no name either, so it is taken from the file 12_song.m4a with the number in
    // front removed.
    EXPECT_EQ(a->name(), "song.m4a");
    EXPECT_DOUBLE_EQ(a->volume(), 0.6);
    EXPECT_TRUE(a->duck());
    EXPECT_EQ(a->fadeOut(), 800);
    // The role picks the defaults: music is quieter, ducks and fades out, while an effect plays at
    // full volume with neither.
    ctl->addAudioFromSource(*music, 0, {.role = "sfx"});
    const auto* s = layer(st().selectedLayer().value())->asAudio();
    EXPECT_DOUBLE_EQ(s->volume(), 1.0);
    EXPECT_FALSE(s->duck());
    EXPECT_EQ(s->fadeOut(), 0);
    EXPECT_TRUE(std::regex_match(s->id(), std::regex("a[0-9]+")));

    const auto steps = undos();
    // Clips on the timeline still use v, so it is kept; an unknown id is refused as well, and
    // neither makes a step.
    EXPECT_FALSE(ctl->removeSource("v"));
    EXPECT_FALSE(ctl->removeSource("zz"));
    EXPECT_EQ(undos(), steps);
    // No clip uses au, and the two audio layers made from it do not prevent its removal.
    EXPECT_TRUE(ctl->removeSource("au"));
    EXPECT_EQ(undos(), steps + 1);
}

TEST_F(Media, SvgRastersAndDroppedFiles) {
    openWith();
    const std::string wide = file("Wide.SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="red"/></svg>)");
    const std::string tall = file("tall.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="900"><rect width="300" height="900" fill="blue"/></svg>)");
    const std::string bare = file("bare.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"></svg>)");
    const std::string junk = file("junk.svg", "not svg at all");
    const auto pngs = runTask(ctl->rasterizeSvgs({wide, tall, bare, junk}));
    // The unreadable file is skipped and the order of the others is kept.
    ASSERT_EQ(pngs.size(), 3u);
    // The longer side is scaled to 2048: 100 by 50 becomes 2048 by 1024, and 300 by 900 becomes
    // 2048 * 300 / 900 = 682.67, rounded to 683. A drawing without a size gives a single pixel.
    EXPECT_EQ(QImage(QString::fromStdString(pngs[0])).size(), QSize(2048, 1024));
    EXPECT_EQ(QImage(QString::fromStdString(pngs[1])).size(), QSize(683, 2048));
    EXPECT_EQ(QImage(QString::fromStdString(pngs[2])).size(), QSize(1, 1));
    EXPECT_TRUE(std::regex_match(std::filesystem::path(pngs[0]).filename().string(), std::regex("[0-9]+_Wide\\.png")));
    EXPECT_EQ(std::filesystem::path(pngs[0]).parent_path(), std::filesystem::path(mediaDir()));

    const auto dropped = runTask(ctl->importDropped({file("x.zip"), file("clip.mov"), wide}));
    EXPECT_TRUE(dropped.fonts.empty());
    // The archive is ignored. The drawing is first turned into a PNG and then imported like a
    // picture, so its still entry names that PNG.
    ASSERT_EQ(dropped.media.size(), 2u);
    EXPECT_EQ(dropped.media[1]->extra["still"].get<std::string>().find("_Wide.png") != std::string::npos, true);
}

}  // namespace
}  // namespace tessaro::test
