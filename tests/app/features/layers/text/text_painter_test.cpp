/*
 * Checks text drawing by rendering small layers into an in-memory image and reading single pixels
 * back. A helper builds a layer, another paints it centred with a fresh painter and keeps that
 * painter's layout, so glyph boxes from the layout can be mapped to image positions and sampled.
 * Most checks compare a sampled colour or alpha with a tolerance, since antialiasing, blur and
 * premultiplied storage shift exact values. Font checks measure laid-out runs instead, and the
 * last check reads the shared cache counters.
 */
#include "features/layers/render/text_layout.h"
#include "features/layers/render/text_painter.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

namespace tessaro {
namespace {

// Colours are 0xAARRGGBB, the byte order near() unpacks, so these are opaque white and opaque red.
constexpr Argb kFill = 0xFFFFFFFF;
constexpr Argb kStroke = 0xFFFF0000;

// Both animations default to "none" so that a still style can be sampled at any moment. The layer
// lasts 3000 ms, which puts paint()'s default time of 1500 in the middle.
std::shared_ptr<const TextLayer> layerWith(std::string text, TextStyleSpec style, std::string inAnim = "none") {
    TextLayer::Fields f;
    f.text = std::move(text);
    f.style = std::move(style);
    f.anim.inId = std::move(inAnim);
    f.anim.outId = "none";
    return TextLayer::make(Layer::Common{.id = "t", .start = 0, .end = 3000}, f);
}

TextStyleSpec plain() {
    TextStyleSpec s;
    s.size = 200;
    s.color = kFill;
    return s;
}

// Paints the layer centred on a 600x400 image, for a 1920x1080 canvas (k = 1).
struct Painted {
    QImage image;
    std::shared_ptr<const TextBlockLayout> layout;
    QPointF centre{300, 200};

    // Rounds to the nearest pixel. The point must fall inside the 600x400 image, because QImage
    // has no pixel to return beyond it.
    QRgb at(QPointF p) const { return image.pixel(p.toPoint()); }
    // The box of characters [s, e) on the image.
    QRectF ink(int s, int e) const {
        // The layout's own coordinates start at its top left, while painting is centred. A 200x100
        // layout therefore starts at (200, 150) on the image.
        const QPointF origin = centre - QPointF(layout->size.width() / 2, layout->size.height() / 2);
        return layout->painter->outline(s, e).boundingRect().translated(origin);
    }
};

Painted paint(const TextLayer& layer, double t = 1500, std::shared_ptr<const BrandSpec> brand = nullptr) {
    TextPainter painter({1920, 1080, brand});
    Painted out;
    out.image = QImage(600, 400, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing it first is what lets an alpha of 0 mean that
    // nothing was painted there.
    out.image.fill(Qt::transparent);
    QPainter p(&out.image);
    p.translate(out.centre);
    painter.paint(p, layer, t);
    // Painting has to end before the image is handed back, since a QPainter must not stay active
    // on an image that is moved or read.
    p.end();
    // The layout comes from the same painter that drew the layer, so the boxes used for sampling
    // match the drawn glyphs.
    out.layout = painter.layoutOf(layer);
    return out;
}

bool near(QRgb a, Argb b, int tol = 40) {
    // Compares channel by channel, alpha included. The int casts keep each difference signed: 215
    // against 255 gives 40 and still passes, 214 fails.
    return std::abs(qAlpha(a) - int(b >> 24)) <= tol && std::abs(qRed(a) - int((b >> 16) & 0xFF)) <= tol &&
           std::abs(qGreen(a) - int((b >> 8) & 0xFF)) <= tol && std::abs(qBlue(a) - int(b & 0xFF)) <= tol;
}

TEST(TextFonts, ShippedFamiliesResolveAtTheirWeights) {
    for (const char* family : {"Poppins", "Anton", "Montserrat", "Bebas Neue"}) {
        TextStyleSpec s;
        s.font = family;
        s.weight = 400;
        // QFontInfo reports the font actually matched, not the one asked for, so a silent fallback
        // to another family shows up here.
        const QFontInfo info(textRunStyle(s, 40).font());
        EXPECT_TRUE(info.family().startsWith(family)) << family << " resolved to " << info.family().toStdString();
    }
    // A heavy weight picks a heavier face: the same text grows wider.
    TextStyleSpec light;
    light.weight = 400;
    TextStyleSpec heavy;
    heavy.weight = 900;
    const auto a = LaidText::make({{"Heavy words", textRunStyle(light, 80), nullptr}}, TextAlign::left, std::nullopt);
    const auto b = LaidText::make({{"Heavy words", textRunStyle(heavy, 80), nullptr}}, TextAlign::left, std::nullopt);
    // The 3% margin keeps rounding in the advances from passing as a heavier face.
    EXPECT_GT(b->width(), a->width() * 1.03);
}

TEST(TextFonts, ItalicTakesTheShippedItalicFaceWhoseOutlinesLean) {
    TextStyleSpec s;
    s.size = 200;
    s.weight = 800;
    const auto upright = LaidText::make({{"I", textRunStyle(s, 200), nullptr}}, TextAlign::left, std::nullopt);
    s.italic = true;
    const TextRunStyle italic = textRunStyle(s, 200);
    // The style name tells a real italic face from an upright one that was merely slanted.
    EXPECT_TRUE(QFontInfo(italic.font()).styleName().contains("Italic")) << QFontInfo(italic.font()).styleName().toStdString();
    const auto leaning = LaidText::make({{"I", italic, nullptr}}, TextAlign::left, std::nullopt);
    // The bar leans: its outline is wider than the upright one.
    EXPECT_GT(leaning->outline(0, 1).boundingRect().width(), upright->outline(0, 1).boundingRect().width() * 1.3);
}

TEST(TextPainting, StrokePositions) {
    struct Case {
        const char* position;
        Argb outside;   // 2 px outside the stem's left edge
        Argb inside;    // 2 px inside it
        Argb middle;    // the middle of the stem
    };
    // With a 6 px stroke, "outside" covers 0 to 6 px beyond the edge, "center" 3 px on both sides
    // and "inside" 0 to 6 px within. Sampling 2 px from the edge lands inside the band in each
    // case where the stroke is expected.
    const Case cases[] = {
        {"outside", kStroke, kFill, kFill},
        {"center", kStroke, kStroke, kFill},
        {"inside", 0x00000000, kStroke, kFill},
    };
    for (const Case& c : cases) {
        TextStyleSpec s = plain();
        s.stroke.width = 6;
        s.stroke.color = kStroke;
        s.stroke.position = c.position;
        const Painted p = paint(*layerWith("I", s));
        const QRectF stem = p.ink(0, 1);
        // A bar wider than 15 px has its centre more than 7.5 px from either edge, which is out of
        // reach of a 6 px inside stroke.
        ASSERT_GT(stem.width(), 15) << "the glyph should be a solid bar";
        const double y = stem.center().y();
        EXPECT_TRUE(near(p.at({stem.left() - 2, y}), c.outside)) << c.position << " outside";
        EXPECT_TRUE(near(p.at({stem.left() + 2, y}), c.inside)) << c.position << " inside";
        EXPECT_TRUE(near(p.at(stem.center()), c.middle)) << c.position << " middle";
        // At 12 px out even the outside stroke has ended, so a stroke drawn too wide fails here.
        EXPECT_EQ(qAlpha(p.at({stem.left() - 12, y})), 0) << c.position;
    }
}

TEST(TextPainting, ShadowIsOffsetAndBlurred) {
    TextStyleSpec s = plain();
    s.shadow = {.enabled = true, .color = 0xFF0000FF, .blur = 8, .dx = 40, .dy = 0};
    const Painted p = paint(*layerWith("I", s));
    const QRectF stem = p.ink(0, 1);
    // The sample is the stem's centre moved by dx. White fill there would give a high red value,
    // so the low red limit also proves that the glyph itself does not cover the point.
    const QRgb behind = p.at({stem.center().x() + 40, stem.center().y()});
    EXPECT_GT(qBlue(behind), 200);
    EXPECT_LT(qRed(behind), 30);
    // Blurred: the shadow's edge fades rather than stopping at the glyph edge.
    const int edge = qAlpha(p.at({stem.right() + 40 + 2, stem.center().y()}));
    EXPECT_GT(edge, 10);
    EXPECT_LT(edge, 245);
    EXPECT_TRUE(near(p.at(stem.center()), kFill));
}

TEST(TextPainting, BackgroundIsOneUnionOfGrownLineBoxes) {
    TextStyleSpec s = plain();
    s.size = 80;
    // Alpha 0x80 is 128. A pad of 20 grows a line box by 20 px sideways and 0.45 * 20 = 9 px
    // vertically.
    s.bg = {.kind = TextBgKind::solid, .color = 0x800000FF, .radius = 0, .pad = 20};
    const Painted p = paint(*layerWith("III\nIII", s));
    ASSERT_EQ(p.layout->lines.size(), 2u);
    const QPointF origin = p.centre - QPointF(p.layout->size.width() / 2, p.layout->size.height() / 2);
    const QRectF first = p.layout->lines[0].translated(origin);
    // Where the two grown boxes overlap the colour is laid once.
    const QRgb seam = p.at({first.left() - 10, first.bottom()});
    EXPECT_NEAR(qAlpha(seam), 128, 3);
    // Grown by the pad sideways and by 0.45 pad above.
    EXPECT_NEAR(qAlpha(p.at({first.left() - 18, first.top() - 7})), 128, 3);
    // 23 px is past the 20 px side growth and 11 px is past the 9 px growth above, so both points
    // must be empty.
    EXPECT_EQ(qAlpha(p.at({first.left() - 23, first.center().y()})), 0);
    EXPECT_EQ(qAlpha(p.at({first.center().x(), first.top() - 11})), 0);
}

TEST(TextPainting, GradientSpansTheBlockAcrossUnitsAndSkipsKeywords) {
    TextStyleSpec s = plain();
    s.color = 0xFFFF0000;
    s.fill2 = 0xFF0000FF;
    s.gradAngle = 0;  // left to right
    s.size = 150;
    // Character indices count the spaces, so in "I I I" the bars are 0, 2 and 4. If the gradient
    // restarted for each word, the first and last bar would look the same.
    const Painted words = paint(*layerWith("I I I", s, "word_by_word"), 2900);
    const QRgb left = words.at(words.ink(0, 1).center());
    const QRgb right = words.at(words.ink(4, 5).center());
    EXPECT_GT(qRed(left), qBlue(left) + 100);
    EXPECT_GT(qBlue(right), qRed(right) + 100);

    s.keywords = {KeywordSpec::make("II", {.color = 0xFF00FF00})};
    const Painted kw = paint(*layerWith("I II I", s), 1500);
    // In "I II I" index 2 is the first bar of the keyword. It must show its own green, while the
    // bar at index 0 keeps the red end of the gradient.
    EXPECT_TRUE(near(kw.at(kw.ink(2, 3).center()), 0xFF00FF00));
    EXPECT_GT(qRed(kw.at(kw.ink(0, 1).center())), 150);
}

TEST(TextPainting, BrandColoursAreAppliedWhenFollowed) {
    BrandSpec kit;
    kit.applied = true;
    kit.caption = 0xFF00FF00;
    TextLayer::Fields f;
    f.text = "I";
    f.style = plain();
    // The layer has to opt in and the kit has to be applied. The layer's own fill is white, so
    // green can come from nowhere but the kit.
    f.useBrand = true;
    f.anim.inId = "none";
    f.anim.outId = "none";
    const auto layer = TextLayer::make({.id = "b"}, f);
    const Painted p = paint(*layer, 1500, std::make_shared<const BrandSpec>(kit));
    EXPECT_TRUE(near(p.at(p.ink(0, 1).center()), 0xFF00FF00));
}

TEST(TextPainting, UnitsFollowTheirOwnState) {
    TextStyleSpec s = plain();
    s.size = 150;
    // Typewriter: at 10 ms only the first letter has appeared.
    const auto layer = layerWith("II II", s, "typewriter");
    const Painted early = paint(*layer, 10);
    EXPECT_EQ(qAlpha(early.at(early.ink(4, 5).center())), 0);
    const Painted late = paint(*layer, 2900);
    EXPECT_TRUE(near(late.at(late.ink(4, 5).center()), kFill));
    EXPECT_TRUE(near(late.at(late.ink(0, 1).center()), kFill));
}

TEST(TextPainting, KaraokeHighlightBeatsTheGradient) {
    TextStyleSpec s = plain();
    s.size = 150;
    s.color = 0xFFFF0000;
    s.fill2 = 0xFF0000FF;
    s.highlight = 0xFF00FF00;
    // Two words over 3 s: the second lights up at 1350 ms.
    const auto layer = layerWith("I I", s, "karaoke");
    const Painted p = paint(*layer, 100);
    EXPECT_TRUE(near(p.at(p.ink(0, 1).center()), 0xFF00FF00));
    // A gradient from red to blue holds no green, so a low green value shows that the second word
    // is not highlighted yet.
    EXPECT_LT(qGreen(p.at(p.ink(2, 3).center())), 60);
    const Painted later = paint(*layer, 1400);
    EXPECT_TRUE(near(later.at(later.ink(2, 3).center()), 0xFF00FF00));
}

TEST(TextPainting, BackgroundBehindUnitsFadesOnlyWithFadingEntrances) {
    TextStyleSpec s = plain();
    s.size = 100;
    s.bg = {.kind = TextBgKind::solid, .color = 0xFF0000FF, .radius = 0, .pad = 20};
    auto bgAlpha = [&](const std::string& anim, double t) {
        const Painted p = paint(*layerWith("I I", s, anim), t);
        const QPointF origin = p.centre - QPointF(p.layout->size.width() / 2, p.layout->size.height() / 2);
        const QRectF line = p.layout->lines[0].translated(origin);
        // Sampled 10 px left of the line, inside the 20 px pad and clear of glyphs, so the alpha
        // is that of the background alone.
        return qAlpha(p.at({line.left() - 10, line.center().y()}));
    };
    EXPECT_EQ(bgAlpha("karaoke", 10), 255);
    // A word entrance that moves its words still fades the background like "fade".
    TextAnim fade;
    fade.inId = "fade";
    fade.outId = "none";
    const double expected = evaluateUnit(fade, 3000, 0, 1, 150).opacity;
    // The expected opacity must be partial. At 0 or 1 the comparison below could pass without any
    // fading.
    ASSERT_GT(expected, 0.1);
    ASSERT_LT(expected, 0.9);
    EXPECT_NEAR(bgAlpha("rise", 150), 255 * expected, 3);
    EXPECT_EQ(bgAlpha("rise", 0), 0);
    EXPECT_EQ(bgAlpha("rise", 2000), 255);
}

TEST(TextPainting, RendererDrawsTextThroughItsTextPainter) {
    TextLayer::Fields f;
    f.text = "I";
    f.style = plain();
    f.x = 0.25;
    f.opacity = 0.5;
    f.anim.inId = "none";
    f.anim.outId = "none";
    const auto layer = TextLayer::make({.id = "r", .start = 0, .end = 1000}, f);
    QImage img(960, 540, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(0.5, 0.5);
    LayerRenderer({.size = QSizeF(1920, 1080)}).paint(p, {layer}, 500);
    p.end();
    // Half size on a half-size image: the bar sits around (240, 270), half transparent.
    const QRgb at = img.pixel(240, 270);
    EXPECT_NEAR(qAlpha(at), 128, 4);
    EXPECT_EQ(qAlpha(img.pixel(720, 270)), 0);
}

TEST(TextPainting, RedrawingAStillFrameReusesLaidOutRuns) {
    // The counters and caches outlive a single painter, so entries left by earlier tests are
    // dropped first. paint() builds a new TextPainter every time, which means the hits below can
    // come only from the shared caches.
    clearTextCaches();
    TextStyleSpec s = plain();
    s.stroke.width = 4;
    const auto layer = layerWith("one two three", s, "word_by_word");
    paint(*layer, 2900);
    const auto first = textCacheStats();
    paint(*layer, 2900);
    const auto second = textCacheStats();
    EXPECT_EQ(second.runMisses, first.runMisses);
    EXPECT_GT(second.runHits, first.runHits);
    EXPECT_EQ(second.layoutMisses, first.layoutMisses);
}

}  // namespace
}  // namespace tessaro
