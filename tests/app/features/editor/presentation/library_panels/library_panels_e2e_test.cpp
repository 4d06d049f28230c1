// The effects, brand and audio panels in the real editor page, offscreen at
// 1360 × 860, on a project in a temp store: each tap reaches project.json as
// one undo step, picked files land in the project's media folder, and undoing
// every step gives back the opening file.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/brand/domain/brand_palette.h"
#include "features/editor/presentation/panels/text_templates.h"
#include <QDir>
#include <QVBoxLayout>
#include "core/ui/kv_button.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/audio_tool_panel.h"
#include "features/editor/presentation/panels/brand_panel.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_tile_grid.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/prefs/key_value_store.h"
#include "support/app_log_lines.h"
#include "support/fixtures.h"
#include "support/editor_page_e2e.h"
#include "toolkit/base/files.h"
#include "support/gallery_shot.h"

namespace library_panels_e2e_test {

using namespace tessaro;
using tessaro_test::dragIn;
using tessaro_test::firstOf;
using tessaro_test::tessaroHome;
using tessaro_test::waitFor;

namespace {

// Names both the folder under projects and the id inside project.json; the two have to agree for
// openPage() to find the project.
const std::string kId = "prj_libpanels00001";

std::filesystem::path projectDir() { return tessaroHome() / "projects" / kId; }

// Puts a fresh project on disk: one four-second clip filling the timeline, no layers and no brand.
// Since the layer list starts empty, any layer a test finds later was added by that test.
void writeProject() {
    const auto dir = projectDir();
    std::error_code ec;
    // The error-code overload reports a failed removal without throwing, so the loop can try up to
    // three times and stops as soon as the folder is gone.
    for (int i = 0; i < 3 && std::filesystem::exists(dir); ++i) std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir / "media");
    const auto clip = test::Fixtures::video({.seconds = 4});
    // Overwriting keeps the copy from failing if an old clip survived the removal above.
    std::filesystem::copy_file(clip, dir / "media/clip.mp4", std::filesystem::copy_options::overwrite_existing);
    // The length appears three times and has to stay in step: the fixture's 4 seconds, durationMs
    // 4000 and the segment's end at 4000.
    Json p = {{"v", 2}, {"id", kId}, {"name", "Library"}, {"createdAt", "2026-01-01T10:00:00.000"},
              {"updatedAt", "2026-01-01T10:00:00.000Z"},
              {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/clip.mp4").string()},
                                        {"durationMs", 4000}, {"w", 160}, {"h", 90}, {"rot", 0}}})},
              {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}})},
              {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
              {"layers", Json::array()}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// What the file picker answers next.
std::vector<std::string>& pickAnswer() {
    static std::vector<std::string> answer;
    return answer;
}

// Clicks the middle of a widget and then runs the queued events, so the effects of the click can
// be checked on return. The assertion leaves only this helper: a null widget marks the test as
// failed, but the caller carries on.
void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    QApplication::processEvents();
}

class LibraryPanelsE2e : public tessaro_test::EditorPageE2e {
protected:
    // The order matters: the log must be open before anything writes to it, the project must be on
    // disk before the page loads it, and the picker must be replaced before a panel can ask for a
    // file.
    void SetUp() override {
        AppLog::init(tessaroHome());
        writeProject();
        libraryPanelPicker() = [](PickType, std::vector<std::string>, QWidget*) -> QCoro::Task<std::vector<std::string>> {
            co_return pickAnswer();
        };
        ASSERT_TRUE(openPage(kId, 4000, 1000));
    }
    // Hides the base class's method of the same name and parses the text it returns.
    Json saved() { return Json::parse(EditorPageE2e::saved()); }
    template <typename T>
    T* open(EditorTool tool) {
        // Opens a tool through the page model and waits for its panel to be visible. The result of
        // the wait is ignored, so a panel that never appears comes back as null and each caller
        // checks for that.
        page->model().setOpenTool(tool);
        T* panel = nullptr;
        waitFor([&] { return (panel = firstOf<T>(page)) != nullptr && panel->isVisible(); });
        QTest::qWait(20);
        return panel;
    }
    // Returns the first layer of the given type, or a null Json if there is none. That is enough
    // here because a test adds at most one layer of each type it looks up.
    static Json layerOf(const Json& project, const std::string& type) {
        for (const Json& l : project["layers"])
            if (l.value("type", "") == type) return l;
        return Json();
    }
};

// Runs the three panels in one session, counting undo steps from s0: effect 1, logo 2, watermark
// 3, voice 4, then three more for the music. The fixed counts mean that an extra or missing commit
// anywhere fails at the tap that caused it.
TEST_F(LibraryPanelsE2e, EffectBrandAndAudioTapsAreOneStepEachAndUndoBack) {
    // Taken before the first tap, as the state that undoing everything has to restore.
    const Json opening = saved();
    const auto s0 = steps();

    // Effects: one tap adds a vignette at the playhead.
    auto* fx = open<EffectsToolPanel>(EditorTool::effects);
    ASSERT_NE(fx, nullptr);
    auto* grid = firstOf<LibraryTileGrid>(fx, "effects-grid");
    ASSERT_NE(grid, nullptr);
    // The tiles are areas of the grid, not widgets, so the test asks for the tile's rectangle and
    // clicks the grid itself at that point.
    const QRect tile = grid->tileRect("fx-tile-vignette");
    ASSERT_FALSE(tile.isEmpty());
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, tile.center());
    QApplication::processEvents();
    ASSERT_EQ(steps(), s0 + 1);
    const Json fxLayer = layerOf(saved(), "effect");
    EXPECT_EQ(fxLayer.value("effect", ""), "vignette");
    // The page was opened with the playhead at 1000, and the layer starts there.
    EXPECT_EQ(fxLayer.value("s", -1), 1000);
    // The new layer is selected, yet at this width the selection inspector has its own column.
    EXPECT_EQ(page->controller().state()->selectedLayer(), fxLayer.value("id", ""));
    EXPECT_EQ(fx->inspector(), nullptr);

    // Brand: a PNG answered to the picker becomes the kit, its copy in the project's media.
    pickAnswer() = {test::Fixtures::image({.width = 300, .height = 1200, .solidColor = "#3366ff"}).string()};
    auto* brand = open<BrandToolPanel>(EditorTool::brand);
    ASSERT_NE(brand, nullptr);
    tap(firstOf<KvButton>(brand, "brand-import"));
    // The import runs on after the tap returns. Waiting for the logo path and for the analysis to
    // end makes sure the step count below is final, so logo and palette together have cost one
    // step.
    ASSERT_TRUE(waitFor([&] {
        const auto p = page->controller().project();
        return p->brand() && p->brand()->logoPath && !brand->analyzing();
    }, 15000));
    EXPECT_EQ(steps(), s0 + 2);
    // Copied out of the project, because the watermark's path is compared with it after a further
    // commit.
    const std::string logo = *page->controller().project()->brand()->logoPath;
    EXPECT_EQ(std::filesystem::path(logo).parent_path(), projectDir() / "media");
    EXPECT_TRUE(std::filesystem::exists(logo));
    EXPECT_FALSE(page->controller().project()->brand()->palette.empty());
    QTest::qWait(20);
    tap(firstOf<KvButton>(brand, "brand-watermark"));
    EXPECT_EQ(steps(), s0 + 3);
    const Json wm = layerOf(saved(), "image");
    const auto wmLayer = page->controller().project()->layer(wm.value("id", ""));
    ASSERT_TRUE(wmLayer && wmLayer->asImage());
    // The watermark uses the project's copy of the logo, not the file that was picked.
    EXPECT_EQ(wmLayer->asImage()->path(), logo);
    EXPECT_DOUBLE_EQ(wm.value("x", 0.0), 0.84);

    // Audio: a voice take comes in as a layer over the whole timeline, named without the copy's prefix.
    QTemporaryDir picks;
    // The space in the file name is deliberate input: it has to survive both in the layer's name
    // and in the stored path.
    const std::string voice = picks.filePath("voice take.m4a").toStdString();
    std::filesystem::copy_file(test::Fixtures::tone({}), voice);
    pickAnswer() = {voice};
    auto* audio = open<AudioToolPanel>(EditorTool::audio);
    ASSERT_NE(audio, nullptr);
    tap(firstOf<KvButton>(audio, "audio-import"));
    ASSERT_TRUE(waitFor([&] { return steps() == s0 + 4; }, 10000));
    const Json v = layerOf(saved(), "audio");
    EXPECT_EQ(v.value("name", ""), "voice take.m4a");
    EXPECT_EQ(v.value("role", ""), "voice");
    // From 0 to 4000 is the whole timeline, although the playhead was opened at 1000; unlike an
    // effect, a voice take doesn't start at the playhead.
    EXPECT_EQ(v.value("s", -1), 0);
    EXPECT_EQ(v.value("e", -1), 4000);
    const QString stored = QString::fromStdString(v.value("path", ""));
    // The stored copy has digits and an underscore before the picked name, while the layer's name
    // checked above has neither.
    EXPECT_TRUE(QRegularExpression("/media/\\d+_voice take\\.m4a$").match(stored).hasMatch()) << stored.toStdString();

    // Music: choose, drag the volume (one step), remove (volume kept).
    page->controller().selectLayer(std::nullopt);
    // Read after the selection is cleared, so the counts below cover the music alone.
    const auto s1 = steps();
    auto* choose = firstOf<KvButton>(audio, "music-choose");
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->label(), "Choose");
    const std::string song = picks.filePath("song.m4a").toStdString();
    std::filesystem::copy_file(test::Fixtures::tone({}), song);
    pickAnswer() = {song};
    tap(choose);
    ASSERT_TRUE(waitFor([&] { return steps() == s1 + 1; }, 10000));
    EXPECT_EQ(page->controller().project()->settings().music().name, "song.m4a");
    KvSlider* vol = nullptr;
    // The slider is looked up only once a track is set, and waited for because the panel may need
    // a moment to show it.
    ASSERT_TRUE(waitFor([&] { return (vol = firstOf<KvSlider>(audio, "music-volume")) != nullptr; }));
    QTest::qWait(20);
    const QRect strip = vol->stripRect();
    // Drags from 35% to 80% of the strip; on a strip 200 wide that is from 70 to 160. The check
    // below asks only for more than 0.6, which leaves room for rounding and the handle's geometry.
    dragIn(vol, QPoint(strip.left() + int(strip.width() * 0.35), strip.center().y()),
           QPoint(strip.left() + int(strip.width() * 0.8), strip.center().y()));
    // The drag passes through many values but has to end as a single undo step.
    EXPECT_EQ(steps(), s1 + 2);
    const double volume = page->controller().project()->settings().music().volume;
    EXPECT_GT(volume, 0.6);
    tap(firstOf<QWidget>(audio, "music-remove"));
    EXPECT_EQ(steps(), s1 + 3);
    EXPECT_FALSE(page->controller().project()->settings().music().trackPath);
    // Removing the track clears only the path, so the next track would start at the volume the
    // user had set.
    EXPECT_DOUBLE_EQ(page->controller().project()->settings().music().volume, volume);

    while (steps() > s0) page->controller().undo();
    // The time stamp is taken out of both sides because it tells when the file was saved, not what
    // is in the project. Everything else has to be equal.
    Json back = saved(), first = opening;
    back.erase("updatedAt");
    first.erase("updatedAt");
    EXPECT_EQ(back, first);
}

// Covers a vector logo that imports and then one that can't, on the same panel, so the second has
// an existing kit to leave untouched.
TEST_F(LibraryPanelsE2e, SvgLogoIsRenderedAt1024AndAnUnusableOneKeepsTheKit) {
    QTemporaryDir picks;
    const QString svg = picks.filePath("wide.svg");
    {
        // The inner scope closes the file, which flushes it to disk before the import reads it.
        QFile f(svg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="500" viewBox="0 0 2000 500">)"
                R"(<rect width="2000" height="500" fill="#ff8800"/><circle cx="1000" cy="250" r="200" fill="#002244"/></svg>)");
    }
    pickAnswer() = {svg.toStdString()};
    auto* brand = open<BrandToolPanel>(EditorTool::brand);
    ASSERT_NE(brand, nullptr);
    tap(firstOf<KvButton>(brand, "brand-import"));
    ASSERT_TRUE(waitFor([&] {
        const auto p = page->controller().project();
        return p->brand() && p->brand()->logoPath && !brand->analyzing();
    }, 15000));
    // A copy by value, kept to compare with the kit after the failed import.
    const BrandSpec kit = *page->controller().project()->brand();
    const QString logo = QString::fromStdString(*kit.logoPath);
    EXPECT_TRUE(QRegularExpression("/media/\\d+_logo_\\d+\\.png$").match(logo).hasMatch()) << logo.toStdString();
    // The longer side becomes 1024 and the ratio is kept: 2000 by 500 scaled by 0.512 is 1024 by
    // 256.
    EXPECT_EQ(QImage(logo).size(), QSize(1024, 256));

    // A picture without a size fails with the log line; the kit stays.
    const QString empty = picks.filePath("empty.svg");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"></svg>)");
    }
    pickAnswer() = {empty.toStdString()};
    const auto before = steps();
    // With a kit in place the panel offers its import under another name than the one used the
    // first time.
    tap(firstOf<QWidget>(brand, "brand-reimport"));
    // The panel isn't analyzing before the import starts either, so that alone would prove
    // nothing; the log line shows that the attempt was made and failed.
    ASSERT_TRUE(waitFor([&] { return !test::appLogLines("brand import failed").empty() && !brand->analyzing(); }, 10000));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(*page->controller().project()->brand(), kit);
}


// Follows two role chips through choosing, switching and closing. It checks the logical choice,
// which changes at once, apart from the look, which runs between 0.0 and 1.0 over time.
TEST_F(LibraryPanelsE2e, RoleChipsAnimateInPlaceAndMoveThePicker) {
    EditorController& ctl = page->controller();
    const auto logo = test::Fixtures::image({.width = 320, .height = 180});
    QImage pixels(QString::fromStdString(logo.string()));
    // RGBA8888 fixes the byte order as red, green, blue, alpha whatever format the file loaded in.
    // Four bytes a pixel leave no padding at the row ends, so the buffer is 320 × 180 × 4 = 230400
    // bytes.
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes(pixels.constBits(), pixels.constBits() + pixels.sizeInBytes());
    // Sets the kit directly on the controller, so this test depends on neither the picker nor an
    // import.
    ctl.setBrand(brandFromPixels(bytes, logo.string()));
    auto* brand = open<BrandToolPanel>(EditorTool::brand);
    ASSERT_NE(brand, nullptr);
    // These pointers are kept through the whole test and compared with later lookups, to show that
    // the chips aren't rebuilt when the choice changes. A rebuild would cut the animation short.
    QWidget* text = firstOf<QWidget>(brand, "brand-role-0");
    QWidget* caption = firstOf<QWidget>(brand, "brand-role-2");
    ASSERT_TRUE(text && caption);
    EXPECT_EQ(firstOf<QWidget>(brand, "brand-role-picker"), nullptr);

    // The chosen look comes over 150 ms, not at once; the chips stay the same widgets.
    tap(text);
    EXPECT_EQ(brand->selectedRole(), BrandRole::text);
    // Read straight after the tap, while the animation is still under way; a look that jumped to
    // its end would already be 1.0.
    EXPECT_LT(brand->roleChipLook(BrandRole::text), 1.0);
    EXPECT_NE(firstOf<QWidget>(brand, "brand-role-picker"), nullptr);
    // Compared exactly, so the animation has to finish on its end value and not merely near it.
    EXPECT_TRUE(waitFor([&] { return brand->roleChipLook(BrandRole::text) == 1.0; }, 2000));
    EXPECT_EQ(firstOf<QWidget>(brand, "brand-role-0"), text);

    // Another role takes the picker; the first chip fades back.
    tap(caption);
    EXPECT_EQ(brand->selectedRole(), BrandRole::caption);
    // The chip that lost the choice is still partly lit here, so it fades out rather than
    // switching off.
    EXPECT_GT(brand->roleChipLook(BrandRole::text), 0.0);
    EXPECT_TRUE(waitFor([&] {
        return brand->roleChipLook(BrandRole::text) == 0.0 && brand->roleChipLook(BrandRole::caption) == 1.0;
    }, 2000));
    EXPECT_EQ(firstOf<QWidget>(brand, "brand-role-2"), caption);

    // The chosen chip again closes the picker.
    tap(caption);
    EXPECT_EQ(brand->selectedRole(), std::nullopt);
    QApplication::processEvents();
    // The picker may be deleted or only hidden; either counts as closed.
    auto* picker = firstOf<QWidget>(brand, "brand-role-picker");
    EXPECT_TRUE(picker == nullptr || !picker->isVisibleTo(brand));
}

// Pairs the colour shown with the count of decodes. The colour shows that the thumbnail is
// current, the count that it wasn't decoded more often than needed; either one alone could pass
// with a stale or a wasteful thumbnail.
TEST_F(LibraryPanelsE2e, LogoThumbnailIsDecodedOncePerFileVersion) {
    EditorController& ctl = page->controller();
    const std::filesystem::path dir = tessaroHome() / "brand-logos";
    std::filesystem::create_directories(dir);
    // Writes a one-colour PNG and returns its path; using a name again overwrites that file. The
    // check inside is an EXPECT because a fatal assertion can't be used in a lambda that returns a
    // value.
    auto writeLogo = [&](const std::string& name, QColor colour, QSize size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const std::filesystem::path path = dir / name;
        EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
        return path.string();
    };
    // Reads the middle pixel, away from any rounding or border at the edges. Without a picture it
    // returns an invalid colour, which equals none of the expected ones.
    auto thumbColour = [&](BrandToolPanel* panel) {
        auto* thumb = firstOf<QLabel>(panel, "brand-logo");
        if (!thumb || thumb->pixmap().isNull()) return QColor();
        const QImage img = thumb->pixmap().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2);
    };
    const std::string logo = writeLogo("logo.png", Qt::red, {120, 60});
    QImage pixels(QString::fromStdString(logo));
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
    const std::vector<std::uint8_t> bytes(pixels.constBits(), pixels.constBits() + pixels.sizeInBytes());
    ctl.setBrand(brandFromPixels(bytes, logo));
    auto* brand = open<BrandToolPanel>(EditorTool::brand);
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(thumbColour(brand), QColor(Qt::red));
    EXPECT_EQ(brand->logoDecodes(), 1);

    // Changes that leave the file alone reuse the picture, a rebuilt panel too.
    brand->setApplied(true);
    BrandSpec more = *ctl.project()->brand();
    // The longer palette makes this a different kit with the same logo path, so the panel has to
    // update without decoding again.
    more.palette.push_back(0xFF123456);
    ctl.setBrand(more);
    QApplication::processEvents();
    EXPECT_EQ(thumbColour(brand), QColor(Qt::red));
    EXPECT_EQ(brand->logoDecodes(), 1);

    // The same file rewritten, then another path: each is decoded once.
    writeLogo("logo.png", Qt::blue, {90, 90});
    // The path is the same as before, so comparing paths alone would keep the red picture. The new
    // file also differs in size, 90 by 90 instead of 120 by 60.
    brand->setApplied(false);
    QApplication::processEvents();
    EXPECT_EQ(thumbColour(brand), QColor(Qt::blue));
    EXPECT_EQ(brand->logoDecodes(), 2);
    // The new file is written while the argument is being built, so it exists before the kit that
    // names it is set.
    ctl.setBrand(ctl.project()->brand()->copyWith({.logoPath = writeLogo("other.png", Qt::green, {60, 60})}));
    brand->setApplied(true);
    QApplication::processEvents();
    EXPECT_EQ(thumbColour(brand), QColor(Qt::green));
    // Three file versions were shown, red, blue and green, and each cost one decode.
    EXPECT_EQ(brand->logoDecodes(), 3);
}

// The library is built for the clip at index 1 while index 0 is selected, so an effect placed by
// selection or by playhead would land in the wrong place.
TEST_F(LibraryPanelsE2e, ClipEffectsLibraryAddsOverItsOwnClip) {
    EditorController& ctl = page->controller();
    const auto p = ctl.project();
    // Splits the one clip into two halves that meet at 2000 ms, both from the same source. The
    // segments take their times through fromMs, while the saved layer checked below is in
    // milliseconds.
    ctl.commit(p->copyWith({.timeline = Timeline({Segment::make({.src = "src_1", .start = 0, .end = fromMs(2000)}),
                                                  Segment::make({.src = "src_1", .start = fromMs(2000), .end = fromMs(4000)})})}));
    ctl.select(0);  // another clip is selected than the one the inspector shows
    // Declared before the panel so that it is destroyed after it: the panel is deleted first and
    // takes itself off its parent, and the host doesn't delete it a second time.
    QWidget host;
    host.resize(300, 1600);
    std::unique_ptr<QWidget> lib(page->panels().clipEffectsToolPanel(*page, 1, &host));
    lib->resize(300, 1600);
    host.show();
    QApplication::processEvents();
    auto* grid = firstOf<LibraryTileGrid>(lib.get(), "effects-grid");
    ASSERT_NE(grid, nullptr);
    const QRect tile = grid->tileRect("clip-fx-tile-vignette");
    ASSERT_FALSE(tile.isEmpty());
    // Read after the split was committed, so only the tile's click is counted.
    const auto s0 = steps();
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, tile.center());
    ASSERT_EQ(steps(), s0 + 1);
    const Json fx = layerOf(saved(), "effect");
    EXPECT_EQ(fx.value("effect", ""), "vignette");
    // The new layer spans exactly the second clip, 2000 to 4000, not the first clip and not from
    // the playhead at 1000.
    EXPECT_EQ(fx.value("s", -1), 2000);
    EXPECT_EQ(fx.value("e", -1), 4000);
    EXPECT_EQ(page->controller().state()->selectedSegment(), 0);  // the clip stays selected
}

// Renders the panels into <build>/gallery/insp_<effect|brand|effects|templates|audiotool>_<theme>_<scale>.png.
TEST_F(LibraryPanelsE2e, Gallery) {
    // Fonts are loaded before any panel is measured or drawn, since both text widths and heights
    // depend on them.
    KvFonts::ensureLoaded();
    EditorController& ctl = page->controller();
    const auto logo = test::Fixtures::image({.width = 320, .height = 180});
    QImage pixels(QString::fromStdString(logo.string()));
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes(pixels.constBits(), pixels.constBits() + pixels.sizeInBytes());
    ctl.setBrand(brandFromPixels(bytes, logo.string()));
    // Gives the audio panel a track to show, so its picture includes the controls that come with
    // one.
    ctl.updateSettings([](const EditSettings& s) {
        return s.copyWith({.music = s.music().copyWith({.name = "Summer drive.mp3", .trackPath = "/tmp/17_summer.mp3"})});
    });
    // Two of the adjust values are set away from zero, one up and one down, so the inspector's
    // picture shows moved controls.
    auto fx = EffectLayer::make({.id = "lyr_fx", .start = 500, .end = 2500}, {.effect = "adjust", .intensity = 0.7,
                                 .params = {{"adjust", {{"contrast", 0.25}, {"hue", -35}}}}});
    // Added without selecting it, so the panels are drawn with no change of selection.
    ctl.addLayer(fx, {.select = false});
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // Draws one widget to an image, hands it to the gallery check and makes sure it isn't blank.
    // The fatal assertions leave only this lambda, so after a failure the remaining pictures are
    // still made.
    auto grab = [&](QWidget* w, const QString& name) {
        ASSERT_NE(w, nullptr) << name.toStdString();
        QApplication::processEvents();
        // The whole panel over the page's background, scrolled part included.
        QImage img(w->size() * w->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image is sized in device pixels, and the ratio lets the widget draw in its own
        // units: 340 by 700 at a ratio of 2 fills 680 by 1400 pixels.
        img.setDevicePixelRatio(w->devicePixelRatioF());
        // Painted grids draw the pictures they lack over a few frames: render until none is missing.
        auto missing = [w] {
            // Adds up the pictures still to be drawn over all tile grids inside the widget; a
            // panel without a grid counts 0 and is done after one frame.
            int n = 0;
            for (auto* c : w->findChildren<QWidget*>())
                if (auto* g = dynamic_cast<LibraryTileGrid*>(c)) n += g->pendingPictures();
            return n;
        };
        // Each render lets the grids draw more of their pictures, so the rendering itself drives
        // the progress. The waits come to at most 400 × 20 ms, or 8 seconds.
        for (int frame = 0; frame < 400; ++frame) {
            // Filled again for each frame because the render flags leave out the widget's own
            // background; otherwise the frame before would show through.
            img.fill(KvColors::bg());
            w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            if (missing() == 0) break;
            QTest::qWait(20);
        }
        EXPECT_EQ(missing(), 0) << name.toStdString();
        ASSERT_TRUE(tessaro_test::galleryMatches(img, dir + "/" + name)) << name.toStdString();
        // Compares every fifth pixel in both directions with the top left one and stops at the
        // first that differs. An image of a single colour means nothing was drawn.
        bool varied = false;
        const QRgb first = img.pixel(0, 0);
        for (int y = 0; y < img.height() && !varied; y += 5)
            for (int x = 0; x < img.width() && !varied; x += 5) varied = img.pixel(x, y) != first;
        EXPECT_TRUE(varied) << name.toStdString();
    };
    // Two themes at two scales with five pictures each give 20 files.
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Three decimals keep the names uniform, as in dark_0.850 and light_1.105.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            // The tool is closed before each open, so that the panel is opened anew under the
            // theme and scale just set.
            page->model().setOpenTool(std::nullopt);
            QApplication::processEvents();
            grab(open<EffectsToolPanel>(EditorTool::effects), "insp_effects_" + tag + ".png");
            page->model().setOpenTool(std::nullopt);
            QApplication::processEvents();
            grab(open<BrandToolPanel>(EditorTool::brand), "insp_brand_" + tag + ".png");
            page->model().setOpenTool(std::nullopt);
            QApplication::processEvents();
            grab(open<AudioToolPanel>(EditorTool::audio), "insp_audiotool_" + tag + ".png");

            // The inspector stands outside the page here, so the sheet has to supply the
            // background and margins itself. It lives on the stack and takes its children with it
            // at the end of each round.
            QWidget sheet;
            sheet.setAutoFillBackground(true);
            QPalette pal = sheet.palette();
            pal.setColor(QPalette::Window, KvColors::bg());
            sheet.setPalette(pal);
            auto* lay = new QVBoxLayout(&sheet);
            const int m = KvScale::ipx(16);
            lay->setContentsMargins(m, m, m, m);
            lay->addWidget(new EffectInspector(layerPanelCtxOf(*page), ctl.project()->layer("lyr_fx"), &sheet));
            // The height follows the content but never falls below the scaled 200.
            sheet.resize(KvScale::ipx(340), std::max(lay->totalSizeHint().height(), KvScale::ipx(200)));
            sheet.show();
            grab(&sheet, "insp_effect_" + tag + ".png");

            QWidget tpl;
            tpl.setAutoFillBackground(true);
            // Uses the sheet's palette again, so both pictures have the same background for the
            // current theme.
            tpl.setPalette(pal);
            auto* tl = new QVBoxLayout(&tpl);
            tl->setContentsMargins(m, m, m, m);
            tl->addWidget(new TextTemplatesGrid(container, {}, &tpl));
            tpl.resize(KvScale::ipx(340), KvScale::ipx(700));
            tpl.show();
            grab(&tpl, "insp_templates_" + tag + ".png");
        }
    }
    // Theme and scale are global and would otherwise stay at light and 1.105 for tests that run
    // later in the same process.
    KvTheme::setLight(false);
    KvScale::set(1.0);
}

}  // namespace

}  // namespace library_panels_e2e_test
