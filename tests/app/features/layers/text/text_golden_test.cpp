// Whole frames of text layers against stored images, with a tolerance for
// antialiasing. The fonts come from the shipped font packages.
#include "features/layers/render/layer_painter.h"
#include "features/layers/render/text_layout.h"

#include "support/golden.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>

namespace tessaro {
namespace {

// The fields come from a function, so they are built when the frame runs and not when the table is
// initialised. branded decides whether the renderer receives the brand kit.
struct Frame {
    const char* name;
    std::function<TextLayer::Fields()> fields;
    std::int64_t t;
    bool branded = false;
};

// Font sizes refer to a shorter canvas side of 1080, so on the 640 x 360 test image 150 becomes
// 150 x 360 / 1080 = 50 px.
TextLayer::Fields base(std::string text, std::string in = "none") {
    TextLayer::Fields f;
    f.text = std::move(text);
    f.style.size = 150;
    f.anim.inId = std::move(in);
    f.anim.outId = "none";
    return f;
}

TextLayer::Fields stroked(std::string position) {
    auto f = base("Stroke");
    f.style.stroke = {.color = 0xFFE53935, .width = 8, .position = std::move(position)};
    return f;
}

// The name serves as the layer id and as the name of the stored image, so it must be unique, and
// renaming an entry means renaming its image. Layers start at 0, so t is also the time within the
// layer.
const Frame kFrames[] = {
    {"words_rise", [] { return base("Rise word by word", "rise"); }, 450},
    {"chars_typewriter", [] { return base("Typewriter", "typewriter"); }, 250},
    {"karaoke",
     [] {
         auto f = base("Sing along now", "karaoke");
         f.style.highlight = 0xFFFFD60A;
         return f;
     },
     1100},
    {"keyword_scale_colour",
     [] {
         auto f = base("Make it BIG today");
         f.style.keywords = {KeywordSpec::make("BIG", {.color = 0xFF00E5FF, .scale = 1.5})};
         return f;
     },
     500},
    {"gradient_across_words",
     [] {
         // Words are separate units in this mode, so the frame shows whether the two-colour fill
         // runs across the whole text or starts anew at each word.
         auto f = base("Warm to cold", "word_by_word");
         f.style.color = 0xFFFF5722;
         f.style.fill2 = 0xFF2196F3;
         f.style.gradAngle = 0;
         return f;
     },
     2500},
    {"stroke_outside", [] { return stroked("outside"); }, 500},
    {"stroke_center", [] { return stroked("center"); }, 500},
    {"stroke_inside", [] { return stroked("inside"); }, 500},
    {"shadow",
     [] {
         auto f = base("Shadow");
         f.style.shadow = {.enabled = true, .color = 0xCC000000, .blur = 20, .dx = 12, .dy = 12};
         return f;
     },
     500},
    {"glow",
     [] {
         auto f = base("Glow");
         f.anim.loopId = "glow";
         f.style.highlight = 0xFFFF2D95;
         return f;
     },
     300},
    {"glitch_split", [] { return base("Glitch", "glitch"); }, 120},
    {"background_union",
     [] {
         auto f = base("Two lines\nof text");
         f.style.bg = {.kind = TextBgKind::rounded, .color = 0xCC1E88E5, .radius = 30, .pad = 30};
         return f;
     },
     500},
    {"brand",
     [] {
         auto f = base("Brand kit");
         // The kit takes effect only if the layer follows the brand, the renderer gets the kit and
         // the kit is marked as applied; the table entry's last value covers the second.
         f.useBrand = true;
         f.style.bg = {.kind = TextBgKind::gradient};
         return f;
     },
     500, true},
};

TEST(TextGolden, Frames) {
    auto kit = std::make_shared<BrandSpec>();
    kit->applied = true;
    kit->font = "Montserrat";
    kit->text = 0xFFFFF8E1;
    kit->textBg = 0xFF6A1B9A;
    kit->accent = 0xFFFFB300;
    for (const Frame& frame : kFrames) {
        // Starting with empty caches keeps a frame from depending on layouts or runs left by the
        // frames before it.
        clearTextCaches();
        const auto layer = TextLayer::make({.id = frame.name, .start = 0, .end = 3000}, frame.fields());
        QImage img(640, 360, QImage::Format_ARGB32_Premultiplied);
        // An opaque backdrop gives translucent shadows and backgrounds a known colour to blend
        // with.
        img.fill(QColor(40, 44, 52));
        QPainter p(&img);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        LayerRenderer({.size = QSizeF(640, 360), .brand = frame.branded ? kit : nullptr})
            .paint(p, {layer}, frame.t);
        // Painting must be finished before the image is read for the comparison.
        p.end();
        // A mismatch is recorded without leaving the loop, so one run reports each frame that
        // differs.
        EXPECT_TRUE(test::matchesGolden(img, std::string("layers/text/") + frame.name,
                                        {.channel = 24, .differingFraction = 0.004}))
            << frame.name;
    }
}

}  // namespace
}  // namespace tessaro
