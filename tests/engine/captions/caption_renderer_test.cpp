/*
 * Tests caption rendering in two layers. The static functions of CaptionRenderer, which decide
 * word state, colours, row breaks, position and visibility, are checked with plain numbers. The
 * drawing tests build a renderer from a style and a frame size, hand it a line and a time, and
 * inspect the pixels of draw or image through inked and count. Those tests call loadPoppins first,
 * because glyph sizes and shapes depend on the font that is registered.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "captions/caption_renderer.h"

namespace caption_renderer_test {

using namespace kalvio;

namespace {

// The caption faces as the program loads them for the whole process.
bool loadPoppins() {
    // The static initialiser runs once, so the fonts are registered a single time however many
    // tests ask. Qt's font database needs a running QGuiApplication.
    static const bool loaded = [] {
        QDirIterator it(QStringLiteral(TESSARO_SOURCE_DIR "/assets/fonts"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            if (!name.startsWith("poppins-latin-") || !name.endsWith("-normal.woff")) continue;
            QFontDatabase::addApplicationFont(path);
        }
        // Success is judged by the family being present at the end, not by each file's result, so
        // a folder without matching files returns false and the callers' assertions stop the test.
        return QFontDatabase::families().contains("Poppins");
    }();
    return loaded;
}

CaptionWordSpec word(std::string text, double s, double e) {
    CaptionWordSpec w;
    w.text = std::move(text);
    w.s = s;
    w.e = e;
    return w;
}

CaptionLineSpec line(std::vector<CaptionWordSpec> words) {
    // Every line gets the same first field, so the cache test has to tell its lines apart by the
    // index passed to image.
    return CaptionLineSpec{std::string(1, 'a'), std::move(words)};
}

tk::EncodableMap styleOf(std::initializer_list<std::pair<const char*, tk::EncodableValue>> entries) {
    tk::EncodableMap m;
    for (const auto& [k, v] : entries) m.set(k, v);
    return m;
}

struct Box {
    // The start values form an inverted, empty box that the first pixel replaces through min and
    // max. Edges are inclusive, so a single pixel has width 1. Check empty() before using width()
    // or centreY(), which give meaningless numbers for an empty box.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    double centreY() const { return (top + bottom) / 2.0; }
};

// Bounds of the pixels whose alpha exceeds `minAlpha`.
Box inked(const QImage& img, int minAlpha = 200) {
    Box b;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // The default limit of 200 leaves out the soft shadow and the faint antialiased edges,
            // so the box covers solid fill and outline.
            if (qAlpha(img.pixel(x, y)) <= minAlpha) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

int count(const QImage& img, const std::function<bool(QColor)>& pred) {
    // QImage::pixel returns colours that are not premultiplied, and fromRgba keeps their alpha, so
    // predicates can compare plain colour values and opacity separately.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(QColor::fromRgba(img.pixel(x, y)))) ++n;
    return n;
}

}  // namespace

TEST(CaptionStyleSpecTest, MissingOrMistypedKeysKeepTheirDefaults) {
    const CaptionStyleSpec d{tk::EncodableMap{}};
    EXPECT_EQ(d.fontSize, 30);
    EXPECT_EQ(d.weight, 700);
    EXPECT_FALSE(d.uppercase);
    EXPECT_EQ(d.textColor, QColor(Qt::white));
    EXPECT_EQ(d.highlightColor, QColor(Qt::white));
    EXPECT_FALSE(d.highlightBackground);
    EXPECT_EQ(d.strokeColor, QColor(Qt::black));
    EXPECT_EQ(d.strokeWidth, 3);
    EXPECT_TRUE(d.shadow);
    EXPECT_EQ(d.animation, "pop");
    EXPECT_EQ(d.position, "bottom");
    EXPECT_EQ(d.scale, 1);
    EXPECT_FALSE(d.y);

    // A value of the wrong type is ignored for that key alone and is not converted: the string
    // "40" does not become 40, and the integer 1 does not count as a boolean.
    const CaptionStyleSpec bad{styleOf({{"fontSize", "40"},
                                        {"textColor", "#FF0000"},
                                        {"highlightBackground", "#00FF00"},
                                        {"shadow", 1},
                                        {"animation", 3},
                                        {"y", true}})};
    EXPECT_EQ(bad.fontSize, 30);
    EXPECT_EQ(bad.textColor, QColor(Qt::white));
    EXPECT_FALSE(bad.highlightBackground);
    EXPECT_TRUE(bad.shadow);
    EXPECT_EQ(bad.animation, "pop");
    EXPECT_FALSE(bad.y);

    // Numbers may be integer or floating point, as 24 and 600.0 show. Colours are ARGB with alpha
    // in the top byte, so 0x80FF0000 is red at alpha 128.
    const CaptionStyleSpec set{styleOf({{"fontSize", 24},
                                        {"weight", 600.0},
                                        {"textColor", int64_t{0x80FF0000}},
                                        {"highlightBackground", int64_t{0xFF0000FF}},
                                        {"y", 0.3},
                                        {"scale", 1.5}})};
    EXPECT_EQ(set.fontSize, 24);
    EXPECT_EQ(set.weight, 600);
    EXPECT_EQ(set.textColor, QColor(255, 0, 0, 128));
    EXPECT_EQ(set.highlightBackground, QColor(0, 0, 255));
    EXPECT_EQ(set.y, 0.3);
    // The unit is the frame's size relative to 360 x 640, times the style's scale: 720 / 360 * 1.5
    // = 3.
    EXPECT_EQ(CaptionRenderer(set, 720, 1280).unit(), 3.0);
    // Colours written as signed 32-bit numbers are the same ARGB bits.
    EXPECT_EQ(CaptionStyleSpec::argb(int32_t(0xFF00FF00)), QColor(0, 255, 0));
}

TEST(CaptionRendererTest, WeightPicksTheFace) {
    // Weights below 500 give Regular, exactly 500 and exactly 600 have faces of their own, and
    // anything else goes to Bold. 501 and 550 therefore come out heavier than 600.
    const std::pair<int, const char*> cases[] = {
        {100, "Poppins-Regular"}, {400, "Poppins-Regular"}, {499, "Poppins-Regular"}, {500, "Poppins-Medium"},
        {501, "Poppins-Bold"},    {550, "Poppins-Bold"},    {600, "Poppins-SemiBold"}, {601, "Poppins-Bold"},
        {700, "Poppins-Bold"},    {800, "Poppins-Bold"},    {900, "Poppins-Bold"},
    };
    for (const auto& [weight, face] : cases) EXPECT_EQ(CaptionRenderer::faceName(weight), face) << weight;

    ASSERT_TRUE(loadPoppins()) << "run scripts/fonts";
    const std::pair<int, const char*> loaded[] = {{400, "Regular"}, {500, "Medium"}, {600, "SemiBold"}, {550, "Bold"}};
    for (const auto& [weight, styleName] : loaded) {
        CaptionStyleSpec s;
        s.weight = weight;
        const QFont f = CaptionRenderer(s, 360, 640).font(30);
        const QFontInfo info(f);
        // One family with a style per weight, or a family per weight.
        const QString face = info.family() == "Poppins" ? info.styleName() : info.family().mid(8);
        EXPECT_TRUE(info.family().startsWith("Poppins")) << weight;
        EXPECT_EQ(face, styleName) << weight;
        // Sizes are pixels of the frame, whatever the screen's resolution.
        QFont pixels = f;
        pixels.setPixelSize(30);
        EXPECT_NEAR(QFontMetricsF(f).height(), QFontMetricsF(pixels).height(), 0.5) << weight;
    }
}

TEST(CaptionRendererTest, WordStateAndKey) {
    const CaptionLineSpec l = line({word("a", 1.0, 1.5), word("b", 1.5, 2.0), word("c", 2.2, 2.6),
                                    word("d", 2.6, 3.0), word("e", 3.0, 3.4)});
    struct Case {
        double t;
        const char* animation;
        // The three numbers are the index of the active word or -1, the count of words laid out,
        // and the count of words already ended. At 2.2 in typewriter mode, word 2 has just begun,
        // three words have started and two have ended, which gives {2, 3, 2}. The other animations
        // lay out all five words from the start.
        CaptionWordState expected;
    };
    const Case cases[] = {
        {1.5, "pop", {1, 5, 1}},         // a word's end is exclusive, its start inclusive
        {2.1, "pop", {-1, 5, 2}},        // between words nothing is active
        {0.5, "typewriter", {-1, 0, 0}}, // before the first word nothing is laid out
        {2.2, "typewriter", {2, 3, 2}},
        {9.0, "karaoke", {-1, 5, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(CaptionRenderer::wordState(l, c.t, c.animation), c.expected) << c.t;
    EXPECT_EQ(CaptionRenderer::stateKey(3, {1, 5, 1}), "3-1-5-1");
    // The double dash is a separator followed by the -1 of "no active word".
    EXPECT_EQ(CaptionRenderer::stateKey(0, {-1, 5, 2}), "0--1-5-2");
}

TEST(CaptionRendererTest, WordColourFollowsTheAnimation) {
    const QColor text(200, 200, 200), high(255, 214, 10), own(10, 200, 10);
    auto styled = [&](const char* animation, std::optional<QColor> background = std::nullopt) {
        CaptionStyleSpec s;
        s.animation = animation;
        s.textColor = text;
        s.highlightColor = high;
        s.highlightBackground = background;
        return s;
    };
    CaptionWordSpec plain = word("w", 0, 1);
    CaptionWordSpec keyword = plain;
    keyword.keyword = true;
    CaptionWordSpec coloured = plain;
    coloured.color = own.rgba();
    const CaptionWordState st{2, 5, 2};  // word 2 spoken, words 0 and 1 ended
    // 89 is 35 % of 255, the opacity of words not yet reached in the "dim" animation.
    const QColor dimText(200, 200, 200, 89);

    struct Case {
        const char* animation;
        const CaptionWordSpec* word;
        int index;
        QColor expected;
    };
    // A word's own colour wins over the highlight. Keywords are highlighted before they are
    // spoken, though "dim" still fades them. In "karaoke" and "dim" an ended word stays
    // highlighted, while in "pop" it returns to the text colour. "box" puts black text on this
    // light highlight because the pill behind the word already has the highlight colour.
    const Case cases[] = {
        {"pop", &plain, 2, high},         {"pop", &plain, 0, text},      {"pop", &plain, 4, text},
        {"pop", &keyword, 4, high},       {"pop", &coloured, 2, own},    {"karaoke", &plain, 1, high},
        {"karaoke", &plain, 3, text},     {"dim", &plain, 1, high},      {"dim", &plain, 3, dimText},
        {"dim", &keyword, 3, QColor(255, 214, 10, 89)},                  {"dim", &coloured, 2, own},
        {"box", &plain, 2, Qt::black},    {"box", &plain, 3, text},      {"box", &coloured, 2, own},
        {"underline", &plain, 2, high},   {"typewriter", &plain, 1, text},
    };
    for (const Case& c : cases) {
        const QColor got = CaptionRenderer::wordColour(styled(c.animation), *c.word, c.index, st);
        EXPECT_EQ(got.rgb(), c.expected.rgb()) << c.animation << " word " << c.index;
        // Alpha may differ by one step, since scaling opacity to 35 % does not land on a whole
        // 8-bit value.
        EXPECT_NEAR(got.alpha(), c.expected.alpha(), 1) << c.animation << " word " << c.index;
    }
    // A dark highlight gets white text on its pill; a pill of its own keeps the highlight colour.
    CaptionStyleSpec dark = styled("box");
    dark.highlightColor = QColor(13, 27, 110);
    EXPECT_EQ(CaptionRenderer::wordColour(dark, plain, 2, st), QColor(Qt::white));
    EXPECT_EQ(CaptionRenderer::wordColour(styled("box", QColor(Qt::red)), plain, 2, st), high);

    // Only "box" has a pill by default, in the highlight colour. A background set in the style
    // gives "pop" a pill too, but "marker" gets none even then.
    EXPECT_EQ(CaptionRenderer::pillColour(styled("pop")), std::nullopt);
    EXPECT_EQ(CaptionRenderer::pillColour(styled("box")), high);
    EXPECT_EQ(CaptionRenderer::pillColour(styled("pop", QColor(Qt::red))), QColor(Qt::red));
    EXPECT_EQ(CaptionRenderer::pillColour(styled("marker", QColor(Qt::red))), std::nullopt);
}

TEST(CaptionRendererTest, RowsWrapAndAWideWordStandsAlone) {
    using Rows = std::vector<std::vector<int>>;
    // The arguments are word widths, the row limit and the gap. 30 + 6 + 30 + 6 + 28 = 100 still
    // fits; one pixel more starts a new row.
    EXPECT_EQ(CaptionRenderer::wrap({30, 30, 28}, 100, 6), (Rows{{0, 1, 2}}));  // ends exactly at the limit
    EXPECT_EQ(CaptionRenderer::wrap({30, 30, 29}, 100, 6), (Rows{{0, 1}, {2}}));
    EXPECT_EQ(CaptionRenderer::wrap({40, 40, 30}, 100, 6), (Rows{{0, 1}, {2}}));
    // A word wider than the limit is neither split nor dropped but gets a row of its own, and no
    // empty row appears before it when it comes first.
    EXPECT_EQ(CaptionRenderer::wrap({20, 150, 20}, 100, 6), (Rows{{0}, {1}, {2}}));
    EXPECT_EQ(CaptionRenderer::wrap({150, 20}, 100, 6), (Rows{{0}, {1}}));
    // No words give one empty row, not an empty list.
    EXPECT_EQ(CaptionRenderer::wrap({}, 100, 6), (Rows{{}}));
}

TEST(CaptionRendererTest, BlockCentreStaysInsideTheFrame) {
    EXPECT_DOUBLE_EQ(CaptionRenderer::blockCentre(100, 0.8, 1000), 800);
    // Arguments are block height, relative centre and frame height. 800 + 250 would pass the
    // frame's lower edge at 1000, so the centre moves up to 1000 - 250 = 750.
    EXPECT_DOUBLE_EQ(CaptionRenderer::blockCentre(500, 0.8, 1000), 750);   // bottom edge holds
    EXPECT_DOUBLE_EQ(CaptionRenderer::blockCentre(100, 0.01, 1000), 50);   // top edge holds
    // A block of 1400 cannot fit, and the bottom edge takes priority: 1000 - 700 = 300, which
    // leaves the top 400 pixels outside the frame. Keeping the top edge instead would give 700.
    EXPECT_DOUBLE_EQ(CaptionRenderer::blockCentre(1400, 0.5, 1000), 300);  // taller: ends at the bottom
}

TEST(CaptionRendererTest, LineShowsFromFirstStartUntilShortlyAfterLastEnd) {
    const CaptionLineSpec l = line({word("a", 1.0, 1.5), word("b", 1.5, 2.0)});
    EXPECT_FALSE(CaptionRenderer::shows(l, 0.999));
    EXPECT_TRUE(CaptionRenderer::shows(l, 1.0));
    EXPECT_TRUE(CaptionRenderer::shows(l, 2.149));
    // The line lingers 0.15 s after its last word ends at 2.0, and the limit itself is exclusive.
    // A line without words has no start and never shows.
    EXPECT_FALSE(CaptionRenderer::shows(l, 2.15));
    EXPECT_FALSE(CaptionRenderer::shows(line({}), 0));
}

TEST(CaptionRendererTest, CacheSharesStatesAndEmptiesWholeWhenFull) {
    ASSERT_TRUE(loadPoppins());
    CaptionRenderer r(CaptionStyleSpec{}, 72, 40);
    const CaptionLineSpec l = line({word("hi", 0, 1), word("yo", 1, 2)});
    // Both times fall within the first word, so they share one state key. Equal data pointers
    // prove that the second call reused the pixels and did not draw them again.
    const Image a = r.image(l, 0, 0.2);
    const Image b = r.image(l, 0, 0.7);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.mat().data, b.mat().data);
    EXPECT_EQ(r.cacheSize(), 1u);
    // Adds 64 new line indices to the one already stored, 65 entries in all. The cache is emptied
    // when a new key arrives with more than 64 held, so the next new index leaves just itself.
    for (int i = 1; i <= 64; ++i) r.image(l, i, 0.2);
    EXPECT_EQ(r.cacheSize(), 65u);
    r.image(l, 0, 0.2);  // cached: nothing changes
    EXPECT_EQ(r.cacheSize(), 65u);
    r.image(l, 65, 0.2);
    EXPECT_EQ(r.cacheSize(), 1u);

    // A frame without width yields a null image, not an error.
    EXPECT_TRUE(CaptionRenderer(CaptionStyleSpec{}, 0, 40).image(l, 0, 0.2).isNull());
}

TEST(CaptionRendererTest, DefaultStyleDrawsWhiteOutlinedTextAtFourFifths) {
    ASSERT_TRUE(loadPoppins());
    CaptionRenderer r(CaptionStyleSpec{}, 360, 640);
    const CaptionLineSpec l = line({word("Hello", 0, 1), word("world", 1, 2)});
    // The line stops showing at 2.15, yet draw still renders it at 5.0: visibility is for the
    // caller to decide through shows.
    const std::optional<QImage> img = r.draw(l, 5.0);  // after both words: none active
    ASSERT_TRUE(img);
    ASSERT_EQ(img->size(), QSize(360, 640));
    const Box ink = inked(*img);
    ASSERT_FALSE(ink.empty());
    // With no position given the block is centred at 0.8 of the height, row 512, so the upper 400
    // rows must stay fully transparent.
    EXPECT_NEAR(ink.centreY(), 0.8 * 640, 12);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 180, 4);
    // Glyphs of about 30 px: capitals some 20 px tall.
    EXPECT_GT(ink.bottom - ink.top, 16);
    EXPECT_LT(ink.bottom - ink.top, 45);
    const QImage top = img->copy(0, 0, 360, 400);
    EXPECT_EQ(count(top, [](QColor c) { return c.alpha() > 0; }), 0);
    // Near-white opaque pixels are the glyph fill and near-black ones the outline, so both default
    // layers must be present.
    EXPECT_GT(count(*img, [](QColor c) { return c.alpha() > 250 && c.red() > 250 && c.green() > 250 && c.blue() > 250; }), 100);
    EXPECT_GT(count(*img, [](QColor c) { return c.alpha() > 250 && c.red() < 5 && c.green() < 5 && c.blue() < 5; }), 50);
    // The shadow leaves a faint halo beyond the outline.
    EXPECT_GT(count(*img, [](QColor c) { return c.alpha() > 10 && c.alpha() < 128 && c.red() < 5; }), 0);

    // The compositing image keeps the caption low in the frame (its y counts from the bottom).
    const Image lin = r.image(l, 0, 5.0);
    double weighted = 0, total = 0;
    for (int y = 0; y < lin.height(); ++y)
        for (int x = 0; x < lin.width(); ++x) {
            // Channel 3 is alpha. The alpha-weighted mean row locates the caption, and as rows
            // count upwards here, 0.8 from the top becomes 0.2 * 640 = 128.
            const float a = lin.pixel(x, y)[3];
            weighted += a * y;
            total += a;
        }
    ASSERT_GT(total, 0);
    EXPECT_NEAR(weighted / total, 0.2 * 640, 16);

    // The spoken word grows ("pop").
    const Box plain = inked(*r.draw(line({word("Hello", 0, 1)}), 5.0));
    const Box popped = inked(*r.draw(line({word("Hello", 0, 1)}), 0.5));
    EXPECT_GT(popped.width(), plain.width() * 1.08);
}

TEST(CaptionRendererTest, BoxPillContrastsWithItsColour) {
    ASSERT_TRUE(loadPoppins());
    for (const auto& [highlight, textIsBlack] : {std::pair{int64_t{0xFFFFF176}, true}, std::pair{int64_t{0xFF0D1B6E}, false}}) {
        // Outline and shadow are switched off because their black pixels would be counted as text.
        CaptionRenderer r(CaptionStyleSpec{styleOf({{"animation", "box"},
                                                    {"highlightColor", highlight},
                                                    {"strokeWidth", 0},
                                                    {"shadow", false}})},
                          360, 640);
        const std::optional<QImage> img = r.draw(line({word("WORD", 0, 1)}), 0.5);
        ASSERT_TRUE(img);
        const QColor pill = QColor::fromRgba(static_cast<QRgb>(highlight));
        const int pillPixels = count(*img, [&](QColor c) {
            return c.alpha() == 255 && std::abs(c.red() - pill.red()) < 3 && std::abs(c.blue() - pill.blue()) < 3;
        });
        const int black = count(*img, [](QColor c) { return c.alpha() == 255 && c.red() < 10 && c.green() < 10 && c.blue() < 10; });
        const int white = count(*img, [](QColor c) { return c.alpha() == 255 && c.red() > 245 && c.green() > 245 && c.blue() > 245; });
        // The pill must be visible in its own colour and the text must use one of black or white,
        // with not a single opaque pixel of the other.
        EXPECT_GT(pillPixels, 500) << highlight;
        EXPECT_GT(textIsBlack ? black : white, 100) << highlight;
        EXPECT_EQ(textIsBlack ? white : black, 0) << highlight;
    }
}

TEST(CaptionRendererTest, TypewriterBeforeTheFirstWordIsTransparent) {
    ASSERT_TRUE(loadPoppins());
    CaptionRenderer r(CaptionStyleSpec{styleOf({{"animation", "typewriter"}})}, 180, 320);
    const std::optional<QImage> img = r.draw(line({word("one", 1, 2), word("two", 2, 3)}), 0.5);
    // Having nothing laid out still gives a full-size image, with every pixel transparent, and not
    // an empty optional.
    ASSERT_TRUE(img);
    EXPECT_EQ(count(*img, [](QColor c) { return c.alpha() > 0; }), 0);
    const Image linear = r.image(line({word("one", 1, 2), word("two", 2, 3)}), 0, 1.5);
    EXPECT_EQ(linear.width(), 180);
    // Sums the alpha channel. At 1.5 the first word has started, so some ink must have appeared.
    EXPECT_GT(cv::sum(linear.mat())[3], 10.0);
}

}  // namespace caption_renderer_test
