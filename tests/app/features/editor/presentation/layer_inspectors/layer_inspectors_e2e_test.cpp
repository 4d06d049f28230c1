// The animation editor and the audio inspector in the real editor page,
// offscreen at 1360 × 860, on a project in a temp store with a clip made by
// ffmpeg: each edit reaches project.json as one undo step and undoing them
// gives back the opening file byte for byte.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/audio_inspector.h"
#include "features/editor/presentation/panels/image_inspector.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/editor_panels.h"
#include "core/prefs/key_value_store.h"
#include "support/fixtures.h"
#include "support/editor_page_e2e.h"
#include "toolkit/base/files.h"

using namespace tessaro;
using tessaro_test::firstOf;
using tessaro_test::tessaroHome;
using tessaro_test::visibleNamed;
using tessaro_test::waitFor;

namespace {

// Shared by writeProject2, openPage and layerOnDisk2. It is also the folder name under projects,
// so if the three disagreed the disk checks would read some other project than the one being
// edited.
const std::string kId2 = "prj_inspectors0002";


// Puts the project on disk before any page exists, so the tests choose the exact starting state.
// The text layer has no "anim" and the audio layer no "volume", which means that either key found
// there later was written by an edit.
void writeProject2() {
    const auto dir = tessaroHome() / "projects" / kId2;
    std::filesystem::create_directories(dir / "media");
    const auto clip = test::Fixtures::video({.seconds = 4});
    // SetUp runs before each test with the same id, so a clip from the previous test can already
    // be here. Without overwrite_existing the copy would throw on it.
    std::filesystem::copy_file(clip, dir / "media/clip.mp4", std::filesystem::copy_options::overwrite_existing);
    Json p = {{"v", 2}, {"id", kId2}, {"name", "Inspect 2"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/clip.mp4").string()},
                                        {"durationMs", 4000}, {"w", 160}, {"h", 90}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"layers", Json::array({{{"id", "lyr_t"}, {"type", "text"}, {"s", 500}, {"e", 3500}, {"text", "Hello"},
                                       {"x", 0.5}, {"y", 0.5}},
                                      {{"id", "lyr_a"}, {"type", "audio"}, {"s", 0}, {"e", 4000}, {"role", "music"},
                                       {"path", (dir / "media/clip.mp4").string()}, {"name", "Song"}},
                                      {{"id", "lyr_s"}, {"type", "shape"}, {"s", 0}, {"e", 2000}, {"x", 0.3},
                                       {"y", 0.3}, {"shape", {{"kind", "star"}}}}})}};
    // Written last, so the clip that the sources and the audio layer point at already exists.
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// Looks at the file and not at the controller, which is why the tests call saved() just before it.
Json layerOnDisk2(const std::string& id) { return tessaro_test::layerOnDisk(kId2, id); }

// Scrolls the inspector column so the widget is on screen.
void reveal(QWidget* w) {
    // Starts at the parent and stops at the nearest scroll area. A widget outside any scroll area
    // is left where it is.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* sc = dynamic_cast<QScrollArea*>(p)) {
            // The 40 pixels of vertical margin keep the widget off the very edge of the viewport.
            sc->ensureWidgetVisible(w, 0, 40);
            // Lets pending layout and scroll events run, so coordinates taken next are the
            // scrolled ones.
            QApplication::processEvents();
            return;
        }
    }
}

// SetUp writes the project and then opens the real page on it. The two helpers add scrolling to
// the pointer actions, since a press aimed at a widget below the fold would land on something
// else.
class Inspectors2E2e : public tessaro_test::EditorPageE2e {
protected:
    void SetUp() override {
        // Has to come before openPage, which opens the project by its id.
        writeProject2();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a page
        // that did not open.
        ASSERT_TRUE(openPage(kId2, 4000, 2000));
    }
    // The column is scrolled so the widget is on screen before it is pressed or dragged.
    void click(QWidget* w) {
        reveal(w);
        // The centre is mapped only after the scroll, because scrolling changes where the widget
        // sits in the window. The press goes to the window at that point and not straight to the
        // widget.
        tessaro_test::clickAt(&window, w->mapTo(&window, w->rect().center()));
        // Keeps the event loop turning for a moment, so work queued by the click is done before
        // the caller checks anything.
        QTest::qWait(30);
    }
    void dragSlider(KvSlider* s, double fromFrac, double toFrac) {
        reveal(s);
        // The base class must be named: an unqualified call would find this method again and
        // recurse without end.
        EditorPageE2e::dragSlider(s, fromFrac, toFrac);
    }
};

// Makes three edits, a chip pick, a duration drag and a volume drag, and checks after each that
// the undo list grew by exactly one. Three undos must then bring back the text saved at the start.
TEST_F(Inspectors2E2e, AnimationPickAndDragsAndAudioVolumeAreOneStepEachAndUndoBack) {
    // Taken before the first selection or edit, as the reference for the comparison at the end.
    const std::string opening = saved();
    page->controller().selectLayer(std::string("lyr_t"));
    ASSERT_TRUE(waitFor([&] { return firstOf<TextInspector>(inspector()) != nullptr; }));
    auto* text = firstOf<TextInspector>(inspector());
    auto* tabs = firstOf<KvTabsBar>(text, "text-tabs");
    ASSERT_NE(tabs, nullptr);
    // The column lays out after the selection lands.
    ASSERT_TRUE(waitFor([&] { return tabs->isVisible() && tabs->width() > 100; }));
    QTest::qWait(50);
    // The tab is opened by position, so the check that follows catches a changed tab order here
    // and not as a confusing failure further down.
    openTab(tabs, 6);
    ASSERT_EQ(text->tab(), TextTab::anim);
    auto* ed = firstOf<AnimationEditor>(text);
    ASSERT_NE(ed, nullptr) << "the animation editor fills the text inspector's slot";
    // Counted after the selection and the tab change, so only the edits below are measured.
    const auto before = steps();

    // In chip "Pop".
    KvChoiceChip* pop = ed->chip(AnimList::in, "pop");
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->label(), "Pop");
    click(pop);
    EXPECT_EQ(steps(), before + 1);
    // The text layer runs from 500 to 3500 ms, hence 500.
    EXPECT_EQ(toMs(local->position()), 500) << "the player replays from the layer's start";
    // Called for its effect on the disk; the returned text is not needed here.
    saved();
    EXPECT_EQ(layerOnDisk2("lyr_t")["anim"].value("in", ""), "pop");

    // "Animation duration".
    auto* dur = visibleNamed<KvSlider>(text, "Animation duration");
    ASSERT_NE(dur, nullptr);
    dragSlider(dur, 0.1, 0.6);
    EXPECT_EQ(steps(), before + 2);
    saved();
    // A lower bound is enough, as the exact length depends on the pixel where the drag ends. The
    // default of 0 makes a missing key fail.
    EXPECT_GT(layerOnDisk2("lyr_t")["anim"].value("dur", 0), 1000);

    // The audio layer's "Volume".
    page->controller().selectLayer(std::string("lyr_a"));
    ASSERT_TRUE(waitFor([&] { return firstOf<AudioInspector>(inspector()) != nullptr; }));
    auto* audio = firstOf<AudioInspector>(inspector());
    ASSERT_NE(audio->volume(), nullptr);
    dragSlider(audio->volume()->slider(), 0.66, 0.3);
    EXPECT_EQ(steps(), before + 3);
    saved();
    // A missing "volume" reads as 1.0 and fails the check, so this also proves that the drag wrote
    // the key.
    EXPECT_LT(layerOnDisk2("lyr_a").value("volume", 1.0), 1.0);

    // Moves the focus from the inspector to the page before the undo shortcut is sent.
    page->setFocus();
    QApplication::processEvents();
    // One undo for each of the three edits: pop, duration and volume.
    for (int i = 0; i < 3; ++i) QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(steps(), before);
    page->controller().selectLayer(std::nullopt);
    // The whole text is compared, so even a leftover empty "anim" object would show up.
    EXPECT_EQ(saved(), opening);
}

// Asks the page's panel factories for each inspector directly, without going through the
// selection, and then changes the project under an inspector that is already built.
TEST_F(Inspectors2E2e, SlotsAreFilledAndFollowTheProject) {
    // Parent of the panels made below, so they are deleted with it when the test ends.
    QWidget host;
    EXPECT_NE(dynamic_cast<AnimationEditor*>(page->panels().animationEditor(*page, "lyr_t", &host)), nullptr);
    auto* audio = dynamic_cast<AudioInspector*>(page->panels().audioInspector(*page, "lyr_a", &host));
    ASSERT_NE(audio, nullptr);
    // lyr_t is a text layer, so the audio and image factories answer with a placeholder named
    // after the slot instead of a null pointer.
    EXPECT_EQ(page->panels().audioInspector(*page, "lyr_t", &host)->objectName(), "slot-audioInspector");
    EXPECT_EQ(page->panels().imageInspector(*page, "lyr_t", &host)->objectName(), "slot-imageInspector");
    EXPECT_NE(page->panels().shapeLibraryGrid(*page, &host), nullptr);
    // The edit goes through the controller while the audio inspector exists; nothing in this test
    // hands that inspector the new layer.
    page->controller().updateLayer("lyr_a", [](const LayerPtr& l) {
        return l->asAudio()->copyWith({.name = std::string("Renamed")});
    });
    // The selection inspector shows the image inspector for a shape, on its shape tab.
    page->controller().selectLayer(std::string("lyr_s"));
    ASSERT_TRUE(waitFor([&] { return firstOf<ImageInspector>(inspector()) != nullptr; }));
    EXPECT_EQ(firstOf<ImageInspector>(inspector())->tab(), ImgTab::shape);

    // The title can only read "Renamed" if the inspector followed the project by itself after it
    // was built.
    auto* title = audio->findChild<QLabel*>("audio-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), "Renamed");
}

}  // namespace
