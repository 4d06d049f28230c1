// The three panels as widgets over a real controller: what each shows for the
// selection and the focus, taps that add layers and clips, the drawing section
// following the shared tools, a tile drag, and gallery pictures for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "app/features/editor/application/editor_fixture.h"
#include "app/features/editor/presentation/content_tool_panels/thumb_engine.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/theme/kv_theme_data.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/panel_notifiers.h"
#include "core/ui/library_drag.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/media_bin.h"
#include "features/editor/presentation/panels/stickers_panel.h"
#include "features/editor/presentation/panels/text_tool_panel.h"
#include "toolkit/input/drag_session.h"
#include "toolkit/state/provider.h"
#include "support/gallery_shot.h"

namespace tessaro::test {
namespace {

// Fills the whole window with the theme's surface colour, looked up at each paint, so a grabbed
// picture has a themed background behind the panel.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KvColors::surface()); }
};

// Delivers press and release before it returns, so a test can check the result on the next line.
// The point is in the widget's own coordinates.
void click(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(w, b, Qt::NoModifier, at);
}

// A controller on the real clock with a playhead the panels read and move.
class PanelRig : public ::testing::Test {
protected:
    std::shared_ptr<MemoryEditorStore> store = std::make_shared<MemoryEditorStore>();
    // Null until open() runs.
    std::unique_ptr<EditorController> ctl;
    tk::ProviderContainer container;
    // Written by the tests to place the playhead and by the seek callback when a panel moves it.
    Micros playhead = 0;
    // A plain flag that notifies nobody. After changing it, call refresh() on a panel that already
    // exists.
    bool threeColumns = false;
    // The panel's calls to seek and play in the order they came, with seek times in milliseconds.
    std::vector<std::string> player;
    // Shared with the controller's services, so a test can read which files were asked for.
    std::shared_ptr<ThumbEngine> engine = std::make_shared<ThumbEngine>();

    // Makes the given project the only one in the store, then opens it by id. Call it before
    // env(), which copies the raw controller pointer. A second call destroys the first controller,
    // so no panel may still be using it.
    void open(ProjectPtr p) {
        store->list = std::vector<ProjectPtr>{p};
        ctl = std::make_unique<EditorController>(p->id(), store);
        ctl->setServices({.engine = engine});
    }
    // The callbacks capture the fixture and read its fields when called, so a test can move the
    // playhead after building a panel. Panels must not outlive the fixture; here they are locals
    // of the test body or children of a local window.
    ToolPanelEnv env() {
        ToolPanelEnv e;
        e.ctl = ctl.get();
        e.container = &container;
        e.position = [this] { return playhead; };
        e.seek = [this](Micros t) {
            playhead = t;
            player.push_back("seek " + std::to_string(toMs(t)));
        };
        e.play = [this] { player.push_back("play"); };
        e.threeColumns = [this] { return threeColumns; };
        return e;
    }
    ProjectPtr proj() const { return ctl->project(); }
    // The focus is shared by all panels, so a value such as "shapes" left behind would change what
    // the next test's panel shows.
    void TearDown() override { editorPanelFocus().setState(std::nullopt); }
};

// The id also gives the path and name: "v" becomes /tmp/v.mov, the path that the media tile test
// expects the engine to receive.
MediaSourcePtr video(const std::string& id, std::int64_t ms) {
    return std::make_shared<const MediaSource>(
        MediaSource{.id = id, .path = "/tmp/" + id + ".mov", .duration = fromMs(ms), .width = 1920, .height = 1080,
                    .name = id + ".mov"});
}

TEST_F(PanelRig, TextPanelIsTheInspectorOrTheAddControls) {
    open(makeProject({.layers = {textLayer("t1", 12345, 15000)}, .segments = {clip("v", 0, 20000)},
                      .sources = {video("v", 20000)}}));
    TextToolPanel panel(env());
    EXPECT_NE(panel.findChild<QWidget*>("text-add"), nullptr);
    EXPECT_NE(panel.findChild<QWidget*>("slot-TextTemplatesGrid"), nullptr);
    auto* row = panel.findChild<QWidget*>("text-row-t1");
    ASSERT_NE(row, nullptr);

    // A row selects its layer and seeks there without playing.
    row->resize(300, 34);
    // The panel is never shown, so the row gets its size by hand to make sure the point lies
    // inside it.
    click(row, QPoint(10, 10));
    EXPECT_EQ(ctl->state()->selectedLayer(), "t1");
    EXPECT_EQ(player, (std::vector<std::string>{"seek 12345"}));
    // Lets queued work run before looking up children, since the add button must be gone by then.
    QApplication::processEvents();
    // Selected, two columns: only the inspector, keyed by the layer.
    EXPECT_EQ(panel.inspected(), "t1");
    EXPECT_NE(panel.findChild<QWidget*>("slot-TextInspector"), nullptr);
    EXPECT_EQ(panel.findChild<QWidget*>("text-add"), nullptr);

    // With the inspector in its own column the add controls stay.
    threeColumns = true;
    panel.refresh();
    QApplication::processEvents();
    auto* add = panel.findChild<QWidget*>("text-add");
    ASSERT_NE(add, nullptr);
    // Drops the row's seek, so the last check sees only what the add button caused.
    player.clear();
    playhead = fromMs(19000);
    add->resize(200, 40);
    click(add, QPoint(20, 20));
    const LayerPtr added = proj()->layers().back();
    // If nothing had been added, the last layer would still be t1 and the checks below would read
    // the wrong one.
    ASSERT_NE(added->id(), "t1");
    EXPECT_EQ(added->asText()->text(), "Your text");
    // The new layer is 3000 ms long. From the playhead at 19000 it would end at 22000, past the
    // clip's end at 20000, so it moves back to start at 17000. The seek goes to that start, not to
    // the old playhead.
    EXPECT_EQ(added->start(), 17000);
    EXPECT_EQ(added->end(), 20000);
    EXPECT_EQ(ctl->state()->selectedLayer(), added->id());
    EXPECT_EQ(player, (std::vector<std::string>{"seek 17000", "play"}));
}

TEST_F(PanelRig, StickersPanelFollowsFocusAndAddsEmoji) {
    BrandSpec brand;
    brand.palette = {0xFF112233, 0xFF445566};
    open(makeProject({.segments = {clip("v", 0, 10000)}, .sources = {video("v", 10000)}})->copyWith({.brand = brand}));
    // The tool is shared between tests, so set it before any panel reads it.
    canvasToolNotifier().setValue(CanvasTool::select);
    {
        // Set before the panel is built, so its first content already follows the focus. The block
        // destroys this panel before the focus is cleared for the next one.
        editorPanelFocus().setState(std::string("shapes"));
        StickersToolPanel shapes(env());
        EXPECT_EQ(shapes.findChild<QWidget*>("sticker-photo"), nullptr);
        EXPECT_EQ(shapes.findChild<QWidget*>("stickers-emoji"), nullptr);
        EXPECT_NE(shapes.findChild<QWidget*>("slot-ShapeLibraryGrid"), nullptr);
        EXPECT_NE(shapes.findChild<QWidget*>("stickers-drawing"), nullptr);
    }
    editorPanelFocus().setState(std::nullopt);
    StickersToolPanel panel(env());
    // The grid needs a real layout before tileRect() can give a point to click.
    panel.resize(340, 1200);
    panel.show();
    ASSERT_NE(panel.findChild<QWidget*>("sticker-photo"), nullptr);
    auto* grid = panel.findChild<EmojiGrid*>("stickers-emoji");
    ASSERT_NE(grid, nullptr);
    QApplication::processEvents();
    playhead = fromMs(2000);
    click(grid, grid->tileRect(0).center());
    const ImageLayer* emoji = proj()->layers().back()->asImage();
    ASSERT_TRUE(emoji);
    EXPECT_EQ(*emoji->emoji(), "🔥");
    // Unlike the late text layer above, this one has room: the clip runs to 10000, so the layer
    // starts exactly at the playhead.
    EXPECT_EQ(emoji->start(), 2000);
    EXPECT_EQ(player, (std::vector<std::string>{"seek 2000", "play"}));
    // The new picture layer is selected: two columns show its inspector.
    QApplication::processEvents();
    EXPECT_NE(panel.findChild<QWidget*>("slot-ImageInspector"), nullptr);
}

// Needs no project or controller. The section is built from a palette alone and listens to the
// shared tool and brush notifiers.
TEST_F(PanelRig, DrawingSectionFollowsToolAndBrushInPlace) {
    canvasToolNotifier().setValue(CanvasTool::select);
    brushSettingsNotifier().setValue(BrushSettings{});
    DrawingSection section({0xFF112233});
    EXPECT_EQ(section.findChild<KvSlider*>("brush-width"), nullptr);
    canvasToolNotifier().setValue(CanvasTool::brush);
    EXPECT_EQ(section.shownTool(), CanvasTool::brush);
    auto* width = section.findChild<KvSlider*>("brush-width");
    ASSERT_NE(width, nullptr);
    // Brush width is stored as a fraction and shown multiplied by 1080, so the 100.0 / 1080 set
    // below reads "100 px".
    EXPECT_EQ(width->valueText(), "22 px");
    auto* picker = section.findChild<KvColorPicker*>("brush-color");
    ASSERT_NE(picker, nullptr);
    // The palette colour given to the constructor must be offered among the picker's swatches.
    EXPECT_NE(std::find(picker->shownSwatches().begin(), picker->shownSwatches().end(), 0xFF112233u),
              picker->shownSwatches().end());
    brushSettingsNotifier().setValue(brushSettingsNotifier().value().copyWith({.width = 100.0 / 1080}));
    // The same pointer proves that the slider was kept. A rebuilt one would be a different object,
    // even with the right text.
    EXPECT_EQ(section.findChild<KvSlider*>("brush-width"), width) << "updated in place";
    EXPECT_EQ(width->valueText(), "100 px");
    canvasToolNotifier().setValue(CanvasTool::select);
    // The slider appeared at once, but its removal is checked only after queued events have run.
    QApplication::processEvents();
    EXPECT_EQ(section.findChild<KvSlider*>("brush-width"), nullptr);
    // Puts the shared brush back to its defaults for later tests.
    brushSettingsNotifier().setValue(BrushSettings{});
}

TEST_F(PanelRig, MediaTilesTapAndDrag) {
    auto still = std::make_shared<const MediaSource>(MediaSource{
        .id = "s", .path = "/tmp/s.still.mov", .duration = fromMs(300000), .kind = "video", .extra = {{"still", "/tmp/s.png"}}});
    auto hidden = std::make_shared<const MediaSource>(MediaSource{.id = "h", .path = "/tmp/h.mov", .extra = {{"hidden", true}}});
    // Three sources but two expected tiles: the one marked hidden must not get any.
    open(makeProject({.segments = {clip("v", 0, 5000)}, .sources = {video("v", 5000), hidden, still}}));
    QWidget window;
    window.resize(400, 800);
    // The window owns the panel and deletes it.
    auto* panel = new MediaToolPanel(env(), &window);
    panel->resize(360, 780);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MediaTileGrid* grid = panel->grid();
    const auto rects = grid->keyedRects();
    EXPECT_EQ(rects.keys(), (QStringList{"ml-tile-s", "ml-tile-v"}));
    EXPECT_FALSE(panel->findChild<QWidget*>("mlEmpty")->isVisible());
    // The movie asks the engine for its picture once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->paths.empty(); }, 30000));
    // Only the movie reaches the engine; the still clip names its own picture file. The engine
    // fails here because no answer is set, so a single entry also shows that the failed request
    // had not been repeated by this point.
    EXPECT_EQ(engine->paths, (std::vector<std::string>{"/tmp/v.mov"}));
    EXPECT_EQ(engine->lastSide, 240);

    // A tap on the still clip puts it on the main track at the playhead.
    playhead = fromMs(5000);
    // The playhead stands at 5000, where the first clip ends, so the still becomes the second clip
    // on the track.
    click(grid, rects["ml-tile-s"].center());
    ASSERT_EQ(proj()->timeline().size(), 2u);
    EXPECT_EQ(proj()->timeline()[1]->src(), "s");

    // A drag carries the source at once.
    const QPoint from = grid->keyedRects()["ml-tile-v"].center();
    // The events are sent one by one instead of through click(), so the drag can be inspected
    // while the button is still down.
    QMouseEvent press(QEvent::MouseButtonPress, from, grid->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(grid, &press);
    const QPoint to = from + QPoint(30, 0);
    // A move has no button of its own; the held left button is passed in the buttons argument.
    QMouseEvent move(QEvent::MouseMove, to, grid->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(grid, &move);
    auto* session = tk::input::DragSession::current();
    ASSERT_NE(session, nullptr);
    // The cast gives null if the payload has another type. The pointer reaches into the session,
    // so use it only before the release ends the drag.
    const auto* payload = std::any_cast<MediaDrag>(&session->payload());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->sourceId, "v");
    EXPECT_EQ(grid->dragging(), "v");
    QMouseEvent release(QEvent::MouseButtonRelease, to, grid->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(grid, &release);
    EXPECT_EQ(tk::input::DragSession::current(), nullptr);
    EXPECT_FALSE(grid->dragging());
    EXPECT_EQ(proj()->timeline().size(), 2u) << "a drag is not a tap";
}

TEST_F(PanelRig, MediaPanelShowsTheSelectedClipsHeaderInTwoColumns) {
    // The second clip refers to a source that the project doesn't list.
    open(makeProject({.segments = {clip("v", 0, 5000), clip("gone", 0, 1000)}, .sources = {video("v", 5000)}}));
    MediaToolPanel panel(env());
    EXPECT_EQ(panel.findChild<QWidget*>("ml-clip-header"), nullptr);
    // This panel is never shown, so isVisible() would be false in any case. isHidden() tells
    // whether the label itself was hidden.
    EXPECT_TRUE(panel.findChild<QWidget*>("mlEmpty")->isHidden());
    ctl->select(0);
    auto* header = panel.findChild<QWidget*>("ml-clip-header");
    ASSERT_NE(header, nullptr);
    EXPECT_NE(header->findChild<QWidget*>("slot-ClipInspector"), nullptr);
    EXPECT_NE(header->findChild<QWidget*>("slot-ClipDangerActions"), nullptr);
    // A clip whose source is gone, or the inspector in its own column: no header.
    ctl->select(1);
    EXPECT_EQ(panel.findChild<QWidget*>("ml-clip-header"), nullptr);
    // Back to the clip that does have a header, so that its absence below can only come from the
    // third column.
    ctl->select(0);
    threeColumns = true;
    panel.refresh();
    EXPECT_EQ(panel.findChild<QWidget*>("ml-clip-header"), nullptr);
}

// Pictures for a reviewer: <build>/gallery/<text_panel|stickers|media_bin>_<theme>_<scale>.png.
class ToolPanels2Gallery : public PanelRig, public ::testing::WithParamInterface<std::tuple<bool, double>> {};

TEST_P(ToolPanels2Gallery, RendersEachPanel) {
    const auto [light, scale] = GetParam();
    tessaro_test::GalleryStillMotion still;
    // Theme and scale are set before any widget is built, so that each panel is created with them.
    KvTheme::resetForTests();
    KvTheme::setLight(light);
    KvScale::set(scale);
    applyKvTheme();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // Three decimals keep the names regular: the light theme at 0.85 gives "light_0.850".
    const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
    auto color = std::make_shared<const MediaSource>(MediaSource{
        .id = "c", .path = "/tmp/color.mov", .duration = fromMs(300000), .kind = "video", .name = "#FF6B1A",
        .extra = {{"color", "#FF6B1A"}}});
    auto audio = std::make_shared<const MediaSource>(MediaSource{
        .id = "a", .path = "/tmp/voice.m4a", .duration = fromMs(83000), .kind = "audio", .name = "Voice over.m4a"});
    auto t2 = TextLayer::make({.id = "t2", .start = 4200, .end = 7000}, {.text = "Second line\nof text"});
    open(makeProject({.layers = {textLayer("Big title", 1200, 4000), t2}, .segments = {clip("v", 0, 20000)},
                      .sources = {video("v", 20000), color, audio}}));
    // With the brush active, the stickers picture also shows the drawing section's width and
    // colour controls.
    canvasToolNotifier().setValue(CanvasTool::brush);
    for (const QString name : {"text_panel", "stickers", "media_bin"}) {
        Backdrop window;
        window.resize(KvScale::ipx(320), KvScale::ipx(name == "stickers" ? 1100 : 640));
        // The window owns the panel, so both go at the end of each round. The casts give the three
        // branches one common type.
        QWidget* panel = name == "text_panel"  ? static_cast<QWidget*>(new TextToolPanel(env(), &window))
                         : name == "stickers" ? static_cast<QWidget*>(new StickersToolPanel(env(), &window))
                                              : static_cast<QWidget*>(new MediaToolPanel(env(), &window));
        // Leaves a margin of 12 scaled units at the left, top and right, while the panel reaches
        // the bottom edge.
        panel->setGeometry(window.rect().adjusted(KvScale::ipx(12), KvScale::ipx(12), -KvScale::ipx(12), 0));
        window.show();
        tessaro_test::gallerySettle(&window);
        const QImage shot = window.grab().toImage();
        // A mismatch doesn't stop the test, so the remaining panels are still drawn and the shared
        // state below is restored.
        EXPECT_TRUE(tessaro_test::galleryMatches(shot, dir + "/" + name + "_" + tag + ".png")) << name.toStdString();
    }
    // The fixture's own teardown resets only the focus, so tool, theme and scale are put back
    // here.
    canvasToolNotifier().setValue(CanvasTool::select);
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

// Two themes times two scales give four runs of three pictures each, twelve in all.
INSTANTIATE_TEST_SUITE_P(Looks, ToolPanels2Gallery, ::testing::Combine(::testing::Bool(), ::testing::Values(0.85, 1.105)));

}  // namespace
}  // namespace tessaro::test
