// The editor page with its real regions: a project from a store on disk, the
// toolbar, the canvas and the top bar driven through the widget tree, and what
// reached project.json.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/application/tool_rail.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "features/editor/presentation/chrome/compact_tool_bar.h"
#include "features/editor/presentation/chrome/editor_toolbar.h"
#include "features/editor/presentation/chrome/editor_top_bar.h"
#include "features/editor/presentation/chrome/editor_transport.h"
#include "features/editor/presentation/chrome/library_strip.h"
#include "features/editor/presentation/chrome/tool_rail_overlay.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/layers/render/layer_boxes.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"

#include "support/editor_page_e2e.h"
namespace editor_regions_e2e_test {

using namespace tessaro;
using tessaro_test::closeEditorPage;
using tessaro_test::openEditorPage;
using tessaro_test::LocalPlayer;
using tessaro_test::projectFileOf;
using tessaro_test::sendAt;
using tessaro_test::tessaroHome;
using tessaro_test::waitFor;

namespace {

// Opens a project in a page built with the application's own panels and drives its regions by
// clicks, keys and pointer drags. The fixture writes a fresh project, opens the page and builds it
// before each test, then closes it while the container is still alive. Tests find widgets by
// region name or object name, act on them, and check the controller or page model first, polling
// project.json where the change must reach the disk. Some state, such as the rail mode, is reached
// through free functions and not through the page.
const std::string kId = "prj_e2eregion00001";

void writeProject() {
    const auto dir = tessaroHome() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    // The layer position x and y are fractions of the frame. The canvas test starts from x 0.3 and
    // expects 0.4 after a drag of a tenth of the width.
    Json p = {{"v", 2}, {"id", kId}, {"name", "Trip"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()}, {"durationMs", 5000},
                                        {"w", 1280}, {"h", 720}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 5000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"tracks", Json::object()},
              {"layers", Json::array({{{"id", "lyr_t"}, {"type", "text"}, {"s", 0}, {"e", 3000}, {"text", "Hello"},
                                       {"x", 0.3}, {"y", 0.3}}})}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

Json projectOnDisk() { return Json::parse(tk::readFile(projectFileOf(kId))); }

Json layerOnDisk(const std::string& id) { return tessaro_test::layerOnDisk(kId, id); }

class EditorRegionsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // A scale of 1 keeps sizes and pointer positions in these tests independent of what an
        // earlier test set.
        KvScale::set(1.0);
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(tessaroHome() / "prefs.json"));
        // The file must exist before the page is opened, because the page loads the project by its
        // id.
        writeProject();
        // Fills in page and local, which are null until then. A failed assert here makes the test
        // body be skipped, so the tests use both pointers without checking them.
        ASSERT_TRUE(openEditorPage(window, page, container, panels, kId, local, 5000));
        page->buildNow();
    }
    void TearDown() override {
        // The last save and the list update after it land while the container lives.
        closeEditorPage(page);
    }
    tessaro_test::ClosingSaveLands closingSave;  // first: it waits once the container has gone
    // Members are destroyed in reverse order, so the window goes before the panels and the
    // container that the page was given.
    tk::ProviderContainer container;
    AppEditorPanels panels{nullptr};
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;
};

TEST_F(EditorRegionsE2e, RegionsAreTheRealPiecesAndFollowThePage) {
    // A region nobody has supplied shows up as a widget named slot- plus the region name, so
    // finding none of them means the real pieces were built.
    for (const char* name : {"topbar", "transport", "toolbar", "compact-toolbar", "tool-rail", "rail-overlay",
                             "library", "preview", "tool-panel"})
        EXPECT_EQ(page->findChild<QWidget*>(QString("slot-") + name), nullptr) << name;
    // Every region is the real piece now.
    EXPECT_EQ(page->findChild<QWidget*>("slot-inspector"), nullptr);

    auto* top = dynamic_cast<EditorTopBar*>(page->region("topbar"));
    auto* transport = dynamic_cast<EditorTransport*>(page->region("transport"));
    auto* toolbar = dynamic_cast<EditorToolbar*>(page->region("toolbar"));
    // A cast gives null for a region of the wrong type, so this stops the test before the pointers
    // are used. They are also kept to check below that a seek does not replace the widgets.
    ASSERT_TRUE(top && transport && toolbar);
    EXPECT_NE(dynamic_cast<PreviewView*>(page->region("preview")), nullptr);
    EXPECT_NE(dynamic_cast<LibraryStrip*>(page->region("library")), nullptr);
    EXPECT_NE(page->findChild<CompactToolBar*>(), nullptr);
    EXPECT_EQ(top->shownTitle(), "Trip");

    // The same bars follow the player: no new widgets, new timecodes.
    local->seek(fromMs(1000));
    EXPECT_EQ(page->region("transport"), transport);
    // The expected text comes from the same formatter the app uses, so this checks the position
    // and length shown, 1 s of 5 s, and not the format.
    EXPECT_EQ(transport->timecode(), transportTimecode(fromMs(1000), fromMs(5000)));
    EXPECT_EQ(toolbar->timecode(), transportTimecode(fromMs(1000), fromMs(5000)));

    // A library tile opens its panel on the page and a second tap closes it.
    page->model().setOpenTool(std::nullopt);
    page->buildNow();
    // Fetched after the rebuild, so the tile belongs to the library strip as it stands with no
    // tool open.
    auto* strip = dynamic_cast<LibraryStrip*>(page->region("library"));
    auto* textsTile = strip->findChild<QWidget*>("lib-tab-texts");
    ASSERT_NE(textsTile, nullptr);
    QTest::mouseClick(textsTile, Qt::LeftButton);
    EXPECT_EQ(page->model().view().openTool, EditorTool::text);
    QTest::mouseClick(textsTile, Qt::LeftButton);
    EXPECT_EQ(page->model().view().openTool, std::nullopt);
}

TEST_F(EditorRegionsE2e, ShapesKeyOpensTheShapesEntryAndClosesItAgain) {
    // The key toggles the panel, so the test has to start with no tool open; otherwise the first
    // press could close one.
    page->model().setOpenTool(std::nullopt);
    page->buildNow();
    QWidget* body = page->findChild<QWidget*>("editor-body");
    ASSERT_NE(body, nullptr);
    body->setFocus();
    QTest::keyClick(body, Qt::Key_U);
    page->buildNow();
    EXPECT_EQ(page->model().view().openTool, EditorTool::stickers);
    // Shapes have no tool of their own: the key opens the stickers tool, and this separate focus
    // value says which entry in it is meant.
    EXPECT_EQ(editorPanelFocus().state(), std::optional<std::string>("shapes"));
    QTest::keyClick(body, Qt::Key_U);
    page->buildNow();
    EXPECT_EQ(page->model().view().openTool, std::nullopt);
}

TEST_F(EditorRegionsE2e, MediaPanelShowsOnlyTheClipHeaderAndItsDangerRow) {
    window.resize(1000, 800);  // two columns: the media panel carries the clip header
    QApplication::processEvents();
    // The clip header describes the selected clip, so a clip is selected before the media tool is
    // opened.
    page->controller().select(0);
    page->model().setOpenTool(EditorTool::media);
    page->buildNow();
    QWidget* header = nullptr;
    // The header is polled for because it may not be there straight after the build; the
    // assignment in the condition leaves it ready for the checks below.
    ASSERT_TRUE(waitFor([&] { return (header = page->findChild<QWidget*>("ml-clip-header")) != nullptr; }));
    EXPECT_EQ(header->findChild<QWidget*>("slot-ClipDangerActions"), nullptr);
    EXPECT_EQ(header->findChild<QWidget*>("slot-ClipInspector"), nullptr);
    EXPECT_EQ(header->findChild<QWidget*>("clip-tabs"), nullptr);  // no inspector tabs in the media panel
    EXPECT_NE(header->findChild<QWidget*>("clip-actions-row"), nullptr);
    EXPECT_NE(header->findChild<QWidget*>("clip-danger-row"), nullptr);
    // Laid out in the real panel, the header and every row in it get the height they ask for.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* clip = header->findChild<QWidget*>("clip-header");
    ASSERT_NE(clip, nullptr);
    // A row squeezed by its layout would end up lower than its size hint. The lookups can give
    // null, so each widget is asserted before it is measured.
    for (QWidget* w : {header, clip, header->findChild<QWidget*>("clip-actions-row"),
                       header->findChild<QWidget*>("clip-danger-row"), header->findChild<QWidget*>("clip-name")}) {
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
    }
}

TEST_F(EditorRegionsE2e, ToolbarSplitReachesProjectJson) {
    local->seek(fromMs(1000));
    auto* split = page->region("toolbar")->findChild<ChromeButton*>("tb-split");
    ASSERT_NE(split, nullptr);
    // The button depends on the playhead: at 1000 ms it stands inside the clip, so a split is
    // possible.
    ASSERT_TRUE(split->enabled());
    QTest::mouseClick(split, Qt::LeftButton);
    ASSERT_EQ(page->controller().project()->timeline().size(), 2u);
    ASSERT_TRUE(waitFor([] { return projectOnDisk()["timeline"].size() == 2; }));
    // The first half must end at the playhead. The default of 0 makes a missing end fail the
    // comparison and not throw.
    EXPECT_EQ(projectOnDisk()["timeline"][0].value("e", 0), 1000);
}

TEST_F(EditorRegionsE2e, CanvasDragThroughTheOverlayIsOneUndoStep) {
    auto* preview = dynamic_cast<PreviewView*>(page->region("preview"));
    ASSERT_NE(preview, nullptr);
    const LayerCanvasLogic& logic = preview->canvas().logic();
    // The box is computed with the canvas's own renderer and time, so the press lands on the text
    // where it is really drawn.
    const auto box = boxOf(logic._renderer(), *page->controller().project()->layer("lyr_t"), logic.props().timeMs);
    ASSERT_TRUE(box);
    // Goes from canvas units to preview pixels: the centre is scaled and then shifted by the
    // corner of the drawn frame. A centre of (300, 200) at scale 0.5 with the corner at (20, 10)
    // gives (170, 110).
    const QPointF inPreview = preview->boxRect().topLeft() + box->center * logic.scale();
    const QPoint at = preview->mapTo(&window, inPreview.toPoint());
    // The rail overlay lies on top of the preview and lets the pointer through.
    QWidget* under = window.childAt(at);
    ASSERT_TRUE(under == preview || preview->isAncestorOf(under)) << under->objectName().toStdString();

    const auto undos = page->controller().state()->undo().size();
    // A tenth of the drawn frame's width, which moves x by 0.1. For a frame 600 px wide that is 60
    // px, sent as six moves 10 px apart.
    const double dx = 0.1 * preview->boxRect().width();
    // Points are in window coordinates and the events go to the window, not to the preview, so the
    // overlay lying between them is part of what is tested.
    sendAt(&window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i)
        sendAt(&window, QEvent::MouseMove, at + QPoint(int(dx * i / 6), 0), Qt::NoButton, Qt::LeftButton);
    sendAt(&window, QEvent::MouseButtonRelease, at + QPoint(int(dx), 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(page->controller().state()->undo().size(), undos + 1) << "one drag, one undo step";
    const auto* moved = page->controller().project()->layer("lyr_t")->asText();
    ASSERT_NE(moved, nullptr);
    // Pointer positions are cut to whole pixels, so the layer may stop slightly short of 0.4; the
    // tolerance covers that.
    EXPECT_NEAR(moved->x(), 0.4, 0.01);
    // Saves are debounced; write now.
    (void)page->controller().saveNow();
    ASSERT_TRUE(waitFor([] { return std::abs(layerOnDisk("lyr_t").value("x", 0.0) - 0.4) < 0.01; }))
        << projectOnDisk()["layers"].dump();
    page->controller().undo();
    // The tight tolerance is right here: undo brings back the stored position, with no pixel
    // rounding involved.
    EXPECT_NEAR(page->controller().project()->layer("lyr_t")->asText()->x(), 0.3, 1e-9);

    // With the hand on, the overlay takes the pointer instead.
    railModeNotifier().setValue(RailTool::hand);
    EXPECT_EQ(window.childAt(at)->objectName(), "rail-hand-surface");
    // The rail mode is shared and not owned by this page, so it is cleared for the tests that run
    // after this one.
    railModeNotifier().setValue(std::nullopt);
}

TEST_F(EditorRegionsE2e, ExportButtonOpensTheExportSheet) {
    auto* top = dynamic_cast<EditorTopBar*>(page->region("topbar"));
    ASSERT_NE(top, nullptr);
    // Checked before the click so that the sheet found afterwards must have been opened by it.
    EXPECT_EQ(window.findChild<KvSheet*>(), nullptr);
    QTest::mouseClick(top->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return window.findChild<KvSheet*>() != nullptr; }));
}

}  // namespace

}  // namespace editor_regions_e2e_test
