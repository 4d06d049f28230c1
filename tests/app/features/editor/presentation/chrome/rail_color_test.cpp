/*
 * Tests how the rail's eyedropper gets a colour and what it does with it, plus the hand tool's
 * scrub arithmetic. A colour is averaged from raw pixels by sampleRgba, combined from the layer
 * image and the video frame by railColorAt, and written to the selected layers by applyRailColor.
 * The first two and the scrub need no project, so just the recolouring test uses the editor
 * fixture.
 */
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/tool_rail_color.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

using test::EditorFixture;
using test::runTask;
using test::textLayer;

// A 3 × 2 raster whose red channel is the pixel index × 10 and alpha 255.
std::vector<std::uint8_t> indexRaster() {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 6; ++i) {
        px.insert(px.end(), {static_cast<std::uint8_t>(i * 10), 0, static_cast<std::uint8_t>(i), 255});
    }
    return px;
}

TEST(SampleRgba, ClampedThreeByThreeAverage) {
    const auto px = indexRaster();
    struct Case {
        int x, y;
        // Sum of the nine red values in the 3 × 3 window, with coordinates outside the raster
        // moved to the nearest edge pixel.
        int redSum;
    };
    // Rows: 0 10 20 / 30 40 50.
    for (const Case& c : std::vector<Case>{
             {1, 0, (0 + 10 + 20) * 2 + 30 + 40 + 50},   // top row counted twice
             {0, 0, (0 + 0 + 10) * 2 + 30 + 30 + 40},    // corner: edge row and column twice
             {3, 1, (20 + 20 + 20) + (50 + 50 + 50) * 2},  // x = width reads the last column
             {1, 1, (30 + 40 + 50) * 2 + 0 + 10 + 20},
         }) {
        const auto s = sampleRgba(px.data(), 3, 2, c.x, c.y);
        ASSERT_TRUE(s);
        // The integer division is deliberate: the average is truncated before scaling. For the
        // corner the sum is 120, so the expected byte is 13 and not 13.33.
        EXPECT_DOUBLE_EQ(s->r, (c.redSum / 9) / 255.0) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(s->a, 1.0);
    }
    EXPECT_FALSE(sampleRgba(px.data(), 0, 2, 0, 0));
    EXPECT_FALSE(sampleRgba(px.data(), 3, 0, 0, 0));
    EXPECT_FALSE(sampleRgba(nullptr, 3, 2, 0, 0));
}

// The image has the same 40 × 30 size as the area passed to railColorAt, so positions map one to
// one to pixels.
QImage filled(QColor c) {
    QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// Serves as the video frame and counts how often it is asked. The lambda captures this, so the spy
// must outlive the sources it hands out.
struct FrameSpy {
    int calls = 0;
    std::optional<RailRgba> colour;
    RailColorSources sources(QImage layers) {
        return {[layers] { return layers; },
                [this](double, double) -> QCoro::Task<std::optional<RailRgba>> {
                    ++calls;
                    co_return colour;
                }};
    }
};

TEST(RailColorAt, LayerFirstThenFrame) {
    FrameSpy spy;
    // The components start with blue, as the 0xFF0000FF expected further down confirms.
    spy.colour = RailRgba{1, 0, 0, 1};  // blue frame
    const QSizeF size(40, 30);

    // An opaque layer answers alone.
    auto c = runTask(railColorAt({10, 10}, size, spy.sources(filled(QColor(255, 0, 0)))));
    EXPECT_EQ(c, 0xFFFF0000u);
    EXPECT_EQ(spy.calls, 0);

    // A half-transparent red shape blends halfway with the frame under it.
    c = runTask(railColorAt({10, 10}, size, spy.sources(filled(QColor(255, 0, 0, 128)))));
    ASSERT_TRUE(c);
    // An alpha of 128 keeps 128 of the red and lets 127 of the frame's blue through. The tolerance
    // of one absorbs rounding from premultiplied storage.
    EXPECT_NEAR(qRed(*c), 128, 1);
    EXPECT_NEAR(qBlue(*c), 127, 1);
    EXPECT_EQ(spy.calls, 1);

    // No layer there: the frame colour.
    c = runTask(railColorAt({39.9, 29.9}, size, spy.sources(filled(Qt::transparent))));
    EXPECT_EQ(c, 0xFF0000FFu);

    // Outside the boundary, and with neither raster answering: no colour.
    EXPECT_EQ(runTask(railColorAt({41, 10}, size, spy.sources(filled(Qt::transparent)))), std::nullopt);
    spy.colour.reset();
    EXPECT_EQ(runTask(railColorAt({5, 5}, size, spy.sources(QImage()))), std::nullopt);
    // A faint layer without a frame still answers with the layer.
    EXPECT_EQ(runTask(railColorAt({5, 5}, size, spy.sources(filled(QColor(0, 255, 0, 100))))), 0xFF00FF00u);
}

class RailRecolour : public EditorFixture {};

LayerPtr shapeLayer(const std::string& id, const std::string& kind) {
    ShapeSpec s;
    s.kind = kind;
    // The gradient is there so the test can see that a recolour removes it; a flat fill set
    // beneath a remaining gradient would not show.
    s.gradient = GradientSpec{};
    return ImageLayer::make({.id = id}, {.shape = s});
}

// Mixes layers that can take a colour with a locked text and a picture that cannot. The path takes
// the colour as fill and stroke, while the rectangle changes its fill and keeps its white stroke.
TEST_F(RailRecolour, SelectedTextAndShapesInOneStep) {
    open({.layers = {textLayer("t1"), textLayer("t2"), shapeLayer("pen", "path"), shapeLayer("box", "rect"),
                     textLayer("locked", 0, 3000, 0, Json{{"locked", true}}), test::imageLayer("pic")}});
    ctl->selectLayers({"t1", "t2", "pen", "box", "locked", "pic"});
    const auto before = undos();
    ASSERT_TRUE(applyRailColor(*ctl, st(), 0xFF112233));
    EXPECT_EQ(undos(), before + 1);
    EXPECT_EQ(layer("t1")->asText()->style().color, 0xFF112233u);
    EXPECT_EQ(layer("t2")->asText()->style().color, 0xFF112233u);
    const auto& pen = *layer("pen")->asImage()->shape();
    EXPECT_EQ(pen.fill, 0xFF112233u);
    EXPECT_EQ(pen.stroke, 0xFF112233u);
    EXPECT_FALSE(pen.fillGradient());
    const auto& box = *layer("box")->asImage()->shape();
    EXPECT_EQ(box.fill, 0xFF112233u);
    EXPECT_EQ(box.stroke, 0xFFFFFFFFu);
    EXPECT_NE(layer("locked")->asText()->style().color, 0xFF112233u);
    ctl->undo();
    EXPECT_EQ(layer("t1")->asText()->style().color, 0xFFFFFFFFu);
    EXPECT_EQ(layer("t2")->asText()->style().color, 0xFFFFFFFFu);

    ctl->selectLayers({"locked", "pic"});
    // With nothing to recolour the call must return false and leave the project equal to this
    // copy.
    const auto snapshot = proj();
    EXPECT_FALSE(applyRailColor(*ctl, st(), 0xFF112233));
    EXPECT_EQ(proj(), snapshot);
}

// The target is the start plus distance / width × duration, clamped to the clip: 2000 + 100 / 400
// × 10000 = 4500, and 9000 + 10000 is cut to 10000. Start and duration go in as Micros while the
// target comes out in milliseconds. A zero width or duration yields no target, which avoids
// dividing by zero.
TEST(RailScrub, DistanceOverWidthOfTheDuration) {
    struct Case {
        Micros start;
        double distance, width;
        Micros duration;
        std::optional<std::int64_t> target;
    };
    for (const Case& c : std::vector<Case>{{fromMs(2000), 100, 400, fromMs(10000), 4500},
                                           {fromMs(2000), -400, 400, fromMs(10000), 0},
                                           {fromMs(9000), 400, 400, fromMs(10000), 10000},
                                           {0, 50, 0, fromMs(10000), std::nullopt},
                                           {0, 50, 400, 0, std::nullopt}}) {
        EXPECT_EQ(railScrubTarget(c.start, c.distance, c.width, c.duration), c.target) << c.distance;
    }
}

}  // namespace
}  // namespace tessaro
