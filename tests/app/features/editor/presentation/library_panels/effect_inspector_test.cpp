// The effect inspector on a real controller: which controls an effect gets,
// the look-up-table import through the picker and the project copy, and the
// sample scene's pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "app/features/editor/presentation/inspectors/inspectors_fixture.h"
#include "core/ui/kv_button.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "support/page_player.h"

namespace tessaro::test {
namespace {

// Builds an effect layer at a fixed intensity of 0.5. The params default to an empty object, so a
// layer made without them carries no look-up-table path or adjust values.
LayerPtr effect(const std::string& id, const std::string& fx, std::int64_t s, std::int64_t e, Json params = Json::object()) {
    return EffectLayer::make({.id = id, .start = s, .end = e}, {.effect = fx, .intensity = 0.5, .params = std::move(params)});
}

struct FxEditor : InspEditor {
    std::vector<std::string> imported;
    explicit FxEditor(LayerList layers)
        : InspEditor({.sources = {videoSource("s")}, .timeline = Timeline({clip("s", 0, 10000)}), .layers = layers}) {}
    LayerPanelCtx ctxWithImport() {
        return LayerPanelCtx(ed.get(), [this] { return playheadUs; }, {},
                             [this](std::string, std::string path) -> QCoro::Task<std::string> {
                                 imported.push_back(path);
                                 co_return "/p/media/17_" + path.substr(path.rfind('/') + 1);
                             });
    }
};

// A function-local static, so the picker lambda can read it without a capture and sees whatever
// the test set last.
std::vector<std::string>& answer() {
    static std::vector<std::string> a;
    return a;
}

TEST(EffectInspectorPanel, ControlsFollowTheEffect) {
    FxEditor ed({effect("m", "mirror", 0, 2000), effect("v", "vignette", 0, 2000), effect("a", "adjust", 0, 2000),
                 effect("x", "no_such_effect", 0, 2000)});
    struct Case {
        const char* id;
        bool intensity;
        int adjust;
        bool lut;
    } cases[] = {{"m", false, 0, false}, {"v", true, 0, false}, {"a", true, 7, false}, {"x", true, 0, false}};
    // A mirror gets no intensity control, and an effect name the editor doesn't know still gets
    // one.
    for (const auto& c : cases) {
        EffectInspector insp(ed.ctx(), ed.layer(c.id));
        EXPECT_EQ(insp.findChild<QWidget*>("effect-intensity") != nullptr, c.intensity) << c.id;
        int adjust = 0;
        for (auto* w : insp.findChildren<QWidget*>())
            if (w->objectName().startsWith("effect-adjust-")) ++adjust;
        EXPECT_EQ(adjust, c.adjust) << c.id;
        EXPECT_EQ(insp.findChild<QWidget*>("effect-lut") != nullptr, c.lut) << c.id;
    }
}

TEST(EffectInspectorPanel, LutImportTakesCubeFilesInAnyCaseOnly) {
    FxEditor ed({effect("l", "lut", 0, 2000)});
    EffectInspector insp(ed.ctxWithImport(), ed.layer("l"));
    // The picker is reached through a free function and replaced for whoever calls it next, so it
    // has to be set before the first importLut().
    libraryPanelPicker() = [](PickType, std::vector<std::string>, QWidget*) -> QCoro::Task<std::vector<std::string>> {
        co_return answer();
    };
    auto* button = dynamic_cast<KvButton*>(insp.findChild<QWidget*>("effect-lut"));
    ASSERT_NE(button, nullptr);
    const auto before = ed.steps();

    // A wrong extension is dropped before the import callback runs, so no copy is recorded and no
    // undo step is made.
    answer() = {"/in/look.png"};
    auto t1 = insp.importLut();
    ASSERT_TRUE(tessaro_test::waitFor([&] { return t1.isReady(); }));
    EXPECT_TRUE(ed.imported.empty());
    EXPECT_EQ(ed.steps(), before);

    // An empty answer is what a cancelled picker gives.
    answer() = {};
    auto t2 = insp.importLut();
    ASSERT_TRUE(tessaro_test::waitFor([&] { return t2.isReady(); }));
    EXPECT_EQ(ed.steps(), before);

    answer() = {"/in/LOOK.CUBE"};
    auto t3 = insp.importLut();
    ASSERT_TRUE(tessaro_test::waitFor([&] { return t3.isReady(); }));
    // The whole list is compared, so this also shows that the two earlier attempts imported
    // nothing.
    EXPECT_EQ(ed.imported, std::vector<std::string>{"/in/LOOK.CUBE"});
    EXPECT_EQ(ed.steps(), before + 1);
    EXPECT_EQ(ed.layer("l")->asEffect()->params().value("path", ""), "/p/media/17_LOOK.CUBE");
    // The button pointer was taken before the import, so setLayer() has to update that widget in
    // place rather than replace it.
    insp.setLayer(ed.layer("l"));
    EXPECT_EQ(button->label(), "17_LOOK.CUBE");
}

TEST(EffectInspectorPanel, SampleSceneAt100By50) {
    // ARGB32 makes pixel() comparable with the 0xAARRGGBB constants below.
    QImage img(100, 50, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    SampleFramePainter::paint(p, QSizeF(100, 50));
    p.end();
    // With the centre at y 18, y 9 lies 9 above it and y 6 lies 12 above, outside the radius.
    EXPECT_EQ(img.pixel(30, 18), 0xFFFFE9A8u);  // the disc's centre
    EXPECT_EQ(img.pixel(30, 9), 0xFFFFE9A8u);   // inside its radius of 10
    EXPECT_NE(img.pixel(30, 6), 0xFFFFE9A8u);
    EXPECT_EQ(img.pixel(80, 37), 0xFF4A1E1Eu);  // the band from y 37
    EXPECT_NE(img.pixel(80, 36), 0xFF4A1E1Eu);
    EXPECT_EQ(img.pixel(80, 49), 0xFF4A1E1Eu);
}

}  // namespace
}  // namespace tessaro::test
