// The rules of the text, stickers and media panels, on a real controller
// without widgets: the layers they add, the slot, the inspector rule, the
// media bin's add rules and menu, and the busy flag around failing runs.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "app/features/editor/application/editor_fixture.h"
#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/media_bin.h"
#include "features/editor/application/stickers_panel.h"
#include "features/editor/application/text_tool_panel.h"
#include "features/engine/data/media_engine.h"
#include "features/layers/domain/text_presets.h"
#include "support/task_runner.h"
#include "app/features/editor/presentation/content_tool_panels/thumb_engine.h"

#include <QTest>

namespace tessaro::test {
namespace {

// Builds a library source whose path and size fit its kind: audio gets an .m4a path and no
// dimensions, other kinds a .mov path at 1920 by 1080. Marks such as still, color and hidden go in
// through extra, and the panel rules tell sources of the same kind apart by them.
MediaSourcePtr src(const std::string& id, const std::string& kind, std::int64_t ms, Json extra = Json::object()) {
    return std::make_shared<const MediaSource>(MediaSource{.id = id,
                                                           .path = "/tmp/" + id + (kind == "audio" ? ".m4a" : ".mov"),
                                                           .duration = fromMs(ms),
                                                           .width = kind == "audio" ? 0 : 1920,
                                                           .height = kind == "audio" ? 0 : 1080,
                                                           .kind = kind,
                                                           .extra = std::move(extra)});
}

// Start and end in milliseconds for the new layers below, which must take them over unchanged.
const std::pair<std::int64_t, std::int64_t> kSlot{1000, 4000};

// ---- text ----

TEST(TextPanelRules, NewLayerFromTemplatesAndTheFirstPreset) {
    auto plain = newTextLayer("lyr_a", "Your text", kSlot);
    EXPECT_EQ(plain->text(), "Your text");
    EXPECT_EQ(plain->start(), 1000);
    EXPECT_EQ(plain->end(), 4000);
    EXPECT_EQ(plain->base(), (LayerTransform{0.5, 0.3, 1, 0, 1}));
    EXPECT_EQ(plain->blend(), "normal");
    EXPECT_FALSE(plain->useBrand());
    EXPECT_EQ(plain->z(), 0);
    EXPECT_TRUE(plain->keyframes().empty());
    // Compared as JSON, so a difference in any field that is written out shows up.
    EXPECT_EQ(plain->style().toJson(), TextStyleSpec{}.toJson());
    EXPECT_EQ(plain->anim().inId, "fade");
    EXPECT_EQ(plain->anim().dur, 400);
    EXPECT_EQ(plain->role(), "title");

    // Capitals in the sample (or no letters at all) start the text in capitals.
    struct Case {
        std::string family, sample, text;
    };
    // Without a sample the family decides: outline starts in capitals, title does not. A sample
    // overrides that: 2024 has no letters and counts as capitals, while Mixed Case has small
    // letters and leaves the text as it was.
    for (const Case& c : std::vector<Case>{{"outline", "", "YOUR TEXT"},
                                           {"title", "", "Your text"},
                                           {"title", "2024", "YOUR TEXT"},
                                           {"title", "Mixed Case", "Your text"}}) {
        CatalogEntry e{.id = "e_" + c.family, .type = "text", .family = c.family};
        // An empty sample in the table stands for a missing parameter, not for an empty one.
        if (!c.sample.empty()) e.params = {{"sample", c.sample}};
        auto layer = textLayerFromTemplate(e, "lyr_t", "Your text", kSlot);
        EXPECT_EQ(layer->text(), c.text) << c.family << " / " << c.sample;
        EXPECT_EQ(layer->start(), 1000);
        EXPECT_EQ(layer->end(), 4000);
    }

    const CatalogEntry first = firstTextPresetEntry();
    EXPECT_EQ(first.id, kTextPresets().front().id);
    // The preset's id is used as the family as well, so the entry can go the same way as one from
    // the catalog.
    EXPECT_EQ(first.family, kTextPresets().front().id);
    EXPECT_EQ(first.type, "text");
    EXPECT_TRUE(first.category.empty());
    EXPECT_TRUE(first.params.empty());
}

TEST(TextPanelRules, ProjectTextsListOneLineWithTheirStart) {
    auto t1 = TextLayer::make({.id = "lyr_1", .start = 12345, .end = 15000}, {.text = "Two\nlines"});
    auto t2 = TextLayer::make({.id = "lyr_2", .start = 0, .end = 500}, {.text = "a\r\nb"});
    auto img = ImageLayer::make({.id = "lyr_i"}, {.path = "/tmp/x.png"});
    // The image layer between the two texts is left out, and the rows keep the order of the
    // project.
    const auto rows = projectTextRows(*makeProject({.layers = {t1, img, t2}}));
    ASSERT_EQ(rows.size(), 2u);
    // A line break becomes one space, and the pair \r\n in the second text counts as a single
    // break. 12345 ms is shown as 12.3 s, while the row keeps the exact start next to the label.
    EXPECT_EQ(rows[0], (ProjectTextRow{"lyr_1", "Two lines", "12.3 s", 12345}));
    EXPECT_EQ(rows[1], (ProjectTextRow{"lyr_2", "a b", "0.0 s", 0}));
}

TEST(TextPanelRules, SlotKeepsNewContentInsideTheTimeline) {
    struct Case {
        std::int64_t timeline, playhead, length, start, end;
    };
    // A timeline of 2000 is shorter than the 3000 asked for, so the slot covers all of it. At
    // 59000 the slot would end at 62000, so it moves back to 57000. In the last row it fits and
    // starts at the playhead.
    for (const Case& c : std::vector<Case>{{2000, 500, 3000, 0, 2000},
                                           {60000, 59000, 3000, 57000, 60000},
                                           {60000, 10000, 4000, 10000, 14000}}) {
        // One clip over the whole source gives the project exactly the timeline length of the
        // case.
        const auto p = makeProject({.segments = {clip("s", 0, c.timeline)}, .sources = {source("s", c.timeline)}});
        EXPECT_EQ(panelSlot(*p, c.playhead, c.length), std::make_pair(c.start, c.end)) << c.timeline << "/" << c.playhead;
    }
}

class PanelControllerTest : public EditorFixture {};

TEST_F(PanelControllerTest, InspectorOnlyForTheSelectedKindWithoutItsOwnColumn) {
    open({.layers = {textLayer("t1"), imageLayer("i1")}});
    ctl->selectLayer("t1");
    EXPECT_EQ(panelInspectedLayer(st(), LayerKind::text, false), "t1");
    // When the inspector has a column of its own the panel must not show it a second time, so no
    // layer is returned even though a text is selected.
    EXPECT_EQ(panelInspectedLayer(st(), LayerKind::text, true), std::nullopt);
    EXPECT_EQ(panelInspectedLayer(st(), LayerKind::image, false), std::nullopt);
    ctl->selectLayer("i1");
    EXPECT_EQ(panelInspectedLayer(st(), LayerKind::image, false), "i1");
}

TEST_F(PanelControllerTest, AddingSelectsBuzzesAndPreviews) {
    open({.segments = {clip("s", 0, 10000)}, .sources = {source("s", 10000)}});
    int buzz = 0;
    // Counts medium buzzes and nothing else. The sink refers to a local, so it is removed before
    // the test ends.
    Haptics::setSink([&](HapticKind k) { buzz += k == HapticKind::medium; });
    std::vector<std::string> calls;
    // Records the playback calls as text, which lets one comparison check both their order and
    // their argument.
    PanelPlayback pb{.seek = [&](Millis t) { calls.push_back("seek " + std::to_string(t.count())); },
                     .play = [&] { calls.push_back("play"); }};
    auto emoji = newEmojiLayer("lyr_e", stickerEmojis()[3], {2000, 5000});
    // The last argument asks for a preview: a seek to the layer's start at 2000 ms, then play. The
    // second layer is added without one and leaves no playback call.
    addPanelLayer(*ctl, emoji, pb, true);
    addPanelLayer(*ctl, newPictureLayer("lyr_p", "/tmp/p.png", 1.0, {0, 4000}), pb, false);
    Haptics::setSink(nullptr);
    EXPECT_EQ(buzz, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"seek 2000", "play"}));
    // Each added layer takes over the selection, so the later one is selected at the end.
    EXPECT_EQ(st().selectedLayer(), "lyr_p");
    const ImageLayer* e = layer("lyr_e")->asImage();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e->emoji(), "❤\uFE0F");
    EXPECT_DOUBLE_EQ(e->x(), 0.72);
    EXPECT_DOUBLE_EQ(e->y(), 0.3);
    EXPECT_DOUBLE_EQ(e->scale(), 0.22);
    EXPECT_EQ(e->anim().inId, "pop");
    EXPECT_EQ(e->anim().dur, 350);
}

// ---- stickers ----

TEST(StickersRules, EmojiSetPictureScaleAndBrushWidth) {
    const auto& emoji = stickerEmojis();
    ASSERT_EQ(emoji.size(), 36u);
    EXPECT_EQ(emoji.front(), QString::fromUtf8("🔥"));
    EXPECT_EQ(emoji.back(), QString::fromUtf8("🌈"));
    // These emoji need the variation selector U+FE0F at the end; without it the character may be
    // drawn as a plain text symbol.
    for (int i : {3, 12, 13, 21}) EXPECT_TRUE(emoji[std::size_t(i)].endsWith(QChar(0xFE0F))) << i;

    // A 16:9 picture gets the larger scale; a square one and an upright one share the smaller.
    for (auto [ratio, scale] : std::vector<std::pair<double, double>>{{16.0 / 9, 0.6}, {1.0, 0.4}, {0.5, 0.4}})
        EXPECT_DOUBLE_EQ(stickerPictureScale(ratio), scale) << ratio;

    // Brush widths are stored as a fraction of 1080 points: 0.02 is 21.6, which the label rounds
    // to 22. The way back divides by the same 1080.
    EXPECT_NEAR(brushWidthPoints(0.02), 21.6, 1e-9);
    EXPECT_EQ(brushWidthLabel(0.02), "22 px");
    EXPECT_NEAR(brushWidthFromPoints(400), 400.0 / 1080, 1e-12);
    // 45.6 percent is rounded to the nearest whole number.
    EXPECT_EQ(brushSmoothLabel(0.456), "46 %");
}

// On the real clock: the image cache decodes on a worker.
class StickerImportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Shared with the controller, which reads its project from here.
    std::shared_ptr<MemoryEditorStore> store = std::make_shared<MemoryEditorStore>();
    std::unique_ptr<EditorController> ctl;
    void open(ProjectSpec what) {
        auto p = makeProject(std::move(what));
        // The store must hold the project before the controller is made, because the controller is
        // given just the id.
        store->list = std::vector<ProjectPtr>{p};
        ctl = std::make_unique<EditorController>(p->id(), store);
    }
    ProjectPtr proj() const { return ctl->project(); }
    LayerPtr layer(const std::string& id) const { return proj()->layer(id); }
    // Writes a real image file, since the import reads the size of the picture from disk, and
    // returns its path.
    std::string png(const char* name, int w, int h) {
        const std::string p = dir.filePath(name).toStdString();
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.save(QString::fromStdString(p));
        return p;
    }
    // Runs one import to its end. An empty picked stands for a cancelled picker, and failCopy
    // makes the copy into the project throw.
    std::optional<std::string> run(std::optional<std::string> picked, bool failCopy = false) {
        PictureImport in;
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so the closures have to stay alive until the import is done.
        in.pick = [picked]() -> QCoro::Task<std::optional<std::string>> { co_return picked; };
        in.importFile = [failCopy](std::string p) -> QCoro::Task<std::string> {
            if (failCopy) throw std::runtime_error("disk full");
            // Returns the path unchanged, so the layer's path can be compared with the file that
            // was picked.
            co_return p;
        };
        in.playheadMs = [] { return std::int64_t(1000); };
        return runTask(importStickerPicture(ctl.get(), std::move(in)));
    }
};

TEST_F(StickerImportTest, PictureScaleFollowsTheStoredImage) {
    open({.segments = {clip("s", 0, 10000)}, .sources = {source("s", 10000)}});
    struct Case {
        std::string path;
        double scale;
    };
    // 160 by 90 is 16:9 and gets 0.6. The broken file is never written, so its size cannot be
    // read; the import still succeeds and falls back to 0.4.
    for (const Case& c : std::vector<Case>{{png("wide.png", 160, 90), 0.6},
                                           {png("square.png", 50, 50), 0.4},
                                           {dir.filePath("broken.png").toStdString(), 0.4}}) {
        const auto id = run(c.path);
        ASSERT_TRUE(id) << c.path;
        const ImageLayer* l = layer(*id)->asImage();
        EXPECT_DOUBLE_EQ(l->scale(), c.scale) << c.path;
        EXPECT_EQ(l->path(), c.path);
        EXPECT_EQ(l->start(), 1000);
        // The playhead is at 1000 ms and a picture lasts 4000 ms.
        EXPECT_EQ(l->end(), 5000);
        EXPECT_DOUBLE_EQ(l->y(), 0.4);
        EXPECT_EQ(ctl->state()->selectedLayer(), *id);
    }
    const auto before = proj()->layers().size();
    // Cancelling and a failed copy both return no id and leave the layers as they were; the
    // exception does not reach the caller.
    EXPECT_FALSE(run(std::nullopt));
    EXPECT_FALSE(run(png("x.png", 10, 10), true));
    EXPECT_EQ(proj()->layers().size(), before);
}

// ---- media bin ----

TEST(MediaBinRules, PickerKeepsLocalFilesOnly) {
    // Two local files and two remote addresses. The space in the second file name must come back
    // as a space, not percent-encoded.
    const QList<QUrl> picked{QUrl::fromLocalFile("/tmp/a.mov"), QUrl("https://example.com/b.mp4"),
                             QUrl("smb://host/c.png"), QUrl::fromLocalFile("/tmp/d e.m4a")};
    EXPECT_EQ(localMediaPaths(picked), (std::vector<std::string>{"/tmp/a.mov", "/tmp/d e.m4a"}));
    // The picker is a replaceable global, so the original is saved here and put back at the end
    // for other tests.
    auto saved = mediaUrlPicker();
    mediaUrlPicker() = [picked](QWidget*) -> QCoro::Task<QList<QUrl>> { co_return picked; };
    EXPECT_EQ(runTask(pickMediaFiles()).size(), 2u);
    mediaUrlPicker() = [](QWidget*) -> QCoro::Task<QList<QUrl>> { co_return QList<QUrl>{}; };
    EXPECT_TRUE(runTask(pickMediaFiles()).empty());
    mediaUrlPicker() = saved;
    EXPECT_EQ(mediaPickExtensions().size(), 19u);
}

TEST(MediaBinRules, ListedSourcesMenuAndThumbnailSource) {
    const auto video = src("v", "video", 5000);
    const auto still = src("s", "video", 300000, {{"still", "/tmp/s.png"}});
    const auto color = src("c", "video", 300000, {{"color", "#FF6B1A"}});
    // Built by hand, because src() would give it a .mov path and a duration.
    const auto image = std::make_shared<const MediaSource>(MediaSource{.id = "i", .path = "/tmp/i.png", .kind = "image"});
    const auto audio = src("a", "audio", 4000);
    const auto logo = src("l", "logo", 0);
    const auto hidden = src("h", "video", 1000, {{"hidden", true}, {"color", "#000000"}});
    const auto p = makeProject({.sources = {video, logo, still, color, hidden, image, audio}});
    std::vector<std::string> ids;
    for (const auto& s : listedMediaSources(*p)) ids.push_back(s->id);
    // The logo and the hidden source are dropped, and the rest keep the order of the project. The
    // hidden one also has a colour, which does not bring it back.
    EXPECT_EQ(ids, (std::vector<std::string>{"v", "s", "c", "i", "a"}));

    using A = MediaMenuAction;
    using E = MediaMenuEntry;
    EXPECT_EQ(mediaMenuEntries(*video), (std::vector<E>{{A::addToTrack}, {A::remove}}));
    EXPECT_EQ(mediaMenuEntries(*still), (std::vector<E>{{A::addToTrack}, {A::addAsOverlay}, {A::remove}}));
    // The false marks an entry that is shown but disabled: a colour clip has no picture file to
    // lay over the video.
    EXPECT_EQ(mediaMenuEntries(*color), (std::vector<E>{{A::addToTrack}, {A::addAsOverlay, false}, {A::remove}}));
    // A picture without a duration offers no place on the main track, unlike the still, which is a
    // video source.
    EXPECT_EQ(mediaMenuEntries(*image), (std::vector<E>{{A::addAsOverlay}, {A::remove}}));
    EXPECT_EQ(mediaMenuEntries(*audio),
              (std::vector<E>{{A::addAsMusic}, {A::addAsVoice}, {A::addAsSfx}, {A::remove}}));

    using K = MediaThumbPlan::Kind;
    // Footage needs the engine to make a frame. A still and a picture already have an image file,
    // and the still uses that file, not its own path. Colour and audio give the default plan with
    // no file to load.
    EXPECT_EQ(mediaThumbPlan(*video), (MediaThumbPlan{K::engine, "/tmp/v.mov"}));
    EXPECT_EQ(mediaThumbPlan(*still), (MediaThumbPlan{K::file, "/tmp/s.png"}));
    EXPECT_EQ(mediaThumbPlan(*image), (MediaThumbPlan{K::file, "/tmp/i.png"}));
    EXPECT_EQ(mediaThumbPlan(*color), MediaThumbPlan{});
    EXPECT_EQ(mediaThumbPlan(*audio), MediaThumbPlan{});
}

TEST_F(PanelControllerTest, AddSourceAtFollowsKindAndRole) {
    const auto video = src("v", "video", 5000);
    const auto still = src("s", "video", 300000, {{"still", "/tmp/s.png"}});
    const auto color = src("c", "video", 300000, {{"color", "#FF6B1A"}});
    const auto audio = src("a", "audio", 4000);
    open({.segments = {clip("v", 0, 5000)}, .sources = {video, still, color, audio}});
    int buzz = 0;
    Haptics::setSink([&](HapticKind k) { buzz += k == HapticKind::medium; });

    // A tap on a still clip puts it on the main track.
    addSourceAt(*ctl, *still, fromMs(2000));
    ASSERT_EQ(proj()->timeline().size(), 2u);
    // Either position is accepted, since this checks that the still reached the main track and did
    // not become a layer, not on which side of the clip it went.
    EXPECT_TRUE(proj()->timeline()[0]->src() == "s" || proj()->timeline()[1]->src() == "s");
    EXPECT_EQ(proj()->layers().size(), 0u);

    // Its overlay item makes a 4000 ms picture layer at the playhead.
    runMediaMenuAction(*ctl, *still, MediaMenuAction::addAsOverlay, fromMs(1500));
    ASSERT_EQ(proj()->layers().size(), 1u);
    const ImageLayer* img = proj()->layers()[0]->asImage();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->path(), "/tmp/s.png");
    EXPECT_EQ(img->start(), 1500);
    // 1500 + 4000: the overlay has its own length and ignores the 300000 ms of the source.
    EXPECT_EQ(img->end(), 5500);

    // A colour clip has no picture: its overlay adds nothing.
    runMediaMenuAction(*ctl, *color, MediaMenuAction::addAsOverlay, fromMs(0));
    EXPECT_EQ(proj()->layers().size(), 1u);

    struct Role {
        MediaMenuAction action;
        std::string role;
        double volume;
        bool duck;
        std::int64_t fadeOut;
    };
    // Music starts quieter, ducks and fades out over 800 ms; voice and effects play at full volume
    // with neither. The same source is used for all three, so the menu action alone makes the
    // difference.
    for (const Role& r : std::vector<Role>{{MediaMenuAction::addAsMusic, "music", 0.6, true, 800},
                                           {MediaMenuAction::addAsVoice, "voice", 1.0, false, 0},
                                           {MediaMenuAction::addAsSfx, "sfx", 1.0, false, 0}}) {
        runMediaMenuAction(*ctl, *audio, r.action, fromMs(1000));
        // A new layer goes to the end of the list, so back() is the one just added.
        const AudioLayer* a = proj()->layers().back()->asAudio();
        ASSERT_TRUE(a) << r.role;
        EXPECT_EQ(a->fields().role, r.role);
        EXPECT_DOUBLE_EQ(a->fields().volume, r.volume) << r.role;
        EXPECT_EQ(a->fields().duck, r.duck) << r.role;
        EXPECT_EQ(a->fields().fadeOut, r.fadeOut) << r.role;
        EXPECT_EQ(a->start(), 1000);
        // The audio source lasts 4000 ms and starts at the playhead, 1000 ms.
        EXPECT_EQ(a->end(), 5000);
    }
    // A plain tap on audio is music.
    addSourceAt(*ctl, *audio, fromMs(0));
    EXPECT_EQ(proj()->layers().back()->asAudio()->fields().role, "music");
    Haptics::setSink(nullptr);
    // Seven add actions ran above, including the colour overlay that added nothing, and seven
    // medium buzzes were counted.
    EXPECT_EQ(buzz, 7);

    // The library refuses to drop a source the main track uses.
    runMediaMenuAction(*ctl, *video, MediaMenuAction::remove, 0);
    EXPECT_TRUE(proj()->source("v"));
    // No clip uses the colour source, so it can be removed, unlike the video.
    runMediaMenuAction(*ctl, *color, MediaMenuAction::remove, 0);
    EXPECT_FALSE(proj()->source("c"));
}

// The bin's runs with their results held back, so the busy state can be seen.
struct HeldRuns {
    // Each completer holds one step of a run open until the test completes it. A coroutine waiting
    // on it stays suspended, which is when the busy flag can be checked.
    tk::Completer<std::vector<std::string>> pick;
    tk::Completer<MediaSourceList> imported;
    tk::Completer<MediaSourcePtr> clip;
    std::vector<std::vector<std::string>> imports;
    std::vector<Argb> clips;
    std::vector<std::string> inserted;
    std::vector<QString> toasts;

    // The operations capture this, so the HeldRuns object must outlive any run that may still call
    // them.
    MediaBinModel::Ops ops() {
        MediaBinModel::Ops o;
        o.pick = [this]() -> QCoro::Task<std::vector<std::string>> { co_return co_await pick.future(); };
        o.import = [this](std::vector<std::string> p) -> QCoro::Task<MediaSourceList> {
            // Noted before waiting, so a run that has started can be seen while its result is
            // still held back.
            imports.push_back(p);
            co_return co_await imported.future();
        };
        o.colorClip = [this](Argb c) -> QCoro::Task<MediaSourcePtr> {
            clips.push_back(c);
            co_return co_await clip.future();
        };
        o.insert = [this](const MediaSourcePtr& s) { inserted.push_back(s->id); };
        o.toast = [this](const QString& t) { toasts.push_back(t); };
        return o;
    }
};

class MediaBinBusyTest : public ::testing::Test {
protected:
    // Replaces the real scheduler: continuations run when a test flushes them, so the order of
    // events does not depend on timing.
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    // Declared before the model, so it is destroyed after it; the model's operations point back
    // into it.
    HeldRuns runs;
    std::shared_ptr<MediaBinModel> bin = std::make_shared<MediaBinModel>(runs.ops());
};

TEST_F(MediaBinBusyTest, ImportIsBusyUntilItEndsEvenWhenItThrows) {
    unawaited(MediaBinModel::importMedia(bin));
    EXPECT_FALSE(bin->busy()) << "not busy while the picker is open";
    // Completing the picker is not enough by itself: the flush lets the waiting run go on to the
    // import, and that is where it turns busy.
    runs.pick.complete({"/tmp/a.mov"});
    clock.flushMicrotasks();
    EXPECT_TRUE(bin->busy());
    EXPECT_EQ(runs.imports.size(), 1u);
    // Neither a second import nor a colour clip starts meanwhile.
    unawaited(MediaBinModel::importMedia(bin));
    unawaited(MediaBinModel::makeColorClip(bin, 0xFF000000));
    clock.flushMicrotasks();
    EXPECT_TRUE(runs.clips.empty());
    // The error travels through the waiting import, which must clear the busy flag on this path
    // too, or the bin would stay blocked.
    runs.imported.completeError(std::make_exception_ptr(std::runtime_error("engine gone")));
    clock.flushMicrotasks();
    EXPECT_FALSE(bin->busy());
    // A single message: the attempts refused while busy said nothing.
    EXPECT_EQ(runs.toasts, (std::vector<QString>{"Import failed: engine gone"}));
}

TEST_F(MediaBinBusyTest, ColourClipInsertsWhatCameBackAndClearsBusyOnFailure) {
    unawaited(MediaBinModel::makeColorClip(bin, 0xFFFF6B1A));
    // There is no picker to wait for here, so the run is busy at once, before any flush.
    EXPECT_TRUE(bin->busy());
    runs.clip.complete(src("c", "video", 300000, {{"color", "#FF6B1A"}}));
    clock.flushMicrotasks();
    EXPECT_FALSE(bin->busy());
    EXPECT_EQ(runs.inserted, (std::vector<std::string>{"c"}));

    // A completer can be completed once, so each further run needs a new one, put in place before
    // the run starts.
    runs.clip = {};
    unawaited(MediaBinModel::makeColorClip(bin, 0xFF000000));
    runs.clip.completeError(std::make_exception_ptr(std::runtime_error("no space")));
    clock.flushMicrotasks();
    EXPECT_FALSE(bin->busy());
    // Still the one source from the first run; the failure inserted nothing.
    EXPECT_EQ(runs.inserted.size(), 1u);
    EXPECT_EQ(runs.toasts, (std::vector<QString>{"Could not make the colour clip: no space"}));

    // Nothing made (and no error): nothing inserted, nothing said.
    runs.clip = {};
    unawaited(MediaBinModel::makeColorClip(bin, 0xFF000000));
    runs.clip.complete(nullptr);
    clock.flushMicrotasks();
    EXPECT_FALSE(bin->busy());
    EXPECT_EQ(runs.inserted.size(), 1u);
    EXPECT_EQ(runs.toasts.size(), 1u);
}

TEST_F(MediaBinBusyTest, ARunOutlivingThePanelTouchesNothing) {
    unawaited(MediaBinModel::makeColorClip(bin, 0xFFFF6B1A));
    // Watches the model without keeping it alive, to prove that the pending run does not own it
    // either.
    std::weak_ptr<MediaBinModel> weak = bin;
    bin.reset();
    EXPECT_TRUE(weak.expired());
    // The result arrives after the model is gone. The run has to notice this and end without a
    // toast or an insert; runs itself still exists, so a stray call would be recorded.
    runs.clip.completeError(std::make_exception_ptr(std::runtime_error("late")));
    clock.flushMicrotasks();
    EXPECT_TRUE(runs.toasts.empty());
}

TEST(MediaThumbCacheTest, AFailureIsKeptForTheRun) {
    // The cache is shared by the whole process, so it is cleared before and after to keep other
    // tests' entries out of the counts.
    MediaThumbCache::instance().clearForTests();
    auto engine = std::make_shared<ThumbEngine>();
    const MediaThumbPlan plan{MediaThumbPlan::Kind::engine, "/tmp/none.mov"};
    int told = 0;
    // Keeps the listener registered; told must count one notice for the finished request.
    auto sub = MediaThumbCache::instance().addListener([&] { ++told; });
    // Nothing is known yet: the empty result means the picture is still being fetched, and this
    // call starts the request.
    EXPECT_FALSE(MediaThumbCache::instance().get(plan, engine));
    // Runs the event loop until the request is finished, for at most 30 seconds, since the work
    // does not complete inside get().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MediaThumbCache::instance().pending(plan.path); }, 30000));
    EXPECT_EQ(told, 1);
    const auto again = MediaThumbCache::instance().get(plan, engine);
    // A present but null image means the fetch was tried and failed, as opposed to an empty
    // optional, which means no answer yet.
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isNull());
    // The second get() was answered from the cache. Without the kept failure, each repaint would
    // ask the engine again for a file it cannot read.
    EXPECT_EQ(engine->paths.size(), 1u);
    EXPECT_EQ(engine->lastAt, fromMs(600));
    EXPECT_EQ(engine->lastSide, 240);
    MediaThumbCache::instance().clearForTests();
}

}  // namespace
}  // namespace tessaro::test
