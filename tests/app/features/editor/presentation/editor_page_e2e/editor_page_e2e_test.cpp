// The editor page in the real widget tree: a project from a store on disk, keys and a split
// drag sent with QTest, and what reached project.json and prefs.json.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "core/app_log.h"
#include "core/commands.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/split_handle.h"
#include "features/editor/presentation/widgets/timeline_view.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"

#include "support/bare_seams.h"
#include "support/page_player.h"
namespace editor_page_e2e_test {

using namespace tessaro;
using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

namespace {

// Drives one editor page through playback, splitting, deleting, undo, a timeline resize and
// compact scrolling, checking the live model and then the files it is saved to. The steps build on
// each other: the delete needs the two clips made by the split, and the undo needs the delete. The
// page lives in an inner scope, so that the checks after it see what its destruction gives back.
// The home directory comes from the TESSARO_HOME environment variable, which must be set before
// the test runs.
const std::string kId = "prj_e2epage0000001";

std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }

void writeProject() {
    const auto dir = home() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    // One clip covers 0 to 5000 ms, so a cut at 1000 falls inside it. The text layer starts at 0,
    // which is the value the later undo has to bring back.
    Json p = {{"v", 2}, {"id", kId}, {"name", "Trip"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()}, {"durationMs", 5000},
                                        {"w", 1280}, {"h", 720}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 5000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"tracks", Json::object()},
              {"layers", Json::array({{{"id", "lyr_t"}, {"type", "text"}, {"s", 0}, {"e", 3000}, {"text", "Hi"}}})}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// Reads and parses the file anew on each call, so a polling condition sees the latest save.
Json projectOnDisk() { return Json::parse(tk::readFile(home() / "projects" / kId / "project.json")); }
std::size_t clipsOnDisk() { return projectOnDisk()["timeline"].size(); }

// Delivers the event straight to the widget. The buttons argument is the state after the event, as
// Qt defines it: left held for a press or move, none for the release.
void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(EditorPageEndToEnd, KeysSplitDeleteUndoAndTimelineHandle) {
    KvScale::set(1.0);
    // The store has to be in place before the page is built, so that the split size dragged below
    // goes to the prefs file in the test home.
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
    writeProject();
    // Dark mode is counted as a depth, so the test compares against the value found here and does
    // not assume zero.
    const int darkBefore = KvTheme::forcedDarkDepth();
    LocalPlayer* local = nullptr;
    // Must be set before the screen is constructed, so that it gets the local player in place of
    // the native one. The screen owns the player; local only borrows the pointer and is valid
    // while the page lives.
    EditorScreen::playerHandleFactory() = [&local](NativePreviewPlayer&) {
        auto p = std::make_unique<LocalPlayer>(5000);
        local = p.get();
        return p;
    };
    {
        // Declared before the window so that it is destroyed after it: the window owns the page as
        // its central widget, and the page was given this container.
        tk::ProviderContainer container;
        QMainWindow window;
        window.resize(1360, 860);
        tessaro_test::BareEditorPanels panels;
        auto* page = new EditorScreen(container, panels, kId);
        window.setCentralWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(KvTheme::forcedDarkDepth(), darkBefore + 1);
        EditorController& ctl = page->controller();
        ASSERT_TRUE(waitFor([&] { return ctl.state() && page->region("timeline"); }));
        // The regions others build stand as named placeholders.
        EXPECT_NE(page->findChild<QWidget*>("slot-topbar"), nullptr);
        EXPECT_NE(page->findChild<QWidget*>("slot-inspector"), nullptr);  // three columns at 1360
        QWidget* body = page->findChild<QWidget*>("editor-body");
        ASSERT_NE(body, nullptr);
        body->setFocus();
        // Keys act through the registered commands, so wait until the page has put its split
        // command in place before sending the first one.
        ASSERT_TRUE(waitFor([&] { return bool(AppCommands::instance().editor().split); }));

        // Space plays and pauses through the key map.
        ASSERT_NE(local, nullptr);
        QTest::keyClick(body, Qt::Key_Space);
        EXPECT_TRUE(local->isPlaying);
        QTest::keyClick(body, Qt::Key_Space);
        EXPECT_FALSE(local->isPlaying);

        // S at 1 s splits the clip.
        local->seek(fromMs(1000));
        QTest::keyClick(body, Qt::Key_S);
        ASSERT_EQ(ctl.project()->timeline().size(), 2u);
        // The model changes at once but the save follows later, so the file is polled while the
        // model is checked directly.
        ASSERT_TRUE(waitFor([] { return clipsOnDisk() == 2; }));

        // Delete with Alt on the first clip closes the space.
        ctl.select(0);
        QTest::keyClick(body, Qt::Key_Backspace, Qt::AltModifier);
        ASSERT_EQ(ctl.project()->timeline().size(), 1u);
        // A single remaining entry that is not a gap shows that the space was closed, not just the
        // first clip swapped for an empty stretch.
        EXPECT_FALSE(ctl.project()->timeline()[0]->isGap());
        ASSERT_TRUE(waitFor([] { return clipsOnDisk() == 1; }));

        // Ctrl+Z brings it back.
        QTest::keyClick(body, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(ctl.project()->timeline().size(), 2u);
        ASSERT_TRUE(waitFor([] { return clipsOnDisk() == 2; }));

        // Dragging the desktop timeline handle up by 50 px makes the timeline 50 taller and stores it.
        auto* handle = page->findChild<SplitHandle*>("split-timeline-desktop");
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->isVisible());
        // The default size is read before the drag because the stored value is expected to be that
        // default plus 50. This holds only while no earlier drag has changed the size.
        const double def = page->model().view().desktopTimeline.def;
        const int before = page->timeline()->height();
        const QPointF c = QRectF(handle->rect()).center();
        // The moves lie 20 and then 50 px above the press point. The expected growth is 50 and not
        // 70, so each move counts from the press and not from the move before.
        send(handle, QEvent::MouseButtonPress, c, Qt::LeftButton);
        send(handle, QEvent::MouseMove, c - QPointF(0, 20), Qt::LeftButton);
        send(handle, QEvent::MouseMove, c - QPointF(0, 50), Qt::LeftButton);
        send(handle, QEvent::MouseButtonRelease, c - QPointF(0, 50), Qt::NoButton);
        // Rebuilds now, so that the height read next already reflects the drag.
        page->buildNow();
        EXPECT_EQ(page->timeline()->height(), before + 50);
        const Json prefs = Json::parse(tk::readFile(home() / "prefs.json"));
        ASSERT_TRUE(prefs.contains("editor.split.timeline.desktop")) << prefs.dump();
        EXPECT_DOUBLE_EQ(prefs["editor.split.timeline.desktop"].get<double>(), def + 50);

        // A bar drag (a checkpoint, then history-free steps) undoes in one step.
        const auto w = page->model().timelineWiring();
        const auto undos = ctl.state()->undo().size();
        // The checkpoint adds the one undo entry; the three timing calls add none. The layer ends
        // at a start of 300, and one undo takes it back to 0, skipping 100 and 200.
        w.onLayerCheckpoint();
        for (std::int64_t s : {100, 200, 300}) w.onLayerTiming("lyr_t", s, s + 3000);
        EXPECT_EQ(ctl.state()->undo().size(), undos + 1);
        EXPECT_EQ(ctl.project()->layer("lyr_t")->start(), 300);
        ctl.undo();
        EXPECT_EQ(ctl.project()->layer("lyr_t")->start(), 0);

        // A compact window 559 high keeps the preview's fixed height and scrolls as one column;
        // 560 high fits and the wheel moves nothing.
        auto wheel = [&](int dy) {
            const QPointF at(10, 10);
            // The pixel delta is left empty and the angle delta carries the movement; 120 is one
            // notch of an ordinary wheel, and a negative value scrolls down.
            QWheelEvent e(at, page->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(page, &e);
        };
        for (const auto& [height, scrolls] : {std::pair{559, true}, std::pair{560, false}}) {
            window.resize(500, height);
            // The resize has to reach the page before it is rebuilt, or the build would use the
            // old height.
            ASSERT_TRUE(waitFor([&] { return page->height() == height; }));
            page->buildNow();
            QWidget* topbar = page->region("topbar");
            ASSERT_NE(topbar, nullptr);
            const int top = topbar->y();
            // 0.62 × 559 is 346.58, so a tolerance of one pixel leaves room for rounding to a
            // whole height.
            if (scrolls) { EXPECT_NEAR(page->region("preview")->height(), 0.62 * 559, 1.0); }
            wheel(-120);
            // Scrolling down moves the top bar up, giving a smaller y. The same check covers both
            // heights: at 560 the comparison must come out false.
            EXPECT_EQ(topbar->y() < top, scrolls) << height;
            wheel(120);
            EXPECT_EQ(topbar->y(), top) << height;
        }
    }
    // The factory outlives this test and its lambda refers to a local variable here, so it is
    // cleared before that variable goes away.
    EditorScreen::playerHandleFactory() = nullptr;
    // Closing the page gives the palette back and removes its commands.
    EXPECT_EQ(KvTheme::forcedDarkDepth(), darkBefore);
    EXPECT_FALSE(AppCommands::instance().editor().split);
}

}  // namespace

}  // namespace editor_page_e2e_test
