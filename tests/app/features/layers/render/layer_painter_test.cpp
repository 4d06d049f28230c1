/*
 * Checks LayerRenderer by painting small frames and reading single pixels back. Most tests build a
 * layer, paint it at one time on a fresh canvas and probe points a few pixels either side of an
 * expected edge, so the arithmetic from layer fractions to pixels is what they pin. Picture tests
 * first wait until the cache holds the file, because a picture that is not loaded can't be drawn
 * yet. Text goes to a recording painter instead of real glyphs. Static counters show when an
 * offscreen pass was opened or a finished layer body was built again.
 */
#include "features/layers/render/layer_painter.h"

#include "features/effects/render/lut_shader.h"
#include "features/layers/domain/shape_geometry.h"
#include "render_support.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace tessaro {
namespace {

using namespace testing;

constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;

// Takes the cache as a plain pointer that stays with the caller; tests without pictures leave it
// null.
LayerRenderer renderer(QSizeF size, LayerImageCache* cache = nullptr) {
    LayerRenderer::Params p;
    p.size = size;
    p.images = cache;
    return LayerRenderer(std::move(p));
}

// Makes a new renderer for every frame. Whatever is reused between two calls, such as the layer
// bodies counted further down, is therefore kept outside a single renderer.
QImage paintAt(QSize size, const LayerList& layers, std::int64_t t, QColor background = Qt::transparent,
               LayerImageCache* cache = nullptr) {
    QImage img = canvas(size.width(), size.height(), background);
    QPainter p(&img);
    renderer(QSizeF(size), cache).paint(p, layers, t);
    return img;
}

// On the transparent canvas alpha alone tells whether a layer covers a pixel.
int alphaAt(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)); }

TEST(LayerRendererFrame, VisibleLayersAreChosenByTimeHiddenFlagAndKind) {
    const auto timed = shapeLayer(rectShape(kRed), 0.2, 0.5, 0.5, common("a", 1000, 2000));
    const auto hidden = timed->withExtra(Json{{"hidden", true}});
    // Only the boolean true hides a layer. The string "true" does not, so this copy stays visible.
    const auto textTrue = timed->withExtra(Json{{"hidden", "true"}});
    const auto audio = AudioLayer::make(common("au"), {});
    const LayerList all{timed, hidden, textTrue, audio};
    struct Case {
        std::int64_t t;
        std::size_t count;
    } cases[] = {{999, 0}, {1000, 2}, {1999, 2}, {2000, 0}};
    // The start time belongs to the layer and the end time does not: two layers show at 1000 and
    // 1999, none at 999 or 2000. The audio layer has nothing to draw and is left out at all times.
    for (const auto& c : cases) EXPECT_EQ(LayerRenderer::visualAt(all, c.t).size(), c.count) << c.t;
    const auto v = LayerRenderer::visualAt(all, 1500);
    EXPECT_EQ(v[0], timed);
    EXPECT_EQ(v[1], textTrue);
}

TEST(LayerRendererFrame, HigherZPaintsOnTopAndEqualZKeepsListOrder) {
    const auto red = shapeLayer(rectShape(kRed), 0.5, 0.5, 0.5, common("r", 0, 3000, 2));
    const auto blue = shapeLayer(rectShape(kBlue), 0.5, 0.5, 0.5, common("b", 0, 3000, 1));
    EXPECT_EQ(paintAt({100, 100}, {red, blue}, 0).pixel(50, 50), QColor(Qt::red).rgba());
    // With both layers at z 2 the later one in the list covers the earlier, so swapping the list
    // swaps the colour.
    const auto blue2 = shapeLayer(rectShape(kBlue), 0.5, 0.5, 0.5, common("b", 0, 3000, 2));
    EXPECT_EQ(paintAt({100, 100}, {red, blue2}, 0).pixel(50, 50), QColor(Qt::blue).rgba());
    EXPECT_EQ(paintAt({100, 100}, {blue2, red}, 0).pixel(50, 50), QColor(Qt::red).rgba());
}

TEST(LayerRendererFrame, ShapeLayerFillsItsBoxAtTheLayerCentre) {
    // scale 0.3 of 200 wide = 60 px square centred on (0.25·200, 0.5·100).
    const auto layer = shapeLayer(rectShape(kRed), 0.3, 0.25, 0.5);
    // The square spans 20..80 in both directions, so 22 lies just inside its edge and 18 just
    // outside.
    const QImage img = paintAt({200, 100}, {layer}, 0);
    EXPECT_EQ(img.pixel(50, 50), QColor(Qt::red).rgba());
    EXPECT_EQ(img.pixel(22, 50), QColor(Qt::red).rgba());
    EXPECT_EQ(alphaAt(img, 18, 50), 0);
    EXPECT_EQ(alphaAt(img, 50, 18), 0);
    EXPECT_EQ(alphaAt(img, 150, 50), 0);
}

TEST(LayerRendererFrame, OpacityThresholdsAndOffscreenUse) {
    const auto base = shapeLayer(rectShape(kRed), 0.5);
    struct Case {
        double opacity;
        int alpha;
        bool isolated;
    } cases[] = {{1.0, 255, false}, {0.9995, 255, false}, {0.5, 128, true}, {0.001, 0, false}, {std::nan(""), 0, true}};
    for (const auto& c : cases) {
        const auto layer = base->copyWith({.opacity = c.opacity});
        // The counter belongs to the class and grows over all tests, so each case compares it with
        // its own starting value.
        const auto before = LayerRenderer::isolationsOpened();
        const QImage img = paintAt({100, 100}, {layer}, 0);
        EXPECT_NEAR(alphaAt(img, 50, 50), c.alpha, 1) << c.opacity;
        EXPECT_EQ(LayerRenderer::isolationsOpened() > before, c.isolated) << c.opacity;
    }
}

TEST(LayerRendererFrame, KeyframedTransformMovesTheLayerOverTime) {
    KeyframeList kf{Keyframe{.t = 0, .x = 0.25, .ease = Ease::linear}, Keyframe{.t = 1000, .x = 0.75, .ease = Ease::linear}};
    const auto layer = shapeLayer(rectShape(kRed), 0.1, 0.5, 0.5, common("k", 1000, 3000))->withKeyframes(kf);
    // Keyframe times count from the layer's start: frame time 1500 is 500 into the layer, halfway
    // between 0.25 and 0.75.
    EXPECT_NEAR(LayerRenderer::transformAt(*layer, 1500).x, 0.5, 1e-9);
    const QImage start = paintAt({200, 100}, {layer}, 1000);
    EXPECT_EQ(alphaAt(start, 50, 50), 255);
    EXPECT_EQ(alphaAt(start, 150, 50), 0);
    // 1500 ms into the layer is past the last keyframe, so its x of 0.75 holds and the square sits
    // at 150 px.
    const QImage end = paintAt({200, 100}, {layer}, 2500);
    EXPECT_EQ(alphaAt(end, 50, 50), 0);
    EXPECT_EQ(alphaAt(end, 150, 50), 255);
}

TEST(LayerRendererFrame, RotationTurnsClockwise) {
    // A wide bar turned 90° becomes tall.
    const auto layer = shapeLayer(rectShape(kRed, 0.2), 0.6)->copyWith({.rot = 90});
    // The bar is 60 px long. Turned about the centre it spans y 20..80, so (50, 25) is now
    // covered, and (25, 50), which the flat bar covered, is free.
    const QImage img = paintAt({100, 100}, {layer}, 0);
    EXPECT_EQ(alphaAt(img, 50, 25), 255);
    EXPECT_EQ(alphaAt(img, 25, 50), 0);
}

TEST(LayerRendererFrame, BlendModesMixWithWhatIsBelow) {
    const QColor grey(128, 128, 128);
    const auto over = [&](std::string mode, Argb fill) {
        const auto layer = shapeLayer(rectShape(fill), 0.5)->copyWith({.blend = mode});
        return QColor(paintAt({100, 100}, {layer}, 0, grey).pixel(50, 50));
    };
    // Multiply works per channel: 255 · 128 / 255 = 128 for red, 128 · 128 / 255, about 64, for
    // green, and 0 for blue.
    const QColor multiply = over("multiply", 0xFFFF8000);
    EXPECT_NEAR(multiply.red(), 128, 1);
    EXPECT_NEAR(multiply.green(), 64, 1);
    EXPECT_EQ(multiply.blue(), 0);
    // Screening with black changes nothing, so the grey shows through.
    const QColor screen = over("screen", 0xFF000000);
    EXPECT_NEAR(screen.red(), 128, 1);
    // Luminosity of black over grey: grey's hue (none) at black's luminosity.
    const QColor lum = over("luminosity", 0xFF000000);
    EXPECT_LE(lum.red(), 1);
    // Colour of pure red over grey keeps grey's luminosity.
    const QColor col = over("color", kRed);
    // The weights 0.3, 0.59 and 0.11 are those of luminosity in the non-separable blend modes. The
    // sum must stay at the grey's 128 while red rises above green.
    EXPECT_NEAR(0.3 * col.red() + 0.59 * col.green() + 0.11 * col.blue(), 128, 2);
    EXPECT_GT(col.red(), col.green());
    // An unknown mode name falls back to normal painting, so the red covers the grey.
    EXPECT_EQ(over("no-such-mode", kRed), QColor(Qt::red));
}

TEST(LayerRendererFrame, LookBlurSoftensEdgesOnlyAboveTheThreshold) {
    const auto base = shapeLayer(rectShape(kRed), 0.5);
    const auto blurredBy = [&](double blur) {
        LayerLook look;
        look.blur = blur;
        return paintAt({1080, 1080}, {base->copyWith({.look = look})}, 0);
    };
    // The square spans 270..810; just inside its edge.
    EXPECT_EQ(alphaAt(blurredBy(0.05), 271, 540), 255);
    EXPECT_EQ(alphaAt(blurredBy(0), 268, 540), 0);
    const QImage soft = blurredBy(20);
    // A blur spreads the edge evenly to both sides, so right on the edge about half of 255
    // remains. The centre is 270 px from the nearest edge and stays opaque.
    EXPECT_NEAR(alphaAt(soft, 270, 540), 128, 8);
    EXPECT_GT(alphaAt(soft, 255, 540), 0);
    EXPECT_EQ(alphaAt(soft, 540, 540), 255);
}

TEST(LayerRendererFrame, AdjustAndGradeColourTheLayer) {
    LayerLook look;
    look.adjust = look.adjust.withValue("brightness", 50);
    const auto grey = shapeLayer(rectShape(0xFF808080), 0.5);
    const QColor plain(paintAt({100, 100}, {grey}, 0).pixel(50, 50));
    const QColor brighter(paintAt({100, 100}, {grey->copyWith({.look = look})}, 0).pixel(50, 50));
    EXPECT_GT(brighter.red(), plain.red() + 10);
    // The colour change must not fill pixels the layer does not cover, so the corner stays
    // transparent.
    EXPECT_EQ(qAlpha(paintAt({100, 100}, {grey->copyWith({.look = look})}, 0).pixel(2, 2)), 0);

    const auto graded = grey->withGrade(ColorGrade().withAdjust("exposure", 60));
    const QColor g(paintAt({100, 100}, {graded}, 0).pixel(50, 50));
    EXPECT_GT(g.red(), plain.red() + 10);
    // A lane grade acts like the layer's own.
    LayerRenderer::Params p;
    p.size = QSizeF(100, 100);
    // The layer itself has no grade here. The grade entered for "s" must reach it and give the
    // very colour that its own exposure of 60 gave above.
    p.trackGrades.emplace("s", ColorGrade().withAdjust("exposure", 60));
    QImage img = canvas(100, 100);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&img);
        LayerRenderer(std::move(p)).paint(painter, {grey}, 0);
    }
    EXPECT_EQ(QColor(img.pixel(50, 50)), g);
}

TEST(LayerRendererFrame, StretchAndAnimatedLookFollowKeyframes) {
    KeyframeList kf{Keyframe{.t = 0, .ease = Ease::linear, .props = PropMap{{"stretch", 1}, {"blur", 0}, {"hue", 0}}},
                    Keyframe{.t = 1000, .ease = Ease::linear, .props = PropMap{{"stretch", 100}, {"blur", 10}, {"hue", 40}}}};
    const auto layer = shapeLayer(rectShape(kRed), 0.5)->withKeyframes(kf);
    // The keyframe asks for 100, and the stretch is held at 50.
    EXPECT_DOUBLE_EQ(LayerRenderer::stretchAt(*layer, 1000), 50);  // clamped
    // Halfway between the keyframes blur is 5 and hue 20. Saturation has no keyframed value and
    // keeps its 0.
    const auto [blur, adjust] = LayerRenderer::animatedLook(*layer, 500);
    EXPECT_NEAR(blur, 5, 1e-9);
    EXPECT_NEAR(adjust.hue, 20, 1e-9);
    EXPECT_EQ(adjust.saturation, 0);
}

TEST(LayerRendererUnit, OffsetsAndRevealAreMeasuredInUnitSizes) {
    QImage img = canvas(200, 100);
    QPainter p(&img);
    auto r = renderer({200, 100});
    UnitState s;
    s.dx = 0.5;
    s.reveal = 0.5;
    // u = 40: moves 20 px right; the wipe keeps x < 26 + 68·0.5 = 60 before the move, so 40..60 lands on 60..80.
    const QRectF rect(40, 20, 40, 60);
    // The drawing callback gets a painter that is already moved and clipped, so it draws the rect
    // at its unmoved place. The wipe runs over the rect widened by 14 on each side, 26..94, which
    // is where 26 and 68 come from.
    r._withUnitTransform(p, s, {0, 0}, [&](QPainter& q) { q.fillRect(rect, Qt::red); }, rect, 40);
    p.end();
    EXPECT_EQ(alphaAt(img, 61, 50), 255);
    EXPECT_EQ(alphaAt(img, 78, 50), 255);
    EXPECT_EQ(alphaAt(img, 82, 50), 0);
    EXPECT_EQ(alphaAt(img, 58, 50), 0);
}

// Supplies a picture that is already in the cache. Its two halves differ in colour, so a flip or
// crop shows up in a single pixel, and its 2 : 1 shape makes a wrong aspect visible.
class PictureLayers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Left half red, right half blue, 1000 x 500.
        QImage pic(1000, 500, QImage::Format_RGB32);
        pic.fill(Qt::red);
        // The temporary painter ends with this statement, before the picture is saved.
        QPainter(&pic).fillRect(500, 0, 500, 500, Qt::blue);
        path = dir.filePath("pic.png").toStdString();
        ASSERT_TRUE(pic.save(QString::fromStdString(path)));
        bool done = false;
        cache.load(path).onComplete([&] { done = true; });
        // Waits for the load, because painting does not: a frame drawn earlier would lack the
        // picture.
        ASSERT_TRUE(spinUntil([&] { return cache.get(path) != nullptr; }));
    }
    std::shared_ptr<const ImageLayer> picture(ImageLayer::Patch patch = {}) {
        ImageLayer::Fields f;
        f.path = path;
        f.anim = still();
        auto layer = ImageLayer::make(common("p"), f);
        return layer->copyWith(patch);
    }
    QTemporaryDir dir;
    std::string path;
    LayerImageCache cache;
};

TEST_F(PictureLayers, SizeFollowsScaleAspectAndCrop) {
    auto r = renderer({1920, 1080}, &cache);
    const auto layer = picture();
    // The width is 0.3 · 1920 = 576, and the height follows the picture: 576 · 500 / 1000 = 288.
    EXPECT_EQ(r._imageSize(*layer, 0.3, 1), QSizeF(576, 288));
    LayerLook look;
    look.crop.l = 0.5;
    // Cutting the left half leaves 500 x 500, so the height grows to the width. The stretch of 2
    // below reaches the same size by doubling 288.
    EXPECT_EQ(r._imageSize(*layer->copyWith({.look = look}), 0.3, 1), QSizeF(576, 576));
    EXPECT_EQ(r._imageSize(*layer, 0.3, 2), QSizeF(576, 576));
    // Not decoded (missing file): square.
    EXPECT_EQ(r._imageSize(*layer->copyWith({.path = dir.filePath("none.png").toStdString()}), 0.3, 1), QSizeF(576, 576));
}

TEST_F(PictureLayers, PictureIsDrawnFlippedCroppedAndRounded) {
    const auto layer = picture({.scale = 0.5});  // 100 x 50 on a 200 x 100 canvas, spanning 50..150 x 25..75
    const QImage img = paintAt({200, 100}, {layer}, 0, Qt::transparent, &cache);
    EXPECT_EQ(QColor(img.pixel(60, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(140, 50)), QColor(Qt::blue));
    LayerLook flip;
    flip.flipX = true;
    const QImage flipped = paintAt({200, 100}, {layer->copyWith({.look = flip})}, 0, Qt::transparent, &cache);
    EXPECT_EQ(QColor(flipped.pixel(60, 50)), QColor(Qt::blue));
    LayerLook crop;
    crop.crop.r = 0.5;  // only the red half remains, stretched over a square
    const QImage cropped = paintAt({200, 100}, {layer->copyWith({.look = crop})}, 0, Qt::transparent, &cache);
    // At x = 140 the whole picture was blue. Red here shows that the remaining half is scaled over
    // the full width.
    EXPECT_EQ(QColor(cropped.pixel(140, 50)), QColor(Qt::red));
    LayerLook round;
    round.radius = 0.5;  // corner radius 25: the corner pixel is cut
    const QImage rounded = paintAt({200, 100}, {layer->copyWith({.look = round})}, 0, Qt::transparent, &cache);
    // The corner's circle is centred on (75, 50). This pixel is about 34 px from it, beyond the
    // radius of 25, while (100, 26) lies under the straight part of the edge.
    EXPECT_EQ(alphaAt(rounded, 51, 26), 0);
    EXPECT_EQ(alphaAt(rounded, 100, 26), 255);
}

TEST_F(PictureLayers, MaskCutsToShapeInvertedAndFeathered) {
    const auto layer = picture({.scale = 0.5});
    const auto masked = [&](LayerMask m) {
        return paintAt({200, 100}, {layer->copyWith({.mask = m})}, 0, Qt::transparent, &cache);
    };
    // The ellipse touches the sides of the 100 x 50 box, so a pixel near the corner is cut and the
    // centre stays. Inverting swaps the two.
    const QImage ellipse = masked(LayerMask{.shape = "ellipse"});
    EXPECT_EQ(alphaAt(ellipse, 52, 27), 0);
    EXPECT_EQ(alphaAt(ellipse, 100, 50), 255);
    const QImage inverted = masked(LayerMask{.shape = "ellipse", .invert = true});
    EXPECT_EQ(alphaAt(inverted, 52, 27), 255);
    EXPECT_EQ(alphaAt(inverted, 100, 50), 0);
    const QImage other = masked(LayerMask{.shape = "star"});  // any other name: the rectangle, hard edge
    EXPECT_EQ(alphaAt(other, 51, 26), 255);
    EXPECT_EQ(alphaAt(other, 48, 50), 0);
    // k = 100/1080: feather 54 is sigma 5 px; the edge is half covered.
    const QImage soft = masked(LayerMask{.shape = "rect", .feather = 54});
    // The tolerance of 20 allows for the pixel centre lying half a pixel inside the edge and for
    // how the blur is approximated.
    EXPECT_NEAR(alphaAt(soft, 50, 50), 128, 20);
    EXPECT_EQ(alphaAt(soft, 100, 50), 255);
}

TEST_F(PictureLayers, ShadowFallsToTheSameSideWhateverTheFlipAndOutlineGrows) {
    LayerLook look;
    look.flipX = true;
    look.shadow = LookShadow{.color = 0xFF00FF00, .blur = 0, .dx = 216, .dy = 0};  // 20 px at k = 100/1080
    const auto layer = picture({.scale = 0.5, .look = look});
    const QImage img = paintAt({200, 100}, {layer}, 0, Qt::transparent, &cache);
    // The picture spans 50..150 and its shadow 70..170, so x = 160 shows shadow alone. Had the
    // flip turned the shadow round, it would span 30..130 and colour x = 45.
    EXPECT_EQ(QColor(img.pixel(160, 50)), QColor(Qt::green));
    EXPECT_EQ(alphaAt(img, 45, 50), 0);
    LayerLook outline;
    outline.outline = LookOutline{.color = 0xFFFFFFFF, .width = 54};  // 5 px
    const QImage o = paintAt({200, 100}, {picture({.scale = 0.5, .look = outline})}, 0, Qt::transparent, &cache);
    // The outline reaches from 50 out to 45, so 47 is white and 43 is free. The picture is painted
    // above it and stays red at 60.
    EXPECT_EQ(QColor(o.pixel(47, 50)), QColor(Qt::white));
    EXPECT_EQ(QColor(o.pixel(60, 50)), QColor(Qt::red));
    EXPECT_EQ(alphaAt(o, 43, 50), 0);
}

TEST(LayerRendererContent, EmojiIsDrawnInColourCentredOnTheLayer) {
    ImageLayer::Fields f;
    f.emoji = "\xF0\x9F\x8D\x8E";  // red apple
    f.scale = 0.5;
    f.anim = still();
    const auto layer = ImageLayer::make(common("e"), f);
    const QImage img = paintAt({400, 400}, {layer}, 0);
    int coloured = 0, left = 400, right = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const QColor c(img.pixel(x, y));
            // Counts strongly red pixels only, which leaves out the leaf and the soft edge. A
            // glyph drawn in black or grey would give a count of 0.
            if (qAlpha(img.pixel(x, y)) > 128 && c.red() > c.blue() + 60) {
                ++coloured;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    // The middle between the leftmost and rightmost red pixel stands for the centre of the glyph;
    // 20 px of play allow for its uneven shape.
    EXPECT_GT(coloured, 2000);
    EXPECT_NEAR((left + right) / 2.0, 200, 20);
}

// Peak resident memory (kB) since the last reset; -1 where the kernel does not tell.
long peakKb(bool reset) {
    if (reset) {
        // On Linux, writing 5 to this file sets the recorded peak back to the current resident
        // size. A call with reset therefore returns about what the process holds at that moment.
        std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
        if (!f) return -1;
        const bool ok = std::fputs("5", f) >= 0;
        // The write is buffered, so an error may only show when the file is closed. Both results
        // are checked.
        if (std::fclose(f) != 0 || !ok) return -1;
    }
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

TEST(LayerRendererContent, HugeEmojiIsDrawnWithinBoundedMemory) {
    ImageLayer::Fields f;
    f.emoji = "\xF0\x9F\x8D\x8E";  // red apple
    f.anim = still();
    // A small one first, so the font and the canvas are not counted below.
    f.scale = 0.3;
    const QImage small = paintAt({1080, 1920}, {ImageLayer::make(common("e"), f)}, 0);
    EXPECT_GT(qRed(small.pixel(540, 960)), qBlue(small.pixel(540, 960)) + 60);

    f.scale = 40;  // the glyph is about 35,000 px tall on this frame
    const auto huge = ImageLayer::make(common("e"), f);
    // Created before the peak is reset, so the frame's own 1080 · 1920 · 4 bytes, about 8 MB, do
    // not count against the limit.
    QImage img = canvas(1080, 1920);
    const long before = peakKb(true);
    {
        QPainter p(&img);
        renderer(QSizeF(1080, 1920)).paint(p, {huge}, 0);
    }
    const long peak = peakKb(false);
    // The middle of the apple covers the frame.
    const QRgb mid = img.pixel(540, 960);
    EXPECT_EQ(qAlpha(mid), 255);
    EXPECT_GT(qRed(mid), qBlue(mid) + 60);
    // The pixel checks come first, so they still count on a system where the memory test has to be
    // skipped.
    if (before < 0 || peak < 0) GTEST_SKIP() << "peak memory is not readable here";
    // The limit is 128 MB in kB. A square bitmap 35,000 px on a side at 4 bytes a pixel would take
    // about 4.9 GB, so drawing the whole glyph at full size can't pass.
    EXPECT_LT(peak - before, 128 * 1024) << "kB above the resident size before drawing";
}

TEST(LayerRendererContent, StrokePositionsPlaceTheBand) {
    // 100 px square on a 1080 canvas (k = 1), stroke 10.
    const auto shape = [](std::string pos) {
        // The fill is fully transparent, so any alpha found below comes from the stroke.
        ShapeSpec s = rectShape(0x00000000);
        s.stroke = 0xFFFFFFFF;
        s.strokeWidth = 10;
        s.strokePosition = std::move(pos);
        return shapeLayer(s, 100.0 / 1080);
    };
    struct Case {
        std::string pos;
        int outside, inside;  // alpha 7 px outside and 7 px inside the edge at x = 490
    } cases[] = {{"outside", 255, 0}, {"inside", 0, 255}, {"center", 0, 0}};
    for (const auto& c : cases) {
        const QImage img = paintAt({1080, 1080}, {shape(c.pos)}, 0);
        EXPECT_EQ(alphaAt(img, 483, 540), c.outside) << c.pos;
        EXPECT_EQ(alphaAt(img, 497, 540), c.inside) << c.pos;
        EXPECT_EQ(alphaAt(img, 540, 540), 0) << c.pos;
    }
    EXPECT_EQ(alphaAt(paintAt({1080, 1080}, {shape("center")}, 0), 488, 540), 255);
}

TEST(LayerRendererContent, BrushStrokeWithOutlineFillsBothPasses) {
    ShapeSpec s = rectShape(kRed, 1, "brush");
    s.brushWidth = 0.1;  // 10 px wide in a 100 px box
    s.stroke = 0xFF0000FF;
    s.strokeWidth = 4;
    s.strokePosition = "outside";
    // The points are added by way of JSON: the spec is written out, given its brush list and read
    // back, keeping the width and stroke set above.
    s = ShapeSpec::fromJson([&] {
        Json j = s.toJson();
        j["brush"] = Json::parse("[[0.1,0.5],[0.9,0.5]]");
        return j;
    }());
    const auto layer = shapeLayer(s, 100.0 / 1080);
    const QImage img = paintAt({1080, 1080}, {layer}, 0);
    // The stroke runs along y = 540 and is 10 px wide, so red spans 535..545. The outline adds 4
    // px, which puts 547 in blue, and 552 lies beyond its end at 549.
    EXPECT_EQ(QColor(img.pixel(540, 540)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(540, 547)), QColor(Qt::blue));
    EXPECT_EQ(alphaAt(img, 540, 552), 0);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

using namespace testing;

TEST_F(PictureLayers, ToneTableGradeUsesTheTablePassOnceItIsReady) {
    LutShader shader;
    const ColorGrade grade = ColorGrade().withAdjust("highlights", -80).withAdjust("shadows", 60);
    const auto stacked = ColorGrade::stack({&grade});
    // The lut is dereferenced below, so the test stops here without one. Highlights and shadows
    // bend the tone curve, which a colour matrix alone can't express.
    ASSERT_TRUE(stacked.lut);
    // withGrade returns a pointer to a more general layer type. The cast back is valid because
    // picture() made an ImageLayer.
    const auto layer = std::static_pointer_cast<const ImageLayer>(picture({.scale = 1.0})->withGrade(grade));
    const auto render = [&] {
        LayerRenderer::Params p;
        p.size = QSizeF(200, 100);
        p.images = &cache;
        p.shader = &shader;
        QImage img = canvas(200, 100);
        QPainter painter(&img);
        LayerRenderer(std::move(p)).paint(painter, {layer}, 0);
        return img;
    };
    // This frame also starts preparing the table. Without it the wait below would have nothing to
    // wait for.
    const QImage before = render();  // table not ready: the matrix approximation
    EXPECT_EQ(shader.preparationsStarted(), 1);
    ASSERT_TRUE(spinUntil([&] { return shader.image(*stacked.lut).has_value(); }));
    const QImage after = render();
    // The reference: the same picture through the tone-table pass.
    QImage reference = canvas(200, 100);
    {
        QPainter p(&reference);
        // At scale 1.0 the 2 : 1 picture fills the 200 x 100 canvas exactly, so the reference
        // draws the whole picture into the whole canvas.
        EXPECT_TRUE(drawGradedImage(p, QRectF(0, 0, 200, 100), *cache.get(path), QRectF(0, 0, 1, 1), stacked.matrix,
                                    stacked.lut, shader));
    }
    // One point in the red half and one in the blue half.
    for (QPoint at : {QPoint(40, 50), QPoint(160, 50)}) {
        const QColor got(after.pixel(at)), want(reference.pixel(at));
        EXPECT_NEAR(got.red(), want.red(), 2);
        EXPECT_NEAR(got.blue(), want.blue(), 2);
    }
    // The approximation may differ in colour, so the first frame is only required to be opaque.
    EXPECT_EQ(QColor(before.pixel(40, 50)).alpha(), 255);
}

// Replaces real text drawing with a fixed 20 x 10 green box around the origin and notes each call.
// textBounds returns the same box, and the two must agree: a faded layer is isolated within these
// bounds, so anything drawn outside them could be cut.
class RecordingTextPainter : public LayerTextPainter {
public:
    void paintText(QPainter& canvas, LayerRenderer&, const TextLayer& layer, double localMs) override {
        calls.push_back({layer.id(), localMs, canvas.transform()});
        canvas.fillRect(QRectF(-10, -5, 20, 10), Qt::green);
    }
    std::optional<QRectF> textBounds(const LayerRenderer&, const TextLayer&, double) override {
        return QRectF(-10, -5, 20, 10);
    }
    struct Call {
        std::string id;
        double localMs;
        QTransform transform;
    };
    std::vector<Call> calls;
};

TEST(LayerRendererText, TextLayersGoThroughTheTextPainterScaledAndStretched) {
    TextLayer::Fields f;
    f.text = "Hi";
    f.scale = 2;
    f.anim = still();
    f.x = 0.25;
    const auto text = TextLayer::make(common("t", 500, 3000), f)->withStretch(1.5);
    RecordingTextPainter painter;
    LayerRenderer::Params p;
    p.size = QSizeF(200, 100);
    p.textPainter = &painter;
    QImage img = canvas(200, 100);
    {
        QPainter q(&img);
        LayerRenderer(std::move(p)).paint(q, {text}, 1500);
    }
    ASSERT_EQ(painter.calls.size(), 1u);
    // The painter gets the time since the layer's start: 1500 - 500.
    EXPECT_EQ(painter.calls[0].localMs, 1000);
    // The width is scaled by 2 and the height by 2 · 1.5 = 3. The origin moves to the layer's
    // centre, 0.25 · 200 = 50 and 0.5 · 100 = 50, so the box covers x 30..70 and y 35..65.
    EXPECT_EQ(painter.calls[0].transform, QTransform(2, 0, 0, 3, 50, 50));
    EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(Qt::green));
    EXPECT_EQ(QColor(img.pixel(69, 64)), QColor(Qt::green));  // 20 x 10 scaled by 2 x 3
    EXPECT_EQ(qAlpha(img.pixel(71, 50)), 0);

    // A faded text layer is isolated within its bounds and keeps its place.
    const auto faded = std::static_pointer_cast<const TextLayer>(text)->copyWith({.opacity = 0.5});
    RecordingTextPainter p2;
    LayerRenderer::Params q2;
    q2.size = QSizeF(200, 100);
    q2.textPainter = &p2;
    QImage img2 = canvas(200, 100);
    {
        QPainter q(&img2);
        LayerRenderer(std::move(q2)).paint(q, {faded}, 1500);
    }
    // Half of 255, while the unchanged free pixel at x = 71 shows that the box kept its size and
    // place.
    EXPECT_NEAR(qAlpha(img2.pixel(50, 50)), 128, 1);
    EXPECT_EQ(qAlpha(img2.pixel(71, 50)), 0);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

using namespace testing;

TEST_F(PictureLayers, StillBodiesAreRenderedOncePerPlacement) {
    LayerLook look;
    look.shadow = LookShadow{.color = 0xFF00FF00, .blur = 10, .dx = 100, .dy = 0};
    const auto layer = picture({.scale = 0.5, .look = look})
                           ->withKeyframes({Keyframe{.t = 1000, .x = 0.5, .ease = Ease::linear},
                                            Keyframe{.t = 2000, .x = 0.4, .ease = Ease::linear},
                                            Keyframe{.t = 2500, .x = 0.4, .rot = 10, .ease = Ease::linear}});
    // The count runs over the whole program, so the checks use differences. Frame times 0 and 500
    // both lie before the first keyframe and share its x of 0.5, so one body serves both.
    const auto built = LayerRenderer::bodiesBuilt();
    const QImage first = paintAt({200, 100}, {layer}, 0, Qt::transparent, &cache);
    const QImage again = paintAt({200, 100}, {layer}, 500, Qt::transparent, &cache);
    EXPECT_EQ(LayerRenderer::bodiesBuilt(), built + 1);
    EXPECT_EQ(first, again);
    // Moved by whole pixels: the kept body is drawn at the new place.
    const QImage moved = paintAt({200, 100}, {layer}, 2000, Qt::transparent, &cache);
    EXPECT_EQ(LayerRenderer::bodiesBuilt(), built + 1);
    // x goes from 0.5 to 0.4, which is 0.1 · 200 = 20 px to the left. A pixel of the picture and
    // one beyond its right edge, on the shadow's side, must both turn up 20 px further left.
    EXPECT_EQ(moved.pixel(40, 50), first.pixel(60, 50));
    EXPECT_EQ(moved.pixel(150, 50), first.pixel(170, 50));
    // Turned: rendered anew.
    paintAt({200, 100}, {layer}, 2500, Qt::transparent, &cache);
    EXPECT_EQ(LayerRenderer::bodiesBuilt(), built + 2);
    // A keyframed shape may change its paint at any time: never kept.
    ShapeSpec s = rectShape(kRed);
    LayerLook shadowed;
    shadowed.shadow = LookShadow{};
    const auto keyed = shapeLayer(s, 0.3)->copyWith({.look = shadowed})->withKeyframes(
        {Keyframe{.t = 0, .ease = Ease::linear, .color = kRed}, Keyframe{.t = 1000, .ease = Ease::linear, .color = kBlue}});
    const QImage a = paintAt({200, 100}, {keyed}, 0);
    const QImage b = paintAt({200, 100}, {keyed}, 1000);
    // Two frames of the keyframed shape leave the count where it was, and the colours below show
    // that the second frame did not reuse the first.
    EXPECT_EQ(LayerRenderer::bodiesBuilt(), built + 2);
    EXPECT_EQ(QColor(a.pixel(100, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(b.pixel(100, 50)), QColor(Qt::blue));
}

}  // namespace
}  // namespace tessaro
