// The pen and the brush in the real editor page, offscreen: a project from a
// store on disk with a clip made by ffmpeg, the chrome's tool buttons, real
// mouse, touch and key events on the preview, and what reached project.json.
#include "support/editor_page_rig.h"
#include "support/fixtures.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/drawing_tool.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "features/editor/presentation/drawing/drawing_hookup.h"
#include "features/editor/presentation/drawing/drawing_toolbar.h"
#include "app/app_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include "support/page_player.h"
#include "support/gallery_shot.h"
#include "support/settled.h"
#include "core/ui/kv_pressable.h"

namespace tessaro::test {
namespace {

using tessaro_test::LocalPlayer;

using tessaro_test::waitFor;

// Runs pen and brush sessions against a whole editor page and checks the results in the
// controller's project and undo stack, in the drawing tool's own state and in project.json on
// disk. SetUp writes a one-clip project and opens the page on it; the helpers then turn frame
// fractions or canvas points into window points and send Qt events there, so hit testing and focus
// take part. Interface scale, brush settings and the player factory are process-wide, so SetUp
// sets them before the page exists. The parameterized fixture reuses this setup to take pictures
// at two scales.
const std::string kId = "prj_e2edrawing0001";

// The environment is read on each call; the projects and prefs.json both live below this one
// directory.
std::filesystem::path storeHome() {
    return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString());
}

// The clip has the same 9:16 shape as the 1080 × 1920 frame atFrac() assumes. Layers start empty,
// so the tests can count from zero.
void writeProject() {
    const auto dir = storeHome() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    const auto clip = Fixtures::video({.width = 108, .height = 192, .seconds = 4});
    // Each test writes the same project id, and without this option copy_file fails when a.mp4 is
    // left from an earlier test.
    std::filesystem::copy_file(clip, dir / "media/a.mp4", std::filesystem::copy_options::overwrite_existing);
    Json p = {{"v", 2}, {"id", kId}, {"name", "Sketch"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()}, {"durationMs", 4000},
                                        {"w", 108}, {"h", 192}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "vertical"}}}, {"stage", "ready"},
              {"tracks", Json::object()}, {"layers", Json::array()}};
    // Replacing the document also drops the layers an earlier test saved under this id.
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// Reads the file afresh on each call, so a polling caller sees a save that landed in between.
Json projectOnDisk() { return Json::parse(tk::readFile(storeHome() / "projects" / kId / "project.json")); }

QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    return dir;
}

// The window owns the page once it is the central widget; the raw pointers below only borrow.
// Helpers that use ASSERT return void, and a failure in one leaves that helper only, not the
// calling test.
class DrawingEditorE2e : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, so the override in the gallery fixture takes
    // effect.
    virtual double uiScale() const { return 1.0; }
    void SetUp() override {
        // Comes first because the window size below, and the page built after it, are computed
        // from the current scale.
        KvScale::set(uiScale());
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(storeHome() / "prefs.json"));
        writeProject();
        // The notifier outlives a test, so brush changes made by an earlier one would otherwise
        // carry over.
        brushSettingsNotifier().setValue(BrushSettings{});
        // Has to be installed before the page is made. The lambda captures this fixture, so
        // TearDown must remove it again.
        EditorScreen::playerHandleFactory() = [this](NativePreviewPlayer&) {
            auto p = std::make_unique<LocalPlayer>(4000, false);
            // The caller gets ownership of the player; this pointer is a borrowed one for seeking
            // and for the frame source.
            player = p.get();
            return p;
        };
        window.resize(KvScale::ipx(1360), KvScale::ipx(860));
        page = new EditorScreen(container, panels, kId);
        window.setCentralWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The project loads asynchronously. Nothing below may touch the state or the preview
        // before both exist.
        ASSERT_TRUE(waitFor([&] { return page->controller().state() && page->region("preview"); }));
        // New layers start at the playhead: this second is the 1000 that the pen test expects as
        // the path's start.
        player->seek(fromMs(1000));
        page->buildNow();
        preview = dynamic_cast<PreviewView*>(page->region("preview"));
        ASSERT_NE(preview, nullptr);
        // Without the engine the preview would sit at 0: it follows the page's playhead instead.
        preview->setFrameSource([p = player] { return PreviewFrameSource{.position = p->pos}; });
        hookup = drawingHookupOf(preview);
        ASSERT_NE(hookup, nullptr);
    }
    // Googletest runs this even when SetUp failed. The page pointer is already set then, because
    // the first ASSERT in SetUp comes after its construction.
    void TearDown() override {
        const auto saved = page->controller().saveNow();
        // An invalid future counts as nothing to wait for. A timeout is ignored, so the cleanup
        // below still runs.
        waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
        // Deleting a child widget detaches it from its parent, so the window does not delete it a
        // second time.
        delete page;
        // Lets the event loop run what the page left queued while the fixture is still alive.
        QTest::qWait(50);
        EditorScreen::playerHandleFactory() = nullptr;
        KvScale::set(1);
    }

    // Looks the button up by object name and rebuilds at once, so the caller can check the new
    // tool's toolbar on the next line.
    void clickTool(const char* key) {
        auto* b = page->findChild<ChromeButton*>(key);
        ASSERT_NE(b, nullptr) << key;
        QTest::mouseClick(b, Qt::LeftButton);
        page->buildNow();
    }
    // A frame fraction of the output in window coordinates.
    QPoint atFrac(double fx, double fy) const {
        // Canvas pixels per output pixel. With k = 0.25 the fraction (0.5, 0.5) lands 135 px right
        // of and 240 px below the canvas corner.
        const double k = preview->canvas().logic().scale();
        const QPointF inPreview = preview->canvas().rect().topLeft() + QPointF(fx * 1080 * k, fy * 1920 * k);
        // Rounds to whole pixels. Equal fractions give equal points, which lets a repeated click
        // hit the first anchor again.
        return preview->mapTo(&window, inPreview.toPoint());
    }
    // Takes canvas pixels as screenPts() returns them, so no scale is applied here.
    QPoint atCanvas(QPointF c) const {
        return preview->mapTo(&window, (preview->canvas().rect().topLeft() + c).toPoint());
    }
    // A mouse event to whatever the window has under the point, as a real pointer would; while a
    // button is held the widget that took the press keeps getting the events (Qt's implicit grab).
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* target = grabbed ? grabbed.data() : window.childAt(at);
        // A point outside the preview, or covered by a widget that is not inside it, fails here
        // instead of quietly drawing nothing.
        ASSERT_TRUE(target == preview || (target && preview->isAncestorOf(target)));
        if (type == QEvent::MouseButtonPress) grabbed = target;
        if (type == QEvent::MouseButtonRelease) grabbed = nullptr;
        const QPointF local = target->mapFrom(&window, QPointF(at));
        // Qt's convention: a move names no button of its own, and the buttons argument is the
        // state after the event, so it is empty on release.
        QMouseEvent e(type, local, window.mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        // Delivery is synchronous, so a test can check the effect on its next line.
        QApplication::sendEvent(target, &e);
    }
    void click(QPoint at) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Sends evenly spaced moves that end exactly on the target. For an offset of (30, 20) in 8
    // steps the first move is (3.75, 2.5), rounded to (4, 3), and the last is (30, 20).
    void drag(QPoint from, QPoint to, int steps = 8) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) mouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Asks for a save but does not wait for it, so the result may still be the previous document.
    // Callers that need the new one poll with waitFor.
    Json layersOnDisk() {
        (void)page->controller().saveNow();
        return projectOnDisk().value("layers", Json::array());
    }
    std::size_t undos() const { return page->controller().state()->undo().size(); }
    // Waits for the window and then for the pressed controls to come to rest, since a grab in
    // mid-motion would differ from run to run.
    void snapshot(const char* tool) {
        tessaro_test::gallerySettle(&window);
        // A control just clicked springs back from its press on the wall clock.
        for (KvPressable* control : window.findChildren<KvPressable*>())
            ASSERT_TRUE(tessaro_test::waitSettled(control)) << control->objectName().toStdString();
        // The scale is part of the name, as in drawing_editor_pen_0.850.png, so the parameterized
        // runs do not overwrite each other.
        const QString name = QString("%1/drawing_editor_%2_%3.png").arg(galleryDir(), tool).arg(uiScale(), 0, 'f', 3);
        ASSERT_TRUE(tessaro_test::galleryMatches(window.grab(), name));
    }

    tessaro_test::ClosingSaveLands closingSave;  // first: it waits once the container has gone
    // Declared before the window and therefore destroyed after it.
    tk::ProviderContainer container;
    AppEditorPanels panels{nullptr};
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* player = nullptr;
    PreviewView* preview = nullptr;
    DrawingHookup* hookup = nullptr;
    // A QPointer turns null if the pressed widget is deleted during a drag, and mouse() then goes
    // back to hit testing.
    QPointer<QWidget> grabbed;
};

// The editor's shots at the gallery's interface scales.
class DrawingEditorGallery : public DrawingEditorE2e, public ::testing::WithParamInterface<double> {
protected:
    double uiScale() const override { return GetParam(); }
    // As a member it exists before SetUp builds the page and lasts until after TearDown.
    tessaro_test::GalleryStillMotion still;
};

// One long session in which the edits are undone before the next phase, so each phase starts from
// the same closed three-anchor path.
TEST_F(DrawingEditorE2e, PenPathAndBrushStrokeReachProjectJson) {
    clickTool("tb-pen");
    ASSERT_EQ(canvasToolNotifier().value(), CanvasTool::pen);
    ASSERT_NE(hookup->toolbar(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), hookup->focusTarget()) << "the surface takes the keys at once";
    EXPECT_EQ(preview->cursor().shape(), Qt::CrossCursor);

    // Three anchors, then the first again: a closed path, selected, in one undo step.
    const auto before = undos();
    for (QPointF f : {QPointF(0.3, 0.4), QPointF(0.7, 0.45), QPointF(0.5, 0.75), QPointF(0.3, 0.4)}) click(atFrac(f.x(), f.y()));
    ASSERT_EQ(undos(), before + 1);
    Json layers = layersOnDisk();
    ASSERT_TRUE(waitFor([&] { return (layers = layersOnDisk()).size() == 1; })) << layers.dump();
    const Json path = layers[0];
    EXPECT_EQ(path.value("type", ""), "shape") << path.dump();
    // Start is the playhead from SetUp and end is the end of the 4000 ms timeline. The default of
    // -1 makes a missing key fail.
    EXPECT_EQ(path.value("s", -1), 1000);
    EXPECT_EQ(path.value("e", -1), 4000);
    const Json shape = path.value("shape", Json::object());
    EXPECT_EQ(shape.value("kind", ""), "path") << path.dump();
    EXPECT_EQ(shape.value("pts", Json::array()).size(), 3u);
    // The file marks only openness here: a missing "open" counts as closed.
    EXPECT_FALSE(shape.value("open", false));
    const LayerId pathId = path.value("id", "");
    EXPECT_EQ(page->controller().state()->selectedLayer(), std::optional<LayerId>(pathId));
    EXPECT_EQ(drawingDraftLength().value(), 0);

    // Redo has to bring the layer back under its old id, because the steps below keep using
    // pathId.
    page->controller().undo();
    EXPECT_EQ(page->controller().project()->layers().size(), 0u);
    page->controller().redo();
    ASSERT_NE(page->controller().project()->layer(pathId), nullptr);
    // The pen edits anchors of the selected layer only, so the test sets the selection itself
    // after undo and redo.
    page->controller().selectLayer(pathId);
    page->buildNow();

    // Dragging an anchor of the selected path is one undo step.
    hookup->surface().sync();
    const auto anchors = hookup->surface().tool().screenPts(PenTarget::layer);
    ASSERT_EQ(anchors.size(), 3u);
    const auto beforeDrag = undos();
    // Index 1, the anchor clicked at (0.7, 0.45). The undo after each edit puts it back here, so
    // the point stays valid for the later clicks.
    const QPoint a0 = atCanvas(anchors[1].p());
    // Eight moves reach the tool, yet the whole gesture may cost only one undo step.
    drag(a0, a0 + QPoint(30, 20));
    EXPECT_EQ(undos(), beforeDrag + 1);
    const auto* edited = page->controller().project()->layer(pathId)->asImage();
    ASSERT_TRUE(edited && edited->shape());
    page->controller().undo();
    EXPECT_EQ(undos(), beforeDrag);

    // A right click on an anchor opens the pen's menu; "Delete point" leaves an open two-anchor path.
    mouse(QEvent::MouseButtonPress, a0, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, a0, Qt::NoButton, Qt::RightButton);
    KvContextMenu* menu = nullptr;
    // The menu is looked for among the window's children and may take some turns of the event loop
    // to appear.
    ASSERT_TRUE(waitFor([&] { return (menu = window.findChild<KvContextMenu*>()) != nullptr; }));
    ASSERT_NE(menu->rowAt(0), nullptr);
    QTest::mouseClick(menu->rowAt(0), Qt::LeftButton);
    const auto* cut = page->controller().project()->layer(pathId)->asImage();
    ASSERT_TRUE(cut && cut->shape());
    EXPECT_EQ(cut->shape()->points->size(), 2u);
    EXPECT_FALSE(cut->shape()->closed);
    EXPECT_EQ(undos(), beforeDrag + 1);
    page->controller().undo();
    // A menu still on screen could lie over the anchor and take the next click.
    ASSERT_TRUE(waitFor([&] {
        for (auto* m : window.findChildren<KvContextMenu*>())
            if (m->isVisible()) return false;
        return true;
    }));

    // Delete with an anchor selected is the pen's, claimed before the editor's shortcuts,
    // whose Delete would remove the whole layer.
    click(a0);
    // The click on the anchor has to bring the keyboard focus to the drawing surface, or the
    // Delete key would go elsewhere.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, hookup->focusTarget());
    QKeyEvent claim(QEvent::ShortcutOverride, Qt::Key_Delete, Qt::NoModifier);
    // Qt creates events already accepted. Without this the check below would pass even if nobody
    // claimed the key.
    claim.ignore();
    QApplication::sendEvent(focus, &claim);
    EXPECT_TRUE(claim.isAccepted());
    const auto beforeKey = undos();
    QTest::keyClick(focus, Qt::Key_Delete);
    ASSERT_NE(page->controller().project()->layer(pathId), nullptr);
    EXPECT_EQ(page->controller().project()->layer(pathId)->asImage()->shape()->points->size(), 2u);
    EXPECT_EQ(undos(), beforeKey + 1);
    page->controller().undo();

    // Escape passes the pen first: with a draft of two it finishes an open path.
    click(atFrac(0.2, 0.2));
    click(atFrac(0.4, 0.2));
    // Two anchors are enough for a path, so the draft becomes a second layer beside the closed
    // one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(page->controller().project()->layers().size(), 2u);
    page->controller().undo();

    // The brush: a drag adds an unselected "brush" layer; a three-finger tap undoes it.
    clickTool("tb-brush");
    ASSERT_EQ(canvasToolNotifier().value(), CanvasTool::brush);
    const auto layersBefore = page->controller().project()->layers().size();
    // Cleared first, so that the empty selection checked below shows the brush does not select its
    // new layer.
    page->controller().selectLayer(std::nullopt);
    drag(atFrac(0.2, 0.6), atFrac(0.6, 0.65), 12);
    ASSERT_EQ(page->controller().project()->layers().size(), layersBefore + 1);
    const LayerPtr stroke = page->controller().project()->layers().back();
    ASSERT_TRUE(stroke->asImage() && stroke->asImage()->shape());
    EXPECT_EQ(stroke->asImage()->shape()->kind, "brush");
    EXPECT_FALSE(page->controller().state()->selectedLayer().has_value());
    // Searches by id and keeps polling, because the file may still hold the state before the
    // stroke.
    ASSERT_TRUE(waitFor([&] {
        for (const Json& l : layersOnDisk())
            if (l.value("id", "") == stroke->id()) return true;
        return false;
    }));

    // One device for the run: Qt keeps devices registered, and none is ever deleted.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    // Touch points are given in the receiving widget's coordinates, unlike the window points used
    // for the mouse.
    const QPoint c = preview->mapFrom(&window, atFrac(0.5, 0.5));
    // Each statement is one touch event, sent when the temporary sequence is destroyed. Fingers
    // already down have to be listed as stationary in the later ones.
    QTest::touchEvent(preview, screen).press(0, c);
    QTest::touchEvent(preview, screen).stationary(0).press(1, c + QPoint(40, 0));
    QTest::touchEvent(preview, screen).stationary(0).stationary(1).press(2, c + QPoint(80, 0));
    QTest::touchEvent(preview, screen).release(0, c).release(1, c + QPoint(40, 0)).release(2, c + QPoint(80, 0));
    EXPECT_EQ(page->controller().project()->layers().size(), layersBefore) << "undone, and the touches drew nothing";

    // Two fingers pinch the preview 3x: the view and the zoom label follow, nothing is drawn;
    // the label brings the view back.
    QTest::touchEvent(preview, screen).press(0, c);
    QTest::touchEvent(preview, screen).stationary(0).press(1, c + QPoint(40, 0));
    // The distance between the fingers grows from 40 to 120 px, which gives the factor 3 checked
    // below.
    QTest::touchEvent(preview, screen).stationary(0).move(1, c + QPoint(120, 0));
    QTest::touchEvent(preview, screen).release(0, c).release(1, c + QPoint(120, 0));
    EXPECT_NEAR(preview->viewTransform().m11(), 3, 1e-9);
    EXPECT_EQ(page->controller().project()->layers().size(), layersBefore);
    ASSERT_NE(hookup->toolbar()->control("draw-zoom"), nullptr);
    QTest::mouseClick(hookup->toolbar()->control("draw-zoom"), Qt::LeftButton);
    EXPECT_TRUE(preview->viewTransform().isIdentity());

    clickTool("tb-brush");  // a second tap goes back to select
    EXPECT_EQ(hookup->toolbar(), nullptr);
}

// The fourth anchor is not on the first, so the draft stays open for the picture.
TEST_P(DrawingEditorGallery, PenDraftAndBrushColourCard) {
    clickTool("tb-pen");
    for (QPointF f : {QPointF(0.2, 0.35), QPointF(0.55, 0.3), QPointF(0.75, 0.5), QPointF(0.5, 0.62)}) click(atFrac(f.x(), f.y()));
    // A move without buttons is a hover: the draft follows the pointer but gets no fifth anchor.
    mouse(QEvent::MouseMove, atFrac(0.3, 0.7), Qt::NoButton);
    ASSERT_EQ(hookup->surface().tool().state().draftPts.size(), 4u);
    snapshot("pen");
    // Changing the tool drops the pen draft, so the brush picture shows no path.
    clickTool("tb-brush");
    ASSERT_NE(hookup->toolbar(), nullptr);
    QTest::mouseClick(hookup->toolbar()->control("draw-color"), Qt::LeftButton);
    ASSERT_TRUE(hookup->toolbar()->colorsShown());
    snapshot("brush");
}

// Each scale gets a fresh fixture, and so its own page and its own pair of pictures.
INSTANTIATE_TEST_SUITE_P(Scales, DrawingEditorGallery, ::testing::Values(0.85, 1.105));

}  // namespace
}  // namespace tessaro::test
