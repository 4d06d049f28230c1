// The track grade sheet opened from the real editor page's track menu: a curve drag and a wheel
// drag reach project.json as one undo step each, and undo takes them back.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/native_preview_player.h"
#include "app/app_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "model/grade_resolver.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "features/effects/presentation/color_wheel.h"
#include "features/effects/presentation/curves_editor.h"
#include "features/editor/presentation/grade_targets.h"
#include "core/prefs/key_value_store.h"
#include "l10n/l10n.h"
#include "toolkit/base/files.h"

#include "support/page_player.h"
#include "support/settled.h"

using namespace tessaro;
using tessaro_test::LocalPlayer;

namespace {

using tessaro_test::waitFor;

const std::string kGradeId = "prj_e2egrade000001";

// Root of the prefs and projects used here. TESSARO_HOME has to be set before the tests run, since
// an unset variable gives an empty path and so relative file names.
std::filesystem::path gradeHome() {
    return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString());
}

// Reads the file rather than the controller's state, so an edit shows up here once it has been
// saved.
Json gradeProjectOnDisk() {
    return Json::parse(tk::readFile(gradeHome() / "projects" / kGradeId / "project.json"));
}

// Presses, moves in eight even steps and releases. The eighth move already lands on the target, so
// the release adds no distance of its own.
void gradeDrag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, from + (to - from) * i / 8);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// Runs a real editor page on a small project written to disk. The project file, the prefs and the
// player factory have to be in place before the page is built, because the page gets just the
// project id and looks the rest up.
class GradeE2e : public ::testing::Test {
protected:
    void SetUp() override {
        KvScale::set(1.0);
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(gradeHome() / "prefs.json"));
        const auto dir = gradeHome() / "projects" / kGradeId;
        std::filesystem::create_directories(dir / "media");
        // One clip of 4 s and no grade key, so a grade found later comes from the test's own
        // drags.
        Json p = {{"v", 2}, {"id", kGradeId}, {"name", "Grey"}, {"createdAt", "2026-01-01T10:00:00.000"},
                  {"updatedAt", "2026-01-01T10:00:00.000Z"},
                  {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/grey.mp4").string()},
                                            {"durationMs", 4000}, {"w", 320}, {"h", 180}, {"rot", 0}}})},
                  {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
                  {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
                  {"tracks", Json::object()}, {"layers", Json::array()}};
        tk::writeFileAtomically(dir / "project.json", p.dump());
        // The factory is shared by all pages, so it is swapped before this page is created and
        // cleared again in TearDown.
        EditorScreen::playerHandleFactory() = [](NativePreviewPlayer&) {
            auto p = std::make_unique<LocalPlayer>(4000, false);
            p->pos = fromMs(1000);  // paused at 1 s
            return p;
        };
        window.resize(1360, 860);
        page = new EditorScreen(container, panels, kGradeId);
        window.setCentralWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The project loads asynchronously; buildNow needs the state and the preview region to be
        // there.
        ASSERT_TRUE(waitFor([&] { return page->controller().state() && page->region("preview"); }));
        page->buildNow();
    }
    void TearDown() override {
        // An invalid future counts as finished, as there is nothing to wait for. A valid one must
        // complete before the page and its controller are deleted.
        const auto saved = page->controller().saveNow();
        waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
        delete page;
        // Lets events still queued after the deletion run while the window and the container
        // exist.
        QTest::qWait(100);
        EditorScreen::playerHandleFactory() = nullptr;
    }
    // Saves first, then reads the grade back from disk; a project without one gives a null Json.
    Json savedGrade() {
        const auto saved = page->controller().saveNow();
        waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
        // The project's extra keys sit at the top of project.json.
        return gradeProjectOnDisk().value("grade", Json());
    }
    // The page is handed the container and the panels, so they are declared before the window and
    // are destroyed after it.
    tk::ProviderContainer container;
    AppEditorPanels panels{nullptr};
    QMainWindow window;
    EditorScreen* page = nullptr;
};

TEST_F(GradeE2e, TrackMenuSheetCurveAndWheelDragsAreOneStepEach) {
    EditorMenu menu = page->menus().trackMenu("video");
    auto entry = std::find_if(menu.begin(), menu.end(), [](const EditorMenuEntry& e) {
        return e.label == L10n::of().cgTrackColor();
    });
    ASSERT_NE(entry, menu.end());
    entry->action();
    ASSERT_TRUE(waitFor([&] { return window.findChild<TrackGradeContent*>() != nullptr; }));
    auto* content = window.findChild<TrackGradeContent*>();
    ColorGradePanel* panel = content->panel();
    ASSERT_TRUE(panel);
    EXPECT_LE(content->width(), KvScale::ipx(400));
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(content));  // the sheet's opening

    // Depth before the edits; the checks below count from here, so earlier steps don't matter.
    const auto undos = page->controller().state()->undo().size();
    panel->setTab(GradeTab::curves);
    auto* curves = panel->findChild<CurvesEditor*>("curves-rgb");
    ASSERT_TRUE(curves);
    ASSERT_TRUE(waitFor([&] { return curves->width() > 100; }));
    const int side = curves->width();
    const QPoint centre(side / 2, side / 2);
    // Up by a quarter of the side lifts the centre point from 0.5 to 0.75.
    gradeDrag(curves, centre, centre - QPoint(0, side / 4));
    EXPECT_EQ(page->controller().state()->undo().size(), undos + 1);
    const Json stored = savedGrade();
    ASSERT_TRUE(stored.is_object()) << gradeProjectOnDisk().dump();
    const Json rgb = stored.at("cv").at("rgb");
    // Stored as [x, y] pairs with both end points, so the added point is at index 1.
    ASSERT_EQ(rgb.size(), 3u) << rgb.dump();
    // The centre is a whole pixel, which for an odd side is half a pixel off, hence the tolerance
    // of one pixel.
    EXPECT_NEAR(rgb[1][0].get<double>(), 0.5, 1.0 / side + 1e-9);
    EXPECT_NEAR(rgb[1][1].get<double>(), 0.75, 1.0 / side + 1e-9);

    panel->setTab(GradeTab::wheels);
    auto* gain = panel->findChild<ColorWheel*>("wheel-gain");
    ASSERT_TRUE(gain);
    ColorWheelDisc* disc = gain->disc();
    ASSERT_TRUE(waitFor([&] { return disc->isVisible() && disc->width() > 20; }));  // the new tab laid out
    const QPoint c(disc->width() / 2, disc->height() / 2);
    // A full width from the centre is twice the radius, so the puck is held at the rim with x = 1.
    gradeDrag(disc, c, c + QPoint(disc->width(), 0));
    EXPECT_EQ(page->controller().state()->undo().size(), undos + 2);
    const Json wheel = savedGrade().at("wh").at("gain");
    ASSERT_TRUE(wheel.is_object() || wheel.is_array()) << wheel.dump();
    // Reads the value through the resolver, so the check doesn't depend on how a wheel is laid out
    // in the JSON.
    const WheelValue stored2 = mainTrackGrade(page->controller().project()->extra())->wheels().gain;
    EXPECT_NEAR(stored2.x, 1, 0.01);
    EXPECT_LE(std::abs(stored2.y), 0.02);
    EXPECT_EQ(stored2.lum, 0);

    window.findChild<KvSheet*>()->close();
    // One undo for the wheel, one for the curve. After both, the grade must be gone altogether, in
    // memory and on disk, not left behind as a neutral one.
    page->controller().undo();
    page->controller().undo();
    EXPECT_FALSE(mainTrackGrade(page->controller().project()->extra()));
    EXPECT_TRUE(savedGrade().is_null());
}

}  // namespace
