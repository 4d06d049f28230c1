// The real editor page over the real engine: a curve drag in the track grade sheet brightens
// the paused preview frame of a mid-grey clip, a gain wheel pushed to red reddens it, and two
// undos bring the frame back.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QProcess>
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
#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"
#include "support/settled.h"

using namespace tessaro;

namespace {

// Polls `pred` about every 20 ms, and `QTest::qWait` keeps the event loop running so queued UI and
// engine work can proceed in between. Only the sleeps count towards `ms`: the default 30000 means
// 1500 waits, and a slow predicate stretches the real limit. The last call after the loop catches
// a change that arrived during the final sleep.
template <typename Pred>
bool previewWaitFor(Pred pred, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

// A null frame gives an invalid colour whose channels read 0, so a wait for a brighter or redder
// centre just goes on polling.
QColor centreOf(const QImage& f) { return f.isNull() ? QColor() : f.pixelColor(f.width() / 2, f.height() / 2); }

// Multiplying by `i` before dividing by 8 puts the eighth move exactly on `to`, so the release
// adds no further jump.
void previewDrag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, from + (to - from) * i / 8);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

TEST(GradePreviewE2e, CurveAndWheelDragsChangeThePausedFrameAndUndoRestoresIt) {
    const std::string id = "prj_e2egradepv0001";
    // TESSARO_HOME has to be set before the test runs; if it were empty, `home` would be a
    // relative path and the project would land under the working directory.
    const auto home = std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString());
    const auto dir = home / "projects" / id;
    std::filesystem::create_directories(dir / "media");
    const QString clip = QString::fromStdString((dir / "media/grey.mp4").string());
    // Mid grey leaves room both to brighten and to redden. The 4 s length matches the `durationMs`
    // and the segment end of 4000 in the project below. A missing ffmpeg also fails here, since
    // `execute` then returns a negative code.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=0x808080:s=320x180:d=4:r=30", "-pix_fmt", "yuv420p", clip}),
              0);
    // The timeline segment refers to its source by the id `src_1`, so the two must stay equal. The
    // file is written before the page is built with the same `id`.
    Json p = {{"v", 2}, {"id", id}, {"name", "Grey"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", clip.toStdString()}, {"durationMs", 4000}, {"w", 320},
                                        {"h", 180}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"tracks", Json::object()}, {"layers", Json::array()}};
    tk::writeFileAtomically(dir / "project.json", p.dump());

    // The registrar gets the default texture registry, the same one the test later reads its
    // frames from.
    tk::PluginRegistrar registrar{"KalvioEnginePlugin", tk::platformMessenger(), tk::defaultTextureRegistry()};
    auto plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    KvScale::set(1.0);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home / "prefs.json"));
    AppEditorPanels panels{nullptr};
    tk::ProviderContainer container;
    QMainWindow window;
    window.resize(1360, 860);
    // The page is handed `container` and `panels`, which live on this stack frame, and is deleted
    // by hand at the end while both still exist.
    auto* page = new EditorScreen(container, panels, id);
    window.setCentralWidget(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(previewWaitFor([&] { return page->controller().state() && page->region("preview"); }));
    page->buildNow();
    ASSERT_TRUE(previewWaitFor([&] { return page->player().textureId().has_value(); }));
    const auto tex = *page->player().textureId();
    page->playerHandle().seek(fromMs(1000));
    ASSERT_TRUE(previewWaitFor([&] { return !tk::defaultTextureRegistry().latestFrame(tex).isNull(); }));
    // The wait above accepts the first frame of any kind, so this pause gives the frame at 1000 ms
    // time to arrive. `before` is the baseline for the brightening and undo checks, and a stale
    // frame would skew both.
    QTest::qWait(300);
    const QColor before = centreOf(tk::defaultTextureRegistry().latestFrame(tex));

    EditorMenu menu = page->menus().trackMenu("video");
    // The entry is found by its localised label, so the lookup follows whatever language is
    // active.
    auto entry = std::find_if(menu.begin(), menu.end(),
                              [](const EditorMenuEntry& e) { return e.label == L10n::of().cgTrackColor(); });
    ASSERT_NE(entry, menu.end());
    entry->action();
    ASSERT_TRUE(previewWaitFor([&] { return window.findChild<TrackGradeContent*>() != nullptr; }));
    ColorGradePanel* panel = window.findChild<TrackGradeContent*>()->panel();
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(panel));  // the sheet's opening
    panel->setTab(GradeTab::curves);
    auto* curves = panel->findChild<CurvesEditor*>("curves-rgb");
    // The drag points are computed from this width, so the editor must have been laid out first.
    ASSERT_TRUE(previewWaitFor([&] { return curves->width() > 100; }));
    const int side = curves->width();
    // Width serves for both axes, treating the editor as a square. With a side of 200 the drag
    // runs from (100, 100) to (100, 50); a smaller y is higher on screen, which lifts the middle
    // of the curve.
    previewDrag(curves, QPoint(side / 2, side / 2), QPoint(side / 2, side / 2 - side / 4));
    EXPECT_TRUE(previewWaitFor([&] {
        return centreOf(tk::defaultTextureRegistry().latestFrame(tex)).green() >= before.green() + 40;
    })) << before.green() << " -> " << centreOf(tk::defaultTextureRegistry().latestFrame(tex)).green();

    panel->setTab(GradeTab::wheels);
    ColorWheelDisc* disc = nullptr;
    // The wheel is looked up again on each poll, and the disc must be visible and wider than 20
    // pixels before its centre is used.
    ASSERT_TRUE(previewWaitFor([&] {
        auto* wheel = panel->findChild<ColorWheel*>("wheel-gain");
        disc = wheel ? wheel->disc() : nullptr;
        return disc && disc->isVisible() && disc->width() > 20;
    }));
    const QPoint c(disc->width() / 2, disc->height() / 2);
    // The drag ends well past the rim: on a disc 100 wide it goes from (50, 50) to (150, 50).
    previewDrag(disc, c, c + QPoint(disc->width(), 0));
    // Red is compared with blue in the same frame, so the brightening left by the curve drag
    // cannot satisfy this check by itself.
    EXPECT_TRUE(previewWaitFor([&] {
        const QColor now = centreOf(tk::defaultTextureRegistry().latestFrame(tex));
        return now.red() >= now.blue() + 40;
    }));

    window.findChild<KvSheet*>()->close();
    // One undo for each drag. Afterwards the project must hold no track grade at all, not merely a
    // neutral one.
    page->controller().undo();
    page->controller().undo();
    EXPECT_FALSE(mainTrackGrade(page->controller().project()->extra()));
    // The preview follows the undo later, hence the wait. A difference of 3 levels is accepted,
    // far below the 40 the drags had to reach.
    EXPECT_TRUE(previewWaitFor([&] {
        const QColor now = centreOf(tk::defaultTextureRegistry().latestFrame(tex));
        return std::abs(now.green() - before.green()) <= 3 && std::abs(now.red() - before.red()) <= 3;
    }));
    // The save is given time to finish before the page that owns the controller is deleted.
    const auto saved = page->controller().saveNow();
    previewWaitFor([&] { return !saved.isValid() || saved.isCompleted(); });
    delete page;
    QTest::qWait(100);
}

}  // namespace
