// The grade panel inside its hosts over a real editor controller and project store: every
// action is one undo step, and what the clip, lane or main track stores is what was chosen.
#include "core/theme/kv_scale.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_tile.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/effects/application/filter_thumbs.h"
#include "features/editor/application/grade_targets_model.h"
#include "model/grade_resolver.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "features/effects/presentation/filter_library.h"
#include "features/effects/presentation/grade_slider_row.h"
#include "features/editor/presentation/grade_targets.h"
#include "features/engine/data/media_engine.h"
#include "model/lanes.h"
#include "model/layer.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "app/app_providers.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/canvas/color_ops.h"

#include "support/task_runner.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>

namespace tessaro::test {
namespace grade_screens {
namespace {

namespace fs = std::filesystem;

// Replaces the media engine so that no real media is needed. Only thumbnail is controllable,
// through answer, and logs its calls; the other methods return empty results at once.
class ThumbEngine final : public MediaEngine {
public:
    struct Call {
        std::string path;
        Micros at;
        std::int64_t maxSide;
    };
    std::vector<Call> calls;
    std::string answer;  // empty: the thumbnail fails

    // A QCoro task starts running when called, so the call is logged before the caller gets the
    // task back. The throw happens inside the coroutine and surfaces only where the task is
    // awaited.
    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide) override {
        calls.push_back({path, at, maxSide});
        if (answer.empty()) throw std::runtime_error("no thumbnail");
        co_return answer;
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        tk::StreamController<double> c;
        return c.stream();
    }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
    QCoro::Task<MediaInfo> probe(std::string) override { co_return MediaInfo{}; }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string, std::int64_t w) override {
        co_return LoudnessEnvelope{id, w, {}};
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return std::vector<double>{}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return std::string(); }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return std::vector<Micros>{}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
};

// Ten seconds of source is longer than either clip uses. The paths need not exist, since the fake
// engine never opens them.
MediaSourcePtr gradeSource(const std::string& id, const std::string& path) {
    return MediaSource::fromJson({{"id", id}, {"path", path}, {"durationMs", 10000}, {"w", 64}, {"h", 36}});
}

// Clip "a" (1–5 s of its source) without a grade, a gap, clip "b" with contrast 30; a lane "v1"
// with one image layer.
class GradeScreens : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder outlives the container and the repository
    // that works in it.
    QTemporaryDir tmp;
    // Shared with the container, so a test can set the answer and read the calls while the tabs
    // use the same object.
    std::shared_ptr<ThumbEngine> engine = std::make_shared<ThumbEngine>();
    std::unique_ptr<tk::ProviderContainer> c;
    // Borrowed from the container and valid only as long as it lives.
    EditorController* ed = nullptr;
    std::string id;

    void SetUp() override {
        qputenv("TESSARO_HOME", tmp.path().toUtf8());
        CopiedGrade::clear();
        const fs::path root = tmp.path().toStdString();
        auto repo =
            std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
        id = newProjectId();
        // The tests address these segments by index: 0 is clip "a", 1 is the gap and 2 is clip
        // "b". The gap counts, so the second clip is 2, not 1.
        const Timeline track({Segment::make({.src = "a", .start = fromMs(1000), .end = fromMs(5000)}),
                              Segment::gap(fromMs(1000)),
                              Segment::make({.src = "b",
                                             .start = 0,
                                             .end = fromMs(4000),
                                             .extra = {{"grade", ColorGrade{}.withAdjust("contrast", 30).toJson()}}})});
        // The project is on disk before the container exists, because the editor gets it through
        // the repository.
        runTask(repo->save(Project::make({.id = id,
                                          .name = "Grades",
                                          .sources = {gradeSource("a", "/nowhere/a.mp4"), gradeSource("b", "/nowhere/b.mp4")},
                                          .timeline = track})));
        // Only the edges are replaced: a repository in the temporary folder, a sync that does
        // nothing and the fake engine. The editor controller itself is the real one.
        c = std::make_unique<tk::ProviderContainer>(
            std::vector<tk::ProviderOverride>{projectRepositoryProvider.overrideWithValue(repo),
                                      projectSyncProvider.overrideWithValue([](const ProjectPtr&) {}),
                                      mediaEngineProvider.overrideWithValue(std::shared_ptr<MediaEngine>(engine))});
        // The project list is loaded before the editor is asked for, so that the editor finds its
        // project.
        runTask(c->notifier(projectsProvider).build());
        ed = &c->notifier(editorProvider(id));
        // A fatal failure in SetUp makes gtest skip the test body, which would otherwise use an
        // editor without a project.
        ASSERT_TRUE(ed->project());
    }
    // The copied grade and the environment variable belong to the process, not the fixture, and
    // would leak into the next test.
    void TearDown() override {
        CopiedGrade::clear();
        qunsetenv("TESSARO_HOME");
    }

    // Length of the editor's undo list. Tests compare it before and after an action, and an undo
    // shortens it again.
    std::size_t steps() const { return ed->state()->undo().size(); }
    ColorGrade clip(int i) const { return clipGradeOf(*ed->project()->timeline().segments()[std::size_t(i)]); }
    // Looks for the stored key itself, which tells a clip without a grade from one that stores a
    // neutral grade; clip() alone would not show the difference.
    bool clipHasGrade(int i) const { return ed->project()->timeline().segments()[std::size_t(i)]->extra().contains("grade"); }

    // Gives null when no such button exists, which the track sheet test uses to check that one is
    // absent.
    static KvPressable* action(QWidget* w, const char* name) {
        return w->findChild<KvPressable*>(QString::fromLatin1(name));
    }
    static void tap(QWidget* w) {
        // Leaves only this helper when the widget is missing; the calling test goes on with its
        // failure recorded.
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Ctrl+A selects the old value so that the new text replaces it, and Return commits the entry.
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(GradeScreens, NeutralClipOffersNothingToResetOrCopyUntilAnotherPanelCopies) {
    QWidget host;
    // Two tabs over the same editor, one for the ungraded clip and one for the clip with contrast
    // 30; the host widget owns both.
    auto* a = makeClipColorTab(*c, id, 0, &host);
    auto* b = makeClipColorTab(*c, id, 2, &host);
    host.resize(360, 900);
    host.show();
    EXPECT_FALSE(action(a, "grade-reset")->isActive());
    EXPECT_FALSE(action(a, "grade-copy")->isActive());
    EXPECT_FALSE(action(a, "grade-paste")->isActive());
    for (const QString& label : a->panel()->tabLabels()) EXPECT_FALSE(label.endsWith(QStringLiteral(" \u00B7")));
    // Index 1 is the adjust tab, marked because of the contrast; a trailing dot is the sign of a
    // changed tab.
    EXPECT_TRUE(b->panel()->tabLabels()[1].endsWith(QStringLiteral(" \u00B7")));

    const auto before = steps();
    tap(action(b, "grade-copy"));
    EXPECT_EQ(steps(), before);  // copying records nothing
    // The first tab was built before the copy, so its paste button has to react to a copy made in
    // another panel.
    ASSERT_TRUE(action(a, "grade-paste")->isActive());
    tap(action(a, "grade-paste"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(clip(0)["contrast"], 30);
    ed->undo();
    // Undo removes the grade key again instead of leaving a neutral grade behind.
    EXPECT_FALSE(clipHasGrade(0));
}

TEST_F(GradeScreens, EachButtonIsOneStepThatOneUndoTakesBack) {
    ColorGrade::Patch patch;
    patch.curves = GradeCurves{}.withChannel("g", GradeCurve{}.adding({0.5, 0.7})->first);
    patch.wheels = GradeWheels{}.withWheel("gain", WheelValue{0.5, 0, 0.1});
    const ColorGrade graded = ColorGrade{}.withAdjust("exposure", 12).copyWith(patch);
    // Stored before any step is counted, so this change does not enter the comparisons below.
    ed->setClipGrade(0, graded, true);
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    host.resize(360, 1100);
    host.show();
    ColorGradePanel* panel = tab->panel();

    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    // The cases share one tab and one clip. Each is undone before the next, so all of them start
    // from the same grade, and the done checks also make sure that a partial reset leaves the
    // other parts alone.
    const std::vector<Case> cases = {
        {"reset curve",
         [&] {
             panel->setTab(GradeTab::curves);
             panel->setCurvesChannel("g");
             tap(panel->findChild<QWidget*>("grade-reset-curve"));
         },
         [&] { return clip(0).curves().isDefault() && clip(0)["exposure"] == 12; }},
        {"reset wheels",
         [&] {
             panel->setTab(GradeTab::wheels);
             tap(panel->findChild<QWidget*>("grade-reset-wheels"));
         },
         [&] { return clip(0).wheels().isNeutral() && !clip(0).curves().isDefault(); }},
        {"reset", [&] { tap(action(tab, "grade-reset")); }, [&] { return !clipHasGrade(0); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto before = steps();
        k.act();
        EXPECT_EQ(steps(), before + 1);
        EXPECT_TRUE(k.done());
        ed->undo();
        EXPECT_EQ(clip(0), graded);
        // The count must return to its old value, so one undo is enough to take back one button.
        EXPECT_EQ(steps(), before);
    }
    // Nothing to reset: the text buttons are gone.
    ed->setClipGrade(0, ColorGrade{}, true);
    // The curves tab has to be the open one, or the button would be hidden for the wrong reason.
    panel->setTab(GradeTab::curves);
    // The button stays in the widget tree and is only hidden, so findChild still finds it.
    EXPECT_FALSE(panel->findChild<QWidget*>("grade-reset-curve")->isVisibleTo(panel));
}

TEST_F(GradeScreens, TypedAdjustValuesAndDoubleClicksAtZero) {
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    host.resize(360, 1400);
    host.show();
    // Keyboard focus only reaches a field in the active window.
    QApplication::setActiveWindow(&host);
    tab->panel()->setTab(GradeTab::adjust);
    auto* row = tab->panel()->findChild<GradeSliderRow*>("grade-contrast");
    ASSERT_TRUE(row);
    const auto before = steps();
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(steps(), before);  // at zero a double-click opens no step

    // A typed 1 is stored as it is, without the snap to zero that dragging has.
    typeInto(row->field(), "1");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(clip(0)["contrast"], 1);
    EXPECT_TRUE(tab->panel()->tabLabels()[1].endsWith(QStringLiteral(" \u00B7")));
    typeInto(row->field(), "250");
    EXPECT_EQ(clip(0)["contrast"], 100);
    // Going back to 1 rather than 0 shows that the two typed values are separate steps.
    ed->undo();
    EXPECT_EQ(clip(0)["contrast"], 1);
}

TEST_F(GradeScreens, LevelsAndCurvesKeepTheirOwnChannelAndLevelFieldsClamp) {
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    host.resize(360, 1000);
    host.show();
    QApplication::setActiveWindow(&host);
    ColorGradePanel* panel = tab->panel();
    panel->setTab(GradeTab::levels);
    panel->setLevelsChannel("r");
    ASSERT_TRUE(panel->findChild<QWidget*>("levels-r"));
    // 300 is limited to 255, the default, so this entry alone cannot show that the field stores
    // anything; the 200 that follows does.
    typeInto(panel->findChild<QWidget*>("levels-field-out-white"), "300");
    EXPECT_EQ(clip(0).levels()["r"].outWhite, 255);  // the field clamps; 255 is the default
    typeInto(panel->findChild<QWidget*>("levels-field-out-white"), "200");
    EXPECT_EQ(clip(0).levels()["r"].outWhite, 200);
    // Index 1 is the "r" channel and index 0 is "rgb": a change in one leaves the other unmarked.
    EXPECT_TRUE(panel->channelLabels()[1].endsWith(QStringLiteral(" \u00B7")));
    EXPECT_FALSE(panel->channelLabels()[0].endsWith(QStringLiteral(" \u00B7")));
    panel->setTab(GradeTab::curves);
    // Picking "r" in levels must not move the curves tab, which still shows "rgb", and coming back
    // finds "r" selected in levels.
    EXPECT_EQ(panel->curvesChannel(), "rgb");
    EXPECT_TRUE(panel->findChild<QWidget*>("curves-rgb"));
    panel->setTab(GradeTab::levels);
    EXPECT_EQ(panel->levelsChannel(), "r");
}

TEST_F(GradeScreens, FilterTilesPickClearAndKeepTheAmount) {
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    // Without margins the grid gets the full host width, which the layout numbers below depend on.
    col->setContentsMargins(0, 0, 0, 0);
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    col->addWidget(tab);
    // 300 logical units at the interface scale.
    host.resize(KvScale::ipx(300), 1000);
    host.show();
    QApplication::setActiveWindow(&host);
    QCoreApplication::processEvents();
    auto* lib = tab->panel()->findChild<FilterLibrary*>();
    ASSERT_TRUE(lib);
    FilterTileGrid* grid = lib->grid();
    ASSERT_EQ(grid->width(), KvScale::ipx(300));
    const FilterGridLayout g = grid->layoutNow();
    // Three tiles of 94.67 take 284 of the 300 units and leave 16 for spacing. The preview height
    // is 0.72 of the tile width: 94.67 x 0.72 is 68.16.
    EXPECT_EQ(g.columns, 3);
    EXPECT_NEAR(g.tileWidth, 94.67, 0.5);
    EXPECT_NEAR(KvTilePainter::previewHeight(g.tileWidth), 68.16, 0.4);
    // The grid is one widget for all its tiles, so the click goes to a tile's rectangle inside it.
    // The rectangles are fetched anew for each tap, because the layout can change when the
    // intensity row appears or goes.
    auto tapTile = [&](const char* filterId) {
        const QRect r = grid->keyedRects().at(QStringLiteral("filter-") + filterId);
        QTest::mouseClick(grid, Qt::LeftButton, {}, r.center());
    };
    EXPECT_TRUE(lib->findChild<QWidget*>("filter-hint")->isVisibleTo(lib));

    const auto before = steps();
    tapTile("vivid");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(clip(0).filter(), std::optional<std::string>("vivid"));
    // With no earlier amount to keep, a newly picked filter starts at full strength.
    EXPECT_EQ(clip(0).filterAmount(), 1);
    EXPECT_TRUE(lib->intensityShown());

    // The field takes percent while the grade stores a fraction: 40 becomes 0.4.
    typeInto(lib->findChild<QWidget*>("filter-intensity-field"), "40");
    EXPECT_EQ(steps(), before + 2);
    EXPECT_NEAR(clip(0).filterAmount(), 0.4, 1e-9);
    // Changing the preset replaces only the id; the amount of 0.4 carries over.
    tapTile("crisp");
    EXPECT_EQ(clip(0).filter(), std::optional<std::string>("crisp"));
    EXPECT_NEAR(clip(0).filterAmount(), 0.4, 1e-9);
    tapTile("crisp");  // the selected one clears
    // Four steps so far: picking vivid, typing 40, picking crisp and clearing it.
    EXPECT_EQ(steps(), before + 4);
    EXPECT_FALSE(clipHasGrade(0));
    EXPECT_FALSE(lib->intensityShown());
    ed->undo();
    EXPECT_EQ(clip(0).filter(), std::optional<std::string>("crisp"));

    // The remove button is one more step.
    tap(lib->findChild<QWidget*>("filter-remove"));
    EXPECT_FALSE(clipHasGrade(0));

    // An intensity of 0 is no filter: the row goes, the hint and the unmarked tab come back.
    tapTile("vivid");
    ASSERT_TRUE(lib->intensityShown());
    typeInto(lib->findChild<QWidget*>("filter-intensity-field"), "0");
    // Lets pending events run before the row and the hint are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(lib->intensityShown());
    EXPECT_TRUE(lib->findChild<QWidget*>("filter-hint")->isVisibleTo(lib));
    EXPECT_FALSE(tab->panel()->tabLabels()[0].endsWith(QStringLiteral(" \u00B7")));
    EXPECT_FALSE(clip(0).hasFilter());
}

TEST_F(GradeScreens, TheShownFamilyFollowsTheSelectedPresetAndUnknownIdsSelectNothing) {
    const GradeFilter cinema = GradeFilters::of(FilterFamily::cinema).front();
    ed->setClipGrade(0, ColorGrade{}.withFilter(cinema.id, 0.5), true);
    // Parsed from JSON because the id belongs to no preset. Such a grade must load without error,
    // yet count as no selection.
    ed->setClipGrade(2, ColorGrade::fromJson({{"f", "no_such_look"}}).value(), true);
    QWidget host;
    auto* a = makeClipColorTab(*c, id, 0, &host);
    auto* b = makeClipColorTab(*c, id, 2, &host);
    auto* libA = a->panel()->findChild<FilterLibrary*>();
    auto* libB = b->panel()->findChild<FilterLibrary*>();
    EXPECT_EQ(libA->family(), FilterFamily::cinema);
    EXPECT_TRUE(a->panel()->tabLabels()[0].endsWith(QStringLiteral(" \u00B7")));
    // With no known preset to follow, the library opens on the natural family.
    EXPECT_EQ(libB->family(), FilterFamily::natural);
    EXPECT_FALSE(libB->intensityShown());
    EXPECT_FALSE(b->panel()->tabLabels()[0].endsWith(QStringLiteral(" \u00B7")));

    // A chip only changes what is shown.
    const auto before = steps();
    tap(libA->findChild<QWidget*>("filter-family-mono"));
    EXPECT_EQ(libA->family(), FilterFamily::mono);
    // Checks the tiles as well as the family value, so the grid really changed its contents.
    EXPECT_EQ(libA->grid()->filters().front().family, FilterFamily::mono);
    EXPECT_EQ(steps(), before);
}

TEST_F(GradeScreens, LayerTabGradesItsLayerFromTheCachedPictureAndAppliesToItsLane) {
    const QString png = tmp.filePath("layer.png");
    QImage pic(24, 24, QImage::Format_RGB32);
    pic.fill(QColor(30, 200, 90));
    ASSERT_TRUE(pic.save(png));
    // Both layers go onto the same lane: "p" is the one edited and "q" shows whether applying to
    // the track reaches its neighbour.
    const std::string lane = ed->addTrack("visual");
    ed->addLayer(ImageLayer::make({.id = "p", .start = 0, .end = 4000}, {.path = png.toStdString()}));
    ed->addLayer(ImageLayer::make({.id = "q", .start = 0, .end = 4000}, {.path = png.toStdString()}));
    ed->setLayerTrack({"p", "q"}, lane);
    QWidget host;
    auto* tab = makeLayerColorTab(*c, id, "p", &host);
    EXPECT_EQ(tab->objectName(), "layer-colorp");
    // The picture loads asynchronously, so this keeps the event loop running until loading ends or
    // five seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(!tab->loading(), 5000);
    ASSERT_TRUE(tab->histogram());
    // Every pixel has green 200 and PNG is lossless, so that bin of the green histogram cannot be
    // empty.
    EXPECT_GT(tab->histogram()->g[200], 0);
    EXPECT_FALSE(tab->panel()->props().previewImage.isNull());
    host.resize(360, 1200);
    host.show();
    QApplication::setActiveWindow(&host);

    tab->panel()->setTab(GradeTab::adjust);
    typeInto(tab->panel()->findChild<GradeSliderRow*>("grade-exposure")->field(), "25");
    ASSERT_TRUE(ed->project()->layer("p")->grade());
    EXPECT_EQ((*ed->project()->layer("p")->grade())["exposure"], 25);
    // Editing through the tab changes its own layer only; the neighbour follows after the apply
    // button, in a single step.
    EXPECT_FALSE(ed->project()->layer("q")->grade());
    const auto before = steps();
    tap(action(tab, "grade-apply-track"));
    EXPECT_EQ(steps(), before + 1);
    ASSERT_TRUE(ed->project()->layer("q")->grade());
    EXPECT_EQ((*ed->project()->layer("q")->grade())["exposure"], 25);
}

// Known ids get a translated label and unknown ones come back unchanged. The loop relies on that:
// a preset whose label equals its raw id has no message.
TEST(GradeFilterLabels, PresetsByMessageOthersUnchanged) {
    const L10n& l = L10n::of();
    EXPECT_EQ(filterLabel("teal_orange", l), l.cgFlt_teal_orange());
    EXPECT_EQ(filterLabel("pop", l), QStringLiteral("Pop"));
    EXPECT_EQ(filterLabel("mystery", l), QStringLiteral("mystery"));
    for (auto fid : GradeFilters::ids()) EXPECT_NE(filterLabel(fid, l), QString::fromLatin1(fid.data(), fid.size()));
}

TEST(GradeFilterWipe, SweepsBothWaysWhileHoveredAndReturnsQuicklyOnLeave) {
    // The order of these locals matters: the wipe is created under the fake clock and destroyed
    // before the override and the clock go away.
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    int ticks = 0;
    FilterWipe wipe([&] { ++ticks; });
    EXPECT_FALSE(wipe.animating());
    wipe.enter();
    // One sweep takes 1400 ms, so 700 ms is the middle, 1400 ms the far end and 2800 ms the start
    // again.
    clock.advance(tk::Millis(700));
    EXPECT_NEAR(wipe.value(), 0.5, 0.03);
    clock.advance(tk::Millis(700));
    EXPECT_NEAR(wipe.value(), 1, 0.01);
    clock.advance(tk::Millis(1400));
    EXPECT_NEAR(wipe.value(), 0, 0.01);  // and back
    // 1000 ms into the third sweep the value is past the middle and rising, which gives the return
    // a clear distance to cover.
    clock.advance(tk::Millis(1000));
    const double mid = wipe.value();
    EXPECT_GT(mid, 0.5);
    wipe.leave();
    // The way back is much shorter than a sweep: still under way after 110 ms and finished by 230
    // ms.
    clock.advance(tk::Millis(110));
    EXPECT_GT(wipe.value(), 0);
    EXPECT_LT(wipe.value(), mid);
    clock.advance(tk::Millis(120));
    EXPECT_EQ(wipe.value(), 0);
    EXPECT_FALSE(wipe.animating());  // no ticking once back
    const int settled = ticks;
    clock.advance(tk::Millis(500));
    EXPECT_EQ(ticks, settled);
}

TEST(GradeFilterPictures, FilteredOffTheUiThreadAtTheTileSize) {
    // An opaque picture: white bands at both ends (cut away by the cover crop), an orange left
    // half and a blue right half.
    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, x < 20 || x >= 180 ? qRgb(255, 255, 255) : x < 100 ? qRgb(200, 40, 10) : qRgb(20, 120, 240));
    FilteredPictures& cache = FilteredPictures::instance();
    // The first request returns a null picture and starts the work; the same request after waitAll
    // finds the result.
    EXPECT_TRUE(cache.get(picture, "mono", QSize(40, 30)).isNull());  // not made yet
    cache.waitAll();
    const QImage made = cache.get(picture, "mono", QSize(40, 30)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(made.size(), QSize(40, 30));
    // Cover: 200 x 100 scales to 60 x 30 and keeps its middle 40 columns (source x 33..167).
    // Mono is saturation -100: grey at 0.2126 R + 0.7152 G + 0.0722 B, so 72 on the left and
    // 107 on the right; the blend at the seam (columns 18..21) is not checked.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The colour change at source x 100 lands on 100 x 0.3 - 10 = column 20, where smooth
            // scaling mixes both sides. The white band ends at 20 x 0.3 - 10 = -4, outside the
            // tile.
            if (x >= 18 && x < 22) continue;
            const QRgb px = made.pixel(x, y);
            const int want = x < 18 ? 72 : 107;
            EXPECT_EQ(qAlpha(px), 255);
            EXPECT_NEAR(qRed(px), want, 1) << x << "," << y;
            EXPECT_NEAR(qGreen(px), want, 1) << x << "," << y;
            EXPECT_NEAR(qBlue(px), want, 1) << x << "," << y;
        }
    }
}

TEST_F(GradeScreens, ApplyToTrackFromAnUngradedClipClearsEveryClipInOneStep) {
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    host.resize(360, 900);
    host.show();
    ASSERT_TRUE(clipHasGrade(2));
    const auto before = steps();
    // Clip 0 has no grade, so applying it to the track means removing the grade of clip "b", not
    // skipping it.
    tap(action(tab, "grade-apply-track"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_FALSE(clipHasGrade(0));
    EXPECT_FALSE(clipHasGrade(2));
    EXPECT_TRUE(ed->project()->timeline().segments()[1]->isGap());
    // The gap lies between the clips but must not receive a grade entry.
    EXPECT_TRUE(ed->project()->timeline().segments()[1]->extra().empty());
    ed->undo();
    EXPECT_TRUE(clipHasGrade(2));
}

TEST_F(GradeScreens, TrackSheetEditsTheMainTrackOrTheLaneAndIsEmptyWithoutAProject) {
    const std::string lane = ed->addTrack("visual");
    struct Case {
        std::string track;
        std::function<ColorGrade()> stored;
    };
    // Each case reads its value through the editor at the time of the check, because an edit can
    // replace the project. The main track keeps its grade in the project's extra data, a lane has
    // its own.
    const std::vector<Case> cases = {
        {"video", [&] { return mainTrackGrade(ed->project()->extra()).value_or(ColorGrade{}); }},
        {lane, [&] { return trackGradeOf(*ed->project(), lane); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.track);
        TrackGradeContent content(*c, id, k.track);
        ASSERT_TRUE(content.panel());
        EXPECT_TRUE(content.findChild<QWidget*>("track-grade-hint"));
        // The sheet already edits the whole track, so it offers no button to apply to it.
        EXPECT_FALSE(action(&content, "grade-apply-track"));
        content.resize(360, 900);
        content.show();
        content.panel()->setTab(GradeTab::adjust);
        typeInto(content.panel()->findChild<GradeSliderRow*>("grade-saturation")->field(), "-40");
        EXPECT_EQ(k.stored()["saturation"], -40);
        // The sheet follows the state: an undo shows at once.
        ed->undo();
        EXPECT_EQ(content.panel()->props().grade["saturation"], 0);
    }
    // After the undo the main track has no grade at all, not a neutral one.
    EXPECT_FALSE(mainTrackGrade(ed->project()->extra()));

    TrackGradeContent closed(*c, "no-such-project", "video");
    EXPECT_FALSE(closed.panel());
    EXPECT_FALSE(closed.findChild<QWidget*>("track-grade-hint"));
}

TEST_F(GradeScreens, ClipThumbnailFromTheMiddleGivesHistogramAndPicture) {
    const QString png = tmp.filePath("thumb.png");
    QImage thumb(32, 18, QImage::Format_RGB32);
    thumb.fill(QColor(200, 60, 20));
    ASSERT_TRUE(thumb.save(png));
    // Set before the tab is built, because building it already requests the thumbnail.
    engine->answer = png.toStdString();
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    ASSERT_EQ(engine->calls.size(), 1u);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->loading(), 5000);
    EXPECT_EQ(engine->calls[0].path, "/nowhere/a.mp4");
    // Clip "a" uses 1000 to 5000 ms of its source, so the middle is 3000 ms in source time.
    EXPECT_EQ(engine->calls[0].at, fromMs(3000));
    EXPECT_EQ(engine->calls[0].maxSide, 320);
    ASSERT_TRUE(tab->histogram());
    EXPECT_FALSE(tab->picture().isNull());
    EXPECT_FALSE(tab->panel()->props().previewImage.isNull());
}

TEST_F(GradeScreens, AFailedThumbnailLeavesNoHistogramAndALeftTabStoresNothing) {
    QWidget host;
    auto* tab = makeClipColorTab(*c, id, 0, &host);
    ASSERT_EQ(engine->calls.size(), 1u);
    // With an empty answer the thumbnail throws; loading must still end, leaving the tab usable
    // without histogram or picture.
    QTRY_VERIFY_WITH_TIMEOUT(!tab->loading(), 5000);
    EXPECT_FALSE(tab->histogram());
    EXPECT_TRUE(tab->panel()->props().previewImage.isNull());

    // Leaving before the picture arrives: the load finds the tab gone and stops.
    const QString png = tmp.filePath("late.png");
    QImage(16, 16, QImage::Format_RGB32).save(png);
    // From here on the thumbnail succeeds, so the next load has a picture to deliver.
    engine->answer = png.toStdString();
    QPointer<ClipColorTab> gone = makeClipColorTab(*c, id, 2, &host);
    // Deleting a child also takes it out of its parent, so the host will not delete it again; the
    // QPointer turns null.
    delete gone.data();
    QTest::qWait(200);  // short on purpose: the late answer arrives and must find nothing to touch
    EXPECT_FALSE(gone);
}

}  // namespace
}  // namespace grade_screens
}  // namespace tessaro::test
