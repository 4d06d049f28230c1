// The kit's widgets driven with QTest: fields, the stop bar, the bezier editor,
// and the keyframe diamond and a number field over a real controller and store.
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "core/ui/panel_kit.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "features/editor/application/panel_notifiers.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_choice_row.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include "support/task_runner.h"

#include <QApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro::test {
namespace {

namespace fs = std::filesystem;

// Sends mouse and key events to the widgets and records what their callbacks report in local
// counters and lists. Most widgets here announce an edit with onStart and then report the new
// value, which lets an owner store one undo step before the change. They leave it to the owner to
// pass a new value back, so the tests do that by hand where a later step depends on it. The
// end-to-end test connects the same callbacks to an editor controller and reads the saved project
// file. Tests that click at fixed pixels set the global scale to 1 first and restore it
// afterwards.
struct Reports {
    int starts = 0;
    std::vector<double> values;
};

// Replaces any onStart and onChanged in the given options, so both kinds of report end up in r.
// The host becomes the parent and owns the field.
KvNumberField* numberField(QWidget* host, Reports& r, KvNumberField::Options o) {
    o.onStart = [&r] { ++r.starts; };
    o.onChanged = [&r](double v) { r.values.push_back(v); };
    return new KvNumberField(std::move(o), host);
}

TEST(KitFields, ReturnFocusLossAndOutsideValues) {
    QWidget host;
    auto* lay = new QHBoxLayout(&host);
    Reports r;
    auto* f = numberField(&host, r, {.value = 5, .min = 0, .max = 100, .decimals = 0});
    auto* other = new QLineEdit(&host);
    lay->addWidget(f);
    lay->addWidget(other);
    host.show();
    // Qt gives keyboard focus only to widgets in the active window, so without this the focus
    // changes below would have no effect.
    QApplication::setActiveWindow(&host);
    f->setFocus();
    // The typed text replaces a selection; without it the digits would join the 5 that is already
    // there.
    f->selectAll();
    QTest::keyClicks(f, "250");
    QTest::keyClick(f, Qt::Key_Return);
    // 250 is above the maximum, so the value is reported once as 100 and the field shows the
    // clamped number.
    EXPECT_EQ(r.values, std::vector<double>{100});
    EXPECT_EQ(r.starts, 1);
    EXPECT_EQ(f->text(), "100");
    // Return then focus loss is one commit.
    other->setFocus();
    EXPECT_EQ(r.values.size(), 1u);
    // A value from outside while typing leaves the typed text.
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, "1.2.3");
    // The field has focus, so 42 becomes its value while the text stays. That is why the
    // unreadable text below gives way to 42 and not to the earlier 100.
    f->setValue(42);
    EXPECT_EQ(f->text(), "1.2.3");
    other->setFocus();  // unreadable: restored, nothing reported
    EXPECT_EQ(f->text(), "42");
    EXPECT_EQ(r.values.size(), 1u);
    // Tabbing through unedited reports nothing.
    f->setFocus();
    other->setFocus();
    EXPECT_EQ(r.values.size(), 1u);
    // No start either, since an owner that stores an undo step on each start would gain an empty
    // one.
    EXPECT_EQ(r.starts, 1);
}

TEST(KitFields, TimecodeRedBorderUntilEdit) {
    std::vector<std::int64_t> got;
    KvTimecodeField f({.value = 0, .fps = 30, .min = 0, .max = 600000,
                       .onChanged = [&](std::int64_t v) { got.push_back(v); }});
    f.show();
    QApplication::setActiveWindow(&f);
    f.setFocus();
    f.selectAll();
    QTest::keyClicks(&f, "0.31");
    QTest::keyClick(&f, Qt::Key_Return);
    EXPECT_TRUE(f.hasError());
    // A rejected entry is not reported, so the owner keeps its old duration.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(f.placeholderText(), "00:00.00");
    EXPECT_EQ(f.accessibleName(), "Composition duration");
    // Any edit takes the error away, even though the text has not been checked again yet.
    QTest::keyClick(&f, Qt::Key_Backspace);
    EXPECT_FALSE(f.hasError());
    f.selectAll();
    QTest::keyClicks(&f, "1:02.15");
    QTest::keyClick(&f, Qt::Key_Return);
    EXPECT_EQ(got, std::vector<std::int64_t>{62500});
}

TEST(KitBar, TapsSelectOrAddAndDragsMove) {
    KvScale::set(1.0);
    std::vector<std::string> log;
    GradientBar bar({.gradient = GradientSpec::two(0xFF000000, 0xFFFFFFFF),
                     .onSelect = [&](std::size_t i) { log.push_back("sel" + std::to_string(i)); },
                     .onMove = [&](std::size_t i, double p) { log.push_back("mv" + std::to_string(i) + ":" + std::to_string(int(p * 100))); },
                     .onStart = [&] { log.push_back("start"); },
                     .onAdd = [&](double p) { log.push_back("add" + std::to_string(int(p * 100))); }});
    bar.resize(200, 42);
    bar.show();
    // The middle of the strip asks for a new stop at 100 / 200 = 0.5. The bar only reports this
    // and still has its two stops for the clicks that follow.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 35));  // below the add zone
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 35));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(195, 30));
    QTest::mouseMove(&bar, QPoint(150, 30));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(150, 30));
    // The drag selects its stop first, then announces the start, then reports the position 150 /
    // 200 = 0.75. The release at the same place adds no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"add50", "sel0", "sel1", "sel1", "start", "mv1:75"}));
    KvScale::set(KvScale::defaultFactor);
}

TEST(KitBezier, OneStartPerDragAndNoCopyKept) {
    KvScale::set(1.0);
    int starts = 0;
    std::vector<BezierValues> got;
    BezierEditor ed({.points = {0.25, 0.5, 0.75, 0.5}, .onChanged = [&](const BezierValues& v) { got.push_back(v); },
                     .onStart = [&] { ++starts; }});
    // The widget is taller than its curve area, because the preset chips sit below it;
    // heightForWidth counts both.
    ed.resize(320, ed.heightForWidth(320));
    ed.show();
    const BezierArea a{320, 200};
    // This point lies exactly between the handles at 0.25 and 0.75, and the tie goes to the first
    // one, as the final values show. BezierArea converts curve coordinates into pixels.
    QTest::mousePress(&ed, Qt::LeftButton, {}, a.toArea(0.5, 0.5).toPoint());
    QTest::mouseMove(&ed, a.toArea(0.1, 1.2).toPoint());
    // The drag goes on outside the widget. The horizontal part stops at 0 and the vertical one at
    // 1.5, so the curve can overshoot but not run backwards in time.
    QTest::mouseMove(&ed, QPoint(-50, -50));
    QTest::mouseRelease(&ed, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(starts, 1);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back(), (BezierValues{0.0, 1.5, 0.75, 0.5}));  // the first point, clamped
    // The drag was reported but not stored: the editor keeps showing the points it was given until
    // its owner hands it new ones.
    EXPECT_EQ(ed.points(), (BezierValues{0.25, 0.5, 0.75, 0.5}));
    // A preset chip: start, then the preset.
    QTest::mouseClick(&ed, Qt::LeftButton, {}, QPoint(10, 200 + 8 + 15));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(got.back(), bezierPresets()[0]);
    KvScale::set(KvScale::defaultFactor);
}

TEST(KitColor, SwatchHexSliderAndEyedropper) {
    // A sample left by another test would take a place in the strip and shift the swatch numbers
    // used below.
    resetPanelNotifiersForTests();
    int starts = 0;
    std::vector<Argb> got;
    Argb value = 0x80FF0000;
    // The coroutine returns green without waiting for anything, so the colour has arrived by the
    // time the click on the eyedropper returns.
    KvColorPicker picker({.value = value, .onChanged = [&](Argb c) { got.push_back(c); }, .swatches = {},
                          .showAlpha = false, .onStart = [&] { ++starts; },
                          .onEyedropper = []() -> QCoro::Task<std::optional<Argb>> { co_return Argb(0xFF00FF00); }});
    picker.resize(600, 200);
    picker.show();
    // The rectangles are in the picker's coordinates while the clicks go to the strip inside it,
    // hence the mapFrom in each click.
    const auto rects = picker.keyedRects();
    // The blue palette colour is the ninth of the strip with no sample.
    QTest::mouseClick(picker.strip(), Qt::LeftButton, {}, picker.strip()->mapFrom(&picker, rects["swatch-8"].center()));
    // The palette blue is opaque, but without the alpha option the picker keeps the 80 of its
    // current value.
    ASSERT_EQ(got, std::vector<Argb>{0x800A84FF});
    EXPECT_EQ(starts, 1);
    // The owner passes the colour back; the same swatch again is no change.
    picker.setValue(got.back());
    QTest::mouseClick(picker.strip(), Qt::LeftButton, {}, picker.strip()->mapFrom(&picker, rects["swatch-8"].center()));
    EXPECT_EQ(got.size(), 1u);
    QTest::mouseClick(picker.strip(), Qt::LeftButton, {}, picker.strip()->mapFrom(&picker, rects["eyedropper"].center()));
    ASSERT_EQ(got.size(), 2u);
    // The sampled colour goes through the same alpha rule as the swatches: opaque green comes out
    // with 80.
    EXPECT_EQ(got.back(), 0x8000FF00u);
    QTest::mouseClick(picker.strip(), Qt::LeftButton, {}, picker.strip()->mapFrom(&picker, rects["unfold"].center()));
    EXPECT_TRUE(picker.isOpen());

    auto* hex = picker.findChild<HexField*>("hex");
    ASSERT_TRUE(hex);
    QApplication::setActiveWindow(&picker);
    hex->setFocus();
    hex->selectAll();
    QTest::keyClicks(hex, "#00FF0");
    // Five digits do not apply yet; the sixth one, typed next, is reported without Return.
    EXPECT_EQ(got.size(), 2u);
    QTest::keyClicks(hex, "0");
    // The sampled green was never passed back through setValue, so the picker still holds the blue
    // and the same green counts as a change again.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back(), 0x8000FF00u);  // keeps the value's alpha without showAlpha

    EXPECT_FALSE(picker.findChild<QWidget*>("opacity"));
    auto* light = picker.findChild<QWidget*>("lightness");
    ASSERT_TRUE(light);
    const auto before = starts;
    // A press alone already starts the edit and reports a value. A quarter of the width means a
    // lightness of 0.25; the tolerance covers rounding to eight bits per channel.
    QTest::mousePress(light, Qt::LeftButton, {}, QPoint(light->width() / 4, light->height() / 2));
    EXPECT_EQ(starts, before + 1);
    EXPECT_NEAR(toHsl(got.back()).l, 0.25, 0.01);
    QTest::mouseRelease(light, Qt::LeftButton, {}, QPoint(light->width() / 4, light->height() / 2));
}

TEST(KitCurve, ChipsReportIdsWithoutStarting) {
    int starts = 0;
    std::vector<EaseId> got;
    CurvePicker picker({.value = "inout", .onChanged = [&](const EaseId& v) { got.push_back(v); },
                        .allowDefault = false, .onStart = [&] { ++starts; }});
    picker.resize(500, 400);
    picker.show();
    auto* row = picker.row();
    // These are the chips without the one for a default, which allowDefault leaves out; the Bézier
    // chip is the last.
    ASSERT_EQ(row->count(), 9);
    EXPECT_TRUE(row->chip(3)->isSelected());
    EXPECT_EQ(row->chip(8)->label(), QString::fromUtf8("Bézier"));
    QTest::mouseClick(row->chip(8), Qt::LeftButton);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.back(), EaseId("bz:0.250,0.100,0.250,1.000"));
    EXPECT_EQ(starts, 0);
    // The picker has only reported the new curve. Its own value is still inout, so there is no
    // editor until the owner sets a bz value.
    EXPECT_FALSE(picker.editor());

    // Two numbers are too few for a curve. The prefix still selects the Bézier chip, and the
    // editor shows 0.42, 0, 0.58, 1 in their place.
    picker.setValue("bz:1,2");
    ASSERT_TRUE(picker.editor());
    EXPECT_TRUE(picker.row()->chip(8)->isSelected());
    EXPECT_EQ(picker.editor()->points(), (BezierValues{0.42, 0.0, 0.58, 1.0}));
    QTest::mouseClick(picker.row()->chip(8), Qt::LeftButton);
    // The chip of the current curve reports the id as it was given, not the points the editor fell
    // back to.
    EXPECT_EQ(got.back(), EaseId("bz:1,2"));
    QTest::mouseClick(picker.row()->chip(0), Qt::LeftButton);
    EXPECT_EQ(got.back(), EaseId("linear"));
    // Chips never call onStart here, so the owner of a curve picker has to make its undo step when
    // the change arrives.
    EXPECT_EQ(starts, 0);
}

// A file that can't be opened reaches the parser as empty text.
Json readJson(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Wraps the future in a task, which is the form runTask takes.
QCoro::Task<bool> awaitSave(tk::Future<bool> f) { co_return co_await f; }

// Closing the editor writes its copy once more; a save queued behind that write returns only
// after it, so the test ends with no write (and no coroutine) still on its way.
struct SettleWrites {
    std::shared_ptr<FileProjectRepository> repo;
    // Stays null when the test ends early through an ASSERT, and then the destructor has nothing
    // to wait for.
    ProjectPtr last{};
    ~SettleWrites() {
        if (!last) return;
        // An exception leaving a destructor would end the whole program, so it is caught here and
        // recorded as a failed test.
        try {
            runTask(repo->save(std::move(last)));
        } catch (...) {
            ADD_FAILURE() << "the last write did not end";
        }
    }
};

TEST(KitEndToEnd, DiamondAndNumberFieldOverARealStore) {
    QTemporaryDir tmp;
    qputenv("TESSARO_HOME", tmp.path().toUtf8());
    const fs::path root = tmp.path().toStdString();
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    const std::string id = newProjectId();
    // The project has to be on disk before the list is loaded and the editor opens it by id; the
    // ASSERT on its state below depends on that.
    runTask(repo->save(Project::make({.id = id, .name = "Trip"})));
    // Declared before the container, so it runs after the editor's closing write has started.
    SettleWrites settle{repo};
    // The container uses the same repository object as this test and as settle, so their saves go
    // through one place. The sync callback is replaced by one that does nothing.
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(repo),
                             projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
    runTask(c.notifier(projectsProvider).build());
    EditorController& ed = c.notifier(editorProvider(id));
    ASSERT_TRUE(ed.state());
    ed.addLayer(TextLayer::make({.id = "t1", .start = 500, .end = 4000}, {.text = "Hello"}));
    // Counted after the layer was added, so the numbers below cover only what the widgets do.
    const auto base = ed.state()->undo().size();

    // 1500 ms on the timeline is 1000 ms into the layer, which starts at 500. The context reads
    // the playhead through a function, not as a fixed number.
    std::int64_t playheadUs = 1500 * 1000;
    const LayerPanelCtx ctx(&ed, [&] { return playheadUs; });
    auto blurOf = [&] { return std::static_pointer_cast<const TextLayer>(ed.project()->layer("t1"))->look().blur; };
    // Layers are held as pointers to const, so a change means building a copy with the new look
    // and handing that back.
    auto withBlur = [](const LayerPtr& l, double v) -> LayerPtr {
        auto t = std::static_pointer_cast<const TextLayer>(l);
        return t->copyWith({.look = t->look().copyWith({.blur = v})});
    };

    QWidget host;
    auto* lay = new QHBoxLayout(&host);
    PropKit kit(ctx, ed.project()->layer("t1"));
    auto model = kit.extra("blur", withBlur, blurOf());
    auto* diamond = new KfDiamond(model.diamond, &host);
    // The undo step comes from the checkpoint in onStart. The update itself passes false and adds
    // no step of its own, so one typed size makes one step.
    auto* size = new KvNumberField({.value = std::static_pointer_cast<const TextLayer>(ed.project()->layer("t1"))->style().size,
                                    .onChanged = [&](double v) {
                                        ed.updateLayer("t1", [v](const LayerPtr& l) {
                                            auto t = std::static_pointer_cast<const TextLayer>(l);
                                            auto st = t->style();
                                            st.size = v;
                                            return t->copyWith({.style = st});
                                        }, false);
                                    },
                                    .onStart = [&] { ed.checkpoint(); },
                                    .min = 8, .max = 400, .decimals = 0}, &host);
    resetPanelNotifiersForTests();
    // The controller turns this function into a set callback for the picker: it receives the layer
    // and a colour and returns the changed copy.
    auto colorCtl = kit.color(std::static_pointer_cast<const TextLayer>(ed.project()->layer("t1"))->style().color,
                              [](const LayerPtr& l, Argb c) -> LayerPtr {
                                  auto t = std::static_pointer_cast<const TextLayer>(l);
                                  auto st = t->style();
                                  st.color = c;
                                  return t->copyWith({.style = st});
                              });
    auto* picker = new KvColorPicker({.value = 0x80FFFFFF, .onChanged = colorCtl.set, .onStart = [&] { ed.checkpoint(); }},
                                     &host);
    auto* other = new QLineEdit(&host);
    lay->addWidget(picker);
    lay->addWidget(diamond);
    lay->addWidget(size);
    lay->addWidget(other);
    host.show();
    QApplication::setActiveWindow(&host);

    QTest::mouseClick(diamond, Qt::LeftButton);
    // The click on the diamond accounts for two steps, and the later counts build on that.
    EXPECT_EQ(ed.state()->undo().size(), base + 2);
    size->setFocus();
    other->setFocus();  // tabbing through unedited: no step
    EXPECT_EQ(ed.state()->undo().size(), base + 2);
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, "40");
    QTest::keyClick(size, Qt::Key_Return);
    other->setFocus();
    // Return has already reported 40, so the loss of focus right after it must not add a second
    // step.
    EXPECT_EQ(ed.state()->undo().size(), base + 3);

    // Asked for after the window is shown, when the strip has its final place.
    const auto yellow = picker->keyedRects()["swatch-2"];
    QTest::mouseClick(picker->strip(), Qt::LeftButton, {}, picker->strip()->mapFrom(picker, yellow.center()));
    EXPECT_EQ(ed.state()->undo().size(), base + 4);
    // The swatch is opaque, but the picker was given 80 as alpha and does not show an opacity
    // control, so the layer receives the yellow with 80.
    EXPECT_EQ(std::static_pointer_cast<const TextLayer>(ed.project()->layer("t1"))->style().color, 0x80FFD60Au);

    // The file is read only after the save has finished; otherwise it could still hold the project
    // without these edits.
    EXPECT_TRUE(runTask(awaitSave(ed.saveNow())));
    const Json saved = readJson(root / "projects" / id / "project.json");
    std::vector<std::int64_t> keyTimes;
    double sizeOnDisk = 0;
    for (const auto& l : saved.at("layers")) {
        if (l.value("id", "") != "t1") continue;
        // Missing parts get defaults instead of throwing, so a lost key list or time shows up as a
        // wrong value in the checks below.
        for (const auto& k : l.value("kf", Json::array())) keyTimes.push_back(k.value("t", std::int64_t(-1)));
        sizeOnDisk = l.at("style").value("size", 0.0);
    }
    // Key times count from the start of the layer: 1500 − 500 = 1000. The diamond has also put a
    // key at the layer's beginning.
    EXPECT_EQ(keyTimes, (std::vector<std::int64_t>{0, 1000}));
    EXPECT_EQ(sizeOnDisk, 40);
    // From here on the destructor of settle has a project to save, which makes it wait for the
    // editor's closing write.
    settle.last = ed.project();
    qunsetenv("TESSARO_HOME");
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

// Calls the editor's methods directly and plays its owner: each reported gradient goes back in
// through setFill before the next step that builds on it.
TEST(KitFill, ModeSwitchStopsPresetsAndUndoSteps) {
    int starts = 0;
    std::vector<std::optional<GradientSpec>> got;
    GradientFillEditor ed({.color = 0xFFFF0000, .onGradient = [&](std::optional<GradientSpec> g) { got.push_back(g); },
                           .onStart = [&] { ++starts; }});
    ed.resize(340, 800);
    ed.show();
    ed.switchMode(false);  // already solid: nothing
    EXPECT_EQ(starts, 0);
    ed.switchMode(true);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got.back());
    // The switch builds a gradient out of the solid colour and supplies the second stop itself.
    EXPECT_EQ(got.back()->stops[1].color, 0xFFFFD500u);
    EXPECT_EQ(starts, 1);

    ed.setFill(0xFFFF0000, got.back());
    ed.addStop(0.5);
    ASSERT_EQ(got.back()->stops.size(), 3u);
    // A new stop is appended and not sorted in by position: at 0.5 it lies between the others but
    // has index 2, and it becomes the selected one.
    EXPECT_EQ(ed.selected(), 2u);
    EXPECT_EQ(starts, 2);
    ed.setFill(0xFFFF0000, got.back());
    ed.applyPreset(gradientPresets()[9].gradient);  // Halo onto linear
    // A preset brings its stops only, and the gradient keeps the kind it had.
    EXPECT_EQ(got.back()->kind, "linear");
    EXPECT_EQ(got.back()->stops, gradientPresets()[9].gradient.stops);

    GradientSpec five = GradientSpec::two(0xFF000000, 0xFFFFFFFF);
    // Two stops and three more make five, the most the editor allows, so the next addStop reports
    // nothing.
    for (double p : {0.2, 0.4, 0.6}) five = withStopAdded(five, p);
    ed.setFill(0xFFFF0000, five);
    const auto before = got.size();
    ed.addStop(0.9);
    EXPECT_EQ(got.size(), before);
    // Index 9 is held at the last stop, index 4, which sits at 0.6. Once it is removed, the stop
    // at 0.4 is the last and the selection returns to 0.
    ed.selectStop(9);
    ed.removeSelectedStop();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back()->stops.size(), 4u);
    EXPECT_EQ(got.back()->stops.back().pos, 0.4);  // the last (clamped selection) went
    EXPECT_EQ(ed.selected(), 0u);
    ed.switchMode(false);
    // An empty gradient is how the editor tells its owner that the fill is a solid colour again.
    EXPECT_FALSE(got.back().has_value());
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

// Chips draw the true kind; an angular sweep starts at its angle and runs clockwise on screen.
TEST(KitChip, AngularSweepRunsClockwiseFromTheAngle) {
    QImage img(100, 100, QImage::Format_ARGB32);
    GradientSpec g = GradientSpec::two(0xFFFF0000, 0xFF0000FF).copyWith({.kind = "angular", .angle = 0});
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        paintGradientChip(p, QRectF(0, 0, 100, 100), g);
    }
    // The centre is (50, 50) and y grows downwards, so this point is about 4 degrees into the
    // sweep, roughly 1 percent, and still almost pure red. The point at 47 mirrors it at about 99
    // percent.
    const QColor justAfter = img.pixelColor(90, 53);   // a little clockwise of east
    const QColor justBefore = img.pixelColor(90, 47);  // a little counter-clockwise: the end of the sweep
    EXPECT_GT(justAfter.red(), 200);
    EXPECT_LT(justAfter.blue(), 60);
    EXPECT_GT(justBefore.blue(), 200);
    // A quarter of the sweep mixes about three parts red with one part blue; a sweep the other way
    // round would give the reverse.
    const QColor south = img.pixelColor(50, 95);  // a quarter of the way round
    EXPECT_GT(south.red(), south.blue());

    // The bar ignores kind and angle: a left-to-right strip.
    QImage bar(200, 42, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before painting.
    bar.fill(Qt::transparent);
    {
        QPainter p(&bar);
        KvScale::set(1.0);
        paintGradientBar(p, 200, g, 0);
        KvScale::set(KvScale::defaultFactor);
    }
    // At 5 and 95 percent of the width the colours are close to the first and the last stop.
    EXPECT_GT(bar.pixelColor(10, 11).red(), 200);
    EXPECT_GT(bar.pixelColor(190, 11).blue(), 200);
}

}  // namespace
}  // namespace tessaro::test
