// The inspector column in the real editor page, offscreen at 1360 × 860, on a
// project in a temp store with a clip made by ffmpeg: every edit made through
// the widgets reaches project.json as one undo step, and undoing them all
// gives back the opening file byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_tween.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/audio_fx_panel.h"
#include "features/editor/presentation/panels/caption_inspector.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/layers/render/layer_boxes.h"
#include "core/prefs/key_value_store.h"
#include "support/fixtures.h"
#include "toolkit/base/files.h"

#include "support/editor_page_e2e.h"
#include "support/gallery_shot.h"
#include "support/settled.h"
namespace inspectors_e2e_test {

using namespace tessaro;
using tessaro_test::dragIn;
using tessaro_test::firstOf;
using tessaro_test::projectFileOf;
using tessaro_test::sendAt;
using tessaro_test::tessaroHome;
using tessaro_test::visibleNamed;
using tessaro_test::waitFor;

namespace {

// Each test writes a fresh project, opens the editor page on it and selects something, so that the
// inspector shows the editor for that kind of item. Edits then go through mouse and key events,
// the inspector's own callbacks, or the controller where only the setup matters. Results are
// checked in up to three places: the undo step count, the controller's project in memory and the
// JSON on disk. The disk checks need saved() after the edit, because they read the file and not
// the controller. The last test only draws the inspector in several states.
const std::string kId = "prj_inspectors0001";

std::filesystem::path projectFile() { return projectFileOf(kId); }

void writeProject() {
    const auto dir = tessaroHome() / "projects" / kId;
    std::filesystem::create_directories(dir / "media");
    const auto clip = test::Fixtures::video({.seconds = 4});
    // overwrite_existing lets the copy succeed when an earlier test has left its clip in the same
    // folder; without it copy_file throws on an existing target.
    std::filesystem::copy_file(clip, dir / "media/clip.mp4", std::filesystem::copy_options::overwrite_existing);
    // Source, timeline entry and text layer all run from 0 to 4000 ms, so one playhead position
    // inside the clip is also inside the layer. The layer starts at x 0.5 and with the text
    // "Hello", which the edits below are compared against.
    Json p = {{"v", 2}, {"id", kId}, {"name", "Inspect"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/clip.mp4").string()},
                                        {"durationMs", 4000}, {"w", 160}, {"h", 90}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"brand", {{"palette", Json::array({"#FF3366", "#22AAFF"})}}},
              {"layers", Json::array({{{"id", "lyr_t"}, {"type", "text"}, {"s", 0}, {"e", 4000}, {"text", "Hello"},
                                       {"x", 0.5}, {"y", 0.5}}})}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

Json layerOnDisk() { return tessaro_test::layerOnDisk(kId, "lyr_t"); }

class InspectorsE2e : public tessaro_test::EditorPageE2e {
protected:
    void SetUp() override {
        writeProject();
        // The project has to be on disk before the page opens it. A fatal failure here makes gtest
        // skip the test body, so the tests can use page without checking it.
        ASSERT_TRUE(openPage(kId, 4000, 1000));
    }
};

TEST_F(InspectorsE2e, TextEditsReachProjectJsonOneStepEachAndUndoBackToTheOpeningFile) {
    // Kept as raw text, not parsed JSON: the comparison at the end then also catches a key that
    // undo leaves behind, which a check of single values would miss.
    const std::string opening = saved();
    ASSERT_NE(inspector(), nullptr);
    // A "slot-" name marks a placeholder, as SlotsFollowTheProject shows for an unknown layer, so
    // finding none here means that the real inspector took the place.
    EXPECT_EQ(page->findChild<QWidget*>("slot-inspector"), nullptr);
    EXPECT_EQ(inspector()->title(), "Project");

    // Click the text on the preview.
    auto* preview = dynamic_cast<PreviewView*>(page->region("preview"));
    ASSERT_NE(preview, nullptr);
    const LayerCanvasLogic& logic = preview->canvas().logic();
    // The box is worked out with the canvas's own renderer and time, so its centre is where the
    // text is drawn at this moment.
    const auto box = boxOf(logic._renderer(), *page->controller().project()->layer("lyr_t"), logic.props().timeMs);
    ASSERT_TRUE(box);
    // The box centre is in canvas units: it is scaled to pixels, moved by the picture's corner
    // inside the preview, then mapped to the window, because the events are sent to the window and
    // have to find the preview themselves.
    const QPoint at = preview->mapTo(&window, (preview->boxRect().topLeft() + box->center * logic.scale()).toPoint());
    sendAt(&window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Qt reports a release with the button that changed and the set still held, hence left button
    // first and no button second.
    sendAt(&window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] { return inspector()->title() == "Text"; })) << inspector()->title().toStdString();
    auto* text = firstOf<TextInspector>(inspector());
    ASSERT_NE(text, nullptr);
    // Read after the selection, so that only the edits below count towards the steps.
    const auto before = steps();

    // Type, then leave the field.
    QPlainTextEdit* field = text->textField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Ctrl+End moves the cursor behind "Hello"; otherwise the typed text could land in front of it
    // and the result would not be "Hello world".
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, " world");
    // A QPlainTextEdit inserts a tab character by default, so the focus check also proves that Tab
    // moves on here instead of becoming part of the text.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(steps(), before + 1) << "one typing run, one step";
    saved();
    EXPECT_EQ(layerOnDisk().value("text", ""), "Hello world");

    // Style: the size slider and a palette swatch.
    auto* tabs = firstOf<KvTabsBar>(text, "text-tabs");
    ASSERT_NE(tabs, nullptr);
    openTab(tabs, 2);
    // The tab is opened by its position, so this check stops the test if the order of the tabs no
    // longer matches the index.
    ASSERT_EQ(text->tab(), TextTab::style);
    auto* size = visibleNamed<KvSlider>(text, "Size");
    ASSERT_NE(size, nullptr);
    // 96 stands in when the saved style has no size, and the drag below starts from the same
    // value.
    const double oldSize = layerOnDisk()["style"].value("size", 96.0);
    // The drag has to start on the knob: on a scale that begins at 20 and is 240 wide, 96 lies at
    // 76 / 240, about 0.32. Ending at 0.7 means a size near 188, but the test only asks for a
    // change, so rounding in the slider does not matter.
    dragSlider(size, (96.0 - 20) / 240, 0.7);
    // The whole drag, with all its moves, must add a single step.
    EXPECT_EQ(steps(), before + 2);
    saved();
    EXPECT_NE(layerOnDisk()["style"].value("size", oldSize), oldSize);

    auto* picker = firstOf<KvColorPicker>(text);
    ASSERT_NE(picker, nullptr);
    const auto rects = picker->keyedRects();
    ASSERT_TRUE(rects.contains("swatch-0"));
    // keyedRects() is in the picker's coordinates while the click goes to the strip inside it, so
    // the centre is mapped from one to the other.
    QTest::mouseClick(picker->strip(), Qt::LeftButton, Qt::NoModifier,
                      picker->strip()->mapFrom(picker, rects.value("swatch-0").center()));
    EXPECT_EQ(steps(), before + 3);
    saved();
    ASSERT_TRUE(layerOnDisk()["style"].contains("color"));
    // The file is only checked for the key; the exact colour is compared in memory, with the first
    // swatch the picker shows.
    EXPECT_EQ(page->controller().project()->layer("lyr_t")->asText()->style().color,
              picker->shownSwatches().front());

    // Layer: Position X.
    openTab(tabs, 8);
    ASSERT_EQ(text->tab(), TextTab::layer);
    auto* posX = visibleNamed<KfSlider>(text, "Position X");
    ASSERT_NE(posX, nullptr);
    dragSlider(posX->slider(), 0.5, 0.8);  // 0.5 sits at a quarter of -0.5..1.5; any move changes x
    EXPECT_EQ(steps(), before + 4);
    saved();
    EXPECT_NE(layerOnDisk().value("x", 0.5), 0.5);

    // Undo all four with the focus away from text fields.
    page->setFocus();
    QApplication::processEvents();
    // A focused text field would take Ctrl+Z for its own typing history. Four presses match the
    // four steps counted above: text, size, colour and position.
    for (int i = 0; i < 4; ++i) QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(saved(), opening);
}

TEST_F(InspectorsE2e, SlotsFollowTheProject) {
    QWidget host;
    QWidget* w = page->panels().textInspector(*page, "lyr_t", &host);
    auto* ti = dynamic_cast<TextInspector*>(w);
    ASSERT_NE(ti, nullptr);
    // Nothing hands the new layer to the inspector here, so the field can only show "Changed" if
    // the widget made by the slot follows the controller by itself.
    page->controller().updateLayer("lyr_t", [](const LayerPtr& l) {
        return l->asText()->copyWith({.text = std::string("Changed")});
    });
    EXPECT_EQ(ti->textField()->toPlainText(), "Changed");
    // The clip slot is the header the media panel shows, not the whole inspector.
    EXPECT_EQ(page->panels().clipInspector(*page, 0, &host)->objectName(), "clip-header");
    EXPECT_EQ(page->panels().clipDangerActions(*page, 0, &host)->objectName(), "clip-danger-row");
    // An id that is not in the project gives a placeholder widget, not a null pointer.
    EXPECT_EQ(page->panels().textInspector(*page, "nope", &host)->objectName(), "slot-textInspector");
}

TEST_F(InspectorsE2e, CropSheetLeftHandleWritesOneStep) {
    // The layer selection is cleared first, so that the inspector turns to the clip.
    page->controller().selectLayer(std::nullopt);
    page->controller().select(0);
    ASSERT_TRUE(waitFor([&] { return inspector()->title() == "Clip"; }));
    auto* open = firstOf<KvButton>(inspector(), "crop-open");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    CropView* view = nullptr;
    // The search is repeated inside the wait because the crop view does not exist until the sheet
    // has opened; view holds the match from the last try.
    ASSERT_TRUE(waitFor([&] { return (view = firstOf<CropView>(&window)) && view->isVisible(); }, 30000));
    // The drag is computed from the view's size and position, so both have to be at rest before
    // they are read.
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(view));  // the sheet's opening animation
    const auto before = steps();
    const int y = view->height() / 2;
    // The press lands 2 px inside the left edge, where the handle of an uncropped picture sits,
    // and the pointer moves by a fifth of the width. At 500 px that is from 2 to 102, and 100 /
    // 500 gives the left crop of 0.2 expected below; the tolerance of 0.02 absorbs whole-pixel
    // rounding.
    dragIn(view, QPoint(2, y), QPoint(view->width() / 5 + 2, y));
    EXPECT_EQ(steps(), before + 1);
    const auto crop = page->controller().project()->timeline()[0]->crop();
    ASSERT_TRUE(crop);
    EXPECT_NEAR(crop->l, 0.2, 0.02);
    saved();
    const Json onDisk = Json::parse(tk::readFile(projectFile()));
    EXPECT_TRUE(onDisk["timeline"][0].contains("crop")) << onDisk["timeline"].dump();
    EXPECT_NEAR(onDisk["timeline"][0]["crop"].value("l", 0.0), 0.2, 0.02);
}

TEST_F(InspectorsE2e, CaptionBlockTextCommitsOnReturnAndIgnoresBlanks) {
    auto word = [](const char* t, std::int64_t s, std::int64_t e) {
        return makeCaptionWord({.sourceId = "src_1", .text = t, .start = fromMs(s), .end = fromMs(e)});
    };
    // The two words follow each other without a pause and form the block at index 0. Committing
    // them comes before the step count is read, so it is not mistaken for an edit.
    page->controller().commitCaptions(CaptionWords({word("one", 0, 400), word("two", 400, 800)}));
    page->controller().selectCaption(0);
    ASSERT_TRUE(waitFor([&] { return inspector()->title() == "Caption block"; }));
    auto* cap = firstOf<CaptionInspector>(inspector());
    ASSERT_NE(cap, nullptr);
    EXPECT_NE(firstOf<QWidget>(cap, "cap-start"), nullptr);
    QPlainTextEdit* field = cap->textField();
    const auto before = steps();
    field->setFocus();
    // With everything selected, the typed text replaces the caption instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, "   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(steps(), before) << "blanks change nothing";
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "uno dos");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(steps(), before + 1);
    const auto& words = page->controller().project()->captions();
    // Guards the two index accesses below. The typed text is split at the space, so "uno dos"
    // fills the two words in order.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0]->text, "uno");
    EXPECT_EQ(words[1]->text, "dos");
    // A click outside the field commits what was typed.
    field = firstOf<CaptionInspector>(inspector())->textField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "hola adios");
    // The title is outside the field, so the click must take the focus away, and no Return is
    // sent: the commit can only come from leaving the field.
    QTest::mouseClick(page->findChild<QWidget*>("editor-inspector-title"), Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(page->controller().project()->captions()[0]->text, "hola");
}

TEST_F(InspectorsE2e, ClipTabsMuteAndEffectRows) {
    page->controller().selectLayer(std::nullopt);
    page->controller().select(0);
    ASSERT_TRUE(waitFor([&] { return inspector()->title() == "Clip"; }));
    auto* tabs = firstOf<KvTabsBar>(inspector(), "clip-tabs");
    ASSERT_NE(tabs, nullptr);
    openTab(tabs, 2);
    auto* mute = firstOf<KvRowSwitch>(inspector(), "clip-mute");
    ASSERT_NE(mute, nullptr);
    // A volume of 0.4 makes the unmute check meaningful: the value goes 0.4, 0, 1, so unmuting is
    // seen to set full volume and not the earlier one. It is set before the step count is read.
    page->controller().setClipVolume(0, 0.4);
    const auto before = steps();
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(page->controller().project()->timeline()[0]->volume(), 0.0);
    QTest::mouseClick(firstOf<KvRowSwitch>(inspector(), "clip-mute"), Qt::LeftButton);
    EXPECT_EQ(page->controller().project()->timeline()[0]->volume(), 1.0) << "unmuting restores 100 %";
    EXPECT_EQ(steps(), before + 2);

    // The audio effect editor gets the clip's inputs and writes through them.
    auto* afx = firstOf<AudioFxEditor>(inspector());
    ASSERT_NE(afx, nullptr);
    EXPECT_FALSE(afx->inputs().applyAllLabel) << "no other clip";
    EXPECT_EQ(afx->inputs().sourceTimeMs(), 1000);
    EXPECT_NE(afx->inputs().volume, nullptr);
    afx->inputs().onFadeIn(300, true);
    EXPECT_EQ(page->controller().project()->timeline()[0]->fadeIn(), 300);
    // The editor is fetched again after each write, because a change of the project may replace
    // the widget and its callbacks.
    afx = firstOf<AudioFxEditor>(inspector());
    afx->inputs().onFadeIn(0, true);
    EXPECT_FALSE(page->controller().project()->timeline()[0]->extra().contains("fadeIn")) << "0 removes the key";
    afx = firstOf<AudioFxEditor>(inspector());
    // An empty set of effects is stored by leaving the key out, just as a fade of 0 is.
    afx->inputs().onChanged({}, true);
    EXPECT_FALSE(page->controller().project()->timeline()[0]->extra().contains("afx"));

    // An effect over the clip gets a row with its slider and remove button; touching ones do not.
    page->controller().addLayer(EffectLayer::make({.id = "fx_in", .start = 3999, .end = 6000}, {.effect = "blur"}),
                                {.select = false});
    page->controller().addLayer(EffectLayer::make({.id = "fx_out", .start = 4000, .end = 6000}, {.effect = "blur"}),
                                {.select = false});
    page->controller().select(0);
    openTab(firstOf<KvTabsBar>(inspector(), "clip-tabs"), 3);
    ASSERT_TRUE(waitFor([&] { return firstOf<QWidget>(inspector(), "clip-fx-fx_in") != nullptr; }));
    EXPECT_EQ(firstOf<QWidget>(inspector(), "clip-fx-fx_out"), nullptr);
    EXPECT_NE(firstOf<KvSlider>(inspector(), "clip-fx-intensity-fx_in"), nullptr);
    auto* remove = firstOf<QWidget>(inspector(), "clip-fx-remove-fx_in");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(page->controller().project()->layer("fx_in"), nullptr);
    // fx_out is still in the project but does not overlap the clip, so removing fx_in has to bring
    // up the empty state.
    ASSERT_TRUE(waitFor([&] { return firstOf<QWidget>(inspector(), "clip-fx-empty") != nullptr; }));
}

}  // namespace

namespace {

// The editors that need the page — project, clip, caption block — drawn into
// <build>/gallery/insp_<name>_<theme>_<scale>.png from a fresh inspector each time.
TEST_F(InspectorsE2e, GalleryOfThePageBoundEditors) {
    // Without motion the widgets are drawn in their final state, which keeps the pictures the same
    // from run to run.
    KvTween::reduceMotion = true;
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    auto word = [](const char* t, std::int64_t s, std::int64_t e) {
        return makeCaptionWord({.sourceId = "src_1", .text = t, .start = fromMs(s), .end = fromMs(e)});
    };
    EditorController& c = page->controller();
    c.commitCaptions(CaptionWords({word("Big", 0, 400), word("news", 400, 800), word("today", 800, 1300)}));
    // Each entry clears the selections that would compete with its own. The clip entry leaves the
    // caption alone, which works because the project entry before it has already cleared it, so
    // the order matters.
    const std::vector<std::pair<const char*, std::function<void()>>> selections{
        {"project", [&] { c.selectLayer(std::nullopt); c.select(std::nullopt); c.selectCaption(std::nullopt); }},
        {"clip", [&] { c.selectLayer(std::nullopt); c.select(0); }},
        {"caption", [&] { c.selectLayer(std::nullopt); c.select(std::nullopt); c.selectCaption(0); }}};
    for (const auto& [name, choose] : selections) {
        choose();
        for (bool light : {false, true}) {
            for (double scale : {0.85, 1.105}) {
                // Theme and scale are global and are set before the widgets are built, so that
                // every size below comes from the new values.
                KvTheme::setLight(light);
                KvScale::set(scale);
                QWidget frame;
                frame.resize(KvScale::ipx(340), KvScale::ipx(760));
                auto* insp = new SelectionInspector(*page, &frame);
                // The inspector is new and has seen no selection change, so it is told to take up
                // the current one before it is laid out.
                insp->sync();
                insp->setGeometry(frame.rect());
                QApplication::processEvents();
                QImage img(frame.size(), QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels, and DrawChildren leaves out the frame's own
                // background, so the fill provides the backdrop.
                img.fill(KvColors::bg());
                frame.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
                const QString file =
                    QString("%1/insp_%2_%3_%4.png").arg(dir, name, light ? "light" : "dark").arg(scale, 0, 'f', 3);
                EXPECT_TRUE(tessaro_test::galleryMatches(img, file)) << file.toStdString();
                // Samples every fifth pixel in both directions against the top left one; a picture
                // of a single colour means that nothing was drawn.
                bool varied = false;
                for (int y = 0; y < img.height() && !varied; y += 5)
                    for (int x = 0; x < img.width() && !varied; x += 5) varied = img.pixel(x, y) != img.pixel(0, 0);
                EXPECT_TRUE(varied) << file.toStdString();
            }
        }
    }
    // These settings outlive the test, so they are put back for the ones that follow. The loop
    // uses EXPECT and not ASSERT, so a failed picture does not skip this.
    KvTheme::setLight(false);
    KvScale::set(1.0);
    KvTween::reduceMotion = false;
}

}  // namespace

}  // namespace inspectors_e2e_test
