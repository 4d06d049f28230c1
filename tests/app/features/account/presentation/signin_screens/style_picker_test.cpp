/*
 * Tests the style preview from its sample text up to the scrolling picker and the single large
 * preview. Styles are built from JSON, and painting is checked by drawing into images and
 * comparing pixels. The widget tests then send real mouse and wheel events and read back sizes,
 * scroll positions and selection. The picker reports a click but does not select by itself; the
 * caller has to hand the new selection back. Animation values are set by hand where a frame or
 * loop position matters, so those checks do not wait for a timer.
 */
#include <gtest/gtest.h>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_pressable.h"
#include "features/ai/application/gen_views.h"
#include "features/ai/presentation/style_picker.h"
#include "features/layers/render/layer_painter.h"
#include "l10n/l10n.h"
#include "support/page_player.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <string>

using namespace tessaro;

namespace {

// Goes through the same JSON reader as a stored style, so a definition can hold wrong types on
// purpose, as the zoom test needs.
VideoStyle pickerStyleOf(const std::string& id, Json def) {
    return VideoStyle::fromJson(Json{{"id", id}, {"name", {{"en", id}, {"fr", id + "-fr"}}}, {"def", std::move(def)}});
}

// A caption that pops in, so its first second looks different from the rest of its life.
Json pickerPopCaption() {
    return Json{{"captions", {{"preset", "bold"}, {"anim", "pop"}, {"size", 64}, {"color", "#FFFFFF"}}},
                {"colors", {{"palette", Json::array({"#3366FF"})}}}};
}

// Draws one frame at loop position `v`. Image format, black fill and antialiasing must stay the
// same as in pickerCaptionAt, because the results of the two are compared for exact equality.
QImage pickerFrameOf(const StylePreviewPainter& painter, double v, QSize size = {180, 320}) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    painter.paint(p, QSizeF(size), v);
    return img;
}

// What the painter should draw: the cached caption straight through the renderer at `ms`.
QImage pickerCaptionAt(const StylePreviewPainter& painter, std::int64_t ms, QSize size = {180, 320}) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize frame = formatFrame(painter.format());
    // The width sets the scale in both directions: 180 / 1080 is one sixth, and 1920 / 6 = 320
    // fills the default height. Another size needs the same proportions as the format, or the
    // caption is cut or leaves a gap.
    p.scale(double(size.width()) / frame.width(), double(size.width()) / frame.width());
    LayerRenderer(LayerRenderer::Params{.size = QSizeF(frame)}).paint(p, LayerList{painter.caption()}, ms);
    return img;
}

QImage pickerSolid(QColor c) {
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// The interface scale is global, so expected pixel sizes such as 220 by 124 hold only at factor 1.
// `before` is initialised ahead of the constructor body and therefore keeps the old factor, which
// the destructor puts back even when an assertion leaves the test early.
struct PickerScaleOne {
    double before = KvScale::factor();
    PickerScaleOne() { KvScale::set(1.0); }
    ~PickerScaleOne() { KvScale::set(before); }
};

}  // namespace

TEST(StyleSampleText, ReadsTheLanguagePartOfATag) {
    struct Case {
        std::optional<QString> lang;
        QString text, keyword;
    };
    // Despite its name this is the sample of the current interface language, whichever that is,
    // and serves as the expected fallback.
    const QString en = L10n::of().styleSample();
    // The language part ends at a hyphen or an underscore and its case does not matter: "fr-CA",
    // "en_GB" and "NL" each find their table.
    const Case cases[] = {
        {QString("fr-CA"), "Votre vidéo, en mieux", "mieux"},
        {QString("fr"), "Votre vidéo, en mieux", "mieux"},
        {QString("en_GB"), "Your video, only better", "better"},
        {QString("NL"), "Je video, alleen beter", "beter"},
        // No table for these: the interface language's sample, never a failure.
        {QString("de-DE"), en, L10n::of().styleSampleKeyword()},
        {QString("zz"), en, L10n::of().styleSampleKeyword()},
        {std::nullopt, en, L10n::of().styleSampleKeyword()},
    };
    for (const Case& c : cases) {
        const StyleSample s = sampleFor(c.lang);
        EXPECT_EQ(s.text, c.text) << c.lang.value_or("none").toStdString();
        EXPECT_EQ(s.keyword, c.keyword) << c.lang.value_or("none").toStdString();
    }
}

TEST(StylePreviewPainting, LoopStartsOneSecondIntoTheCaption) {
    // A black background keeps the frame down to the caption alone.
    const StylePreviewPainter painter(pickerStyleOf("pop", pickerPopCaption()), "9:16", 1.0, sampleFor(QString("en")),
                                      pickerSolid(Qt::black));
    ASSERT_TRUE(painter.caption());
    EXPECT_EQ(painter.caption()->id(), "pv_pop");
    EXPECT_DOUBLE_EQ(painter.caption()->y(), 0.62);
    // Guards the next two checks. If the caption looked the same at 0 and at 1000 ms, they would
    // pass with any time offset.
    ASSERT_NE(pickerCaptionAt(painter, 0), pickerCaptionAt(painter, 1000)) << "the fixture caption must animate";
    EXPECT_EQ(pickerFrameOf(painter, 0), pickerCaptionAt(painter, 1000));
    // Position 0.6875 is where the loop wraps round to the caption's very first instant, in line
    // with previewTimeMs.
    EXPECT_EQ(pickerFrameOf(painter, 0.6875), pickerCaptionAt(painter, 0));
    // One prepared caption per style, sample, scale and format, reused by every frame. The cache
    // lasts the whole run, so the new format is asked of a style no earlier run of this test prepared.
    static int runs = 0;
    // The counter gives a fresh style id for each repetition inside one process, so the new format
    // below is a real cache miss each time.
    const VideoStyle unseen = pickerStyleOf("pop" + std::to_string(++runs), pickerPopCaption());
    // Prepares the 9:16 entry before the count is taken. After that, another frame of an existing
    // painter adds nothing and the 16:9 request adds exactly one.
    StylePreviewPainter(unseen, "9:16", 1.0, sampleFor(QString("en"))).caption();
    const std::size_t cached = StylePreviewPainter::cachedCaptions();
    pickerFrameOf(painter, 0.3);
    StylePreviewPainter(unseen, "16:9", 1.0, sampleFor(QString("en"))).caption();
    EXPECT_EQ(StylePreviewPainter::cachedCaptions(), cached + 1);
}

TEST(StylePreviewPainting, ZoomLetterboxAndGradientFollowTheDefinition) {
    const StyleSample sample = sampleFor(QString("en"));
    auto noCaption = [](Json def) {
        def["captions"] = {{"glow", true}};  // no colour: the caption cannot be built, the rest still paints
        return def;
    };
    // Letterbox bars are black over a bright background.
    const QImage white = pickerSolid(Qt::white);
    const QImage boxed = pickerFrameOf(StylePreviewPainter(pickerStyleOf("lb", noCaption({{"titles", {{"letterbox", true}}}})),
                                                     "9:16", 1.0, sample, white), 0.5);
    // Samples the middle column 10 pixels from the top, at the centre and 10 pixels from the
    // bottom, so both bars and the open picture between them are covered.
    EXPECT_EQ(boxed.pixelColor(90, 10), QColor(Qt::black));
    EXPECT_EQ(boxed.pixelColor(90, 160), QColor(Qt::white));
    EXPECT_EQ(boxed.pixelColor(90, 310), QColor(Qt::black));

    // Zoom only for a real true: the text "true" leaves the frame still.
    QImage half(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A single colour would look the same at any zoom; the edge between red and white makes the
    // scaling visible.
    half.fill(Qt::white);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is used as a background.
    QPainter(&half).fillRect(0, 0, 32, 64, Qt::red);
    // Takes Json and not bool, so that true and the text "true" reach the style with their own
    // types.
    auto zoomed = [&](Json enabled, double v) {
        return pickerFrameOf(StylePreviewPainter(pickerStyleOf("z", noCaption({{"zooms", {{"enabled", enabled}}}})), "1:1", 1.0,
                                           sample, half),
                       v, {200, 200});
    };
    EXPECT_NE(zoomed(true, 0), zoomed(true, 0.5));
    EXPECT_EQ(zoomed("true", 0), zoomed("true", 0.5));

    // Without a background: the palette's first colour fading to near-black.
    const QImage grad = pickerFrameOf(StylePreviewPainter(pickerStyleOf("g", noCaption(pickerPopCaption())), "9:16", 1.0, sample), 0);
    EXPECT_GT(grad.pixelColor(1, 1).blue(), 150);
    EXPECT_LT(grad.pixelColor(178, 318).blue(), 20);
}

TEST(StylePickerView, CardsFollowFormatAndHeightAndTheCallerOwnsTheSelection) {
    PickerScaleOne scale;
    std::vector<std::string> picked;
    StylePicker picker({.styles = {pickerStyleOf("a", pickerPopCaption()), pickerStyleOf("b", pickerPopCaption()), pickerStyleOf("c", pickerPopCaption())},
                        .selectedId = std::string("a"),
                        .onPick = [&](const VideoStyle& s) { picked.push_back(s.id()); },
                        .format = "16:9",
                        .height = 200});
    picker.resize(400, 200);
    picker.show();
    // Landscape cards are capped at 220 wide, and 220 × 9 / 16 rounds to 124. The picker adds 42
    // and takes 166 as its own height, although it was given 200 and resized to that.
    EXPECT_EQ(picker.cardSize(), QSize(220, 124));
    EXPECT_DOUBLE_EQ(picker.targetHeight(), 166);
    EXPECT_EQ(picker.height(), 166);
    ASSERT_EQ(picker.cards().size(), 3u);

    QTest::mouseClick(picker.cards()[1], Qt::LeftButton);
    EXPECT_EQ(picked, std::vector<std::string>{"b"});
    // Looks the card up anew on each call, so it does not hold on to a frame across changes. The
    // cast is unchecked and relies on a StyleCardFrame being the direct child of each card.
    auto frameAt = [&](int i) { return static_cast<StyleCardFrame*>(picker.cards()[i]->child()); };
    // The click has already been reported, yet "a" is still marked: the mark moves only with
    // setSelectedId.
    EXPECT_TRUE(frameAt(0)->isSelected());
    EXPECT_FALSE(frameAt(1)->isSelected());
    picker.setSelectedId(std::string("b"));
    EXPECT_FALSE(frameAt(0)->isSelected());
    EXPECT_TRUE(frameAt(1)->isSelected());

    // Portrait cards keep the full height; the picker grows toward it.
    picker.setFormat("9:16");
    // The height of 200 is the limit now: 200 × 9 / 16 = 112.5, rounded to 113. The target is 200
    // + 42. It is checked instead of the current height, since the picker is still growing toward
    // it.
    EXPECT_EQ(picker.cardSize(), QSize(113, 200));
    EXPECT_DOUBLE_EQ(picker.targetHeight(), 242);
    EXPECT_EQ(frameAt(2)->cardRect().size(), QSize(113, 200));
    // One clock drives every card.
    picker.setAnimationValue(0.25);
    for (StylePreviewCanvas* c : picker.canvases()) EXPECT_DOUBLE_EQ(c->value(), 0.25);
}

TEST(StylePickerView, VerticalWheelAndMouseDragScrollSideways) {
    PickerScaleOne scale;
    VideoStyleList styles;
    // Eight cards are wider than the 300 pixel view. The check that the bar has a range comes
    // first, because without overflow no scroll could be observed.
    for (int i = 0; i < 8; ++i) styles.push_back(pickerStyleOf("s" + std::to_string(i), pickerPopCaption()));
    std::vector<std::string> picked;
    StylePicker picker({.styles = styles, .onPick = [&](const VideoStyle& s) { picked.push_back(s.id()); }, .height = 200});
    picker.resize(300, 250);
    picker.show();
    QScrollBar* bar = picker.scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* viewport = picker.scrollArea()->viewport();
    auto wheel = [&](QPoint angle) {
        // The pixel delta is left empty, so the picker has to work from the angle, where one notch
        // is 120. The notch of -120 moves the bar forward by 120.
        QWheelEvent e(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent directly and not queued, so the scroll bar can be read as soon as the call returns.
        QApplication::sendEvent(viewport, &e);
    };
    wheel(QPoint(0, -120));  // a notch toward the user
    EXPECT_EQ(bar->value(), 120);
    wheel(QPoint(0, 480));  // past the start: clamped
    EXPECT_EQ(bar->value(), 0);

    // A drag across a card scrolls and picks nothing.
    KvPressable* card = picker.cards()[1];
    auto mouse = [&](QEvent::Type type, int globalX, Qt::MouseButtons buttons) {
        // The local position stays at 60 while the global one moves. A card slides along with the
        // content during a drag, so the distance has to come from global coordinates.
        QMouseEvent e(type, QPointF(60, 60), QPointF(globalX, 300), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(card, &e);
    };
    mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton);
    mouse(QEvent::MouseMove, 470, Qt::LeftButton);
    mouse(QEvent::MouseMove, 420, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 420, Qt::NoButton);
    // The whole way from the press counts, 500 - 420 = 80, starting from the 0 the wheel left
    // behind. Nothing is lost to the distance needed to recognise a drag.
    EXPECT_EQ(bar->value(), 80);
    EXPECT_TRUE(picked.empty());
    // The drag must also take back the pressed look the card got from the button press.
    EXPECT_FALSE(card->isPressed());
}

TEST(StylePickerView, BackgroundDecodesOffThreadAndAMissingFileKeepsTheOldOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("thumb.png");
    // Wider than both targets, so the widths read later prove scaling: 360 for the picker's small
    // cards and 720 for the large preview.
    QImage big(1280, 720, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(path));

    StylePicker picker({.styles = {pickerStyleOf("a", pickerPopCaption())}, .background = path});
    EXPECT_TRUE(picker.background().isNull());  // nothing decoded on the calling thread
    ASSERT_TRUE(tessaro_test::waitFor([&] { return !picker.background().isNull(); }));
    EXPECT_EQ(picker.background().width(), 360);
    // The decoded picture must reach the painter of each existing card, not just the picker's own
    // field.
    EXPECT_EQ(picker.canvases()[0]->painter().background().width(), 360);

    picker.setBackground(dir.filePath("gone.png"));
    QTest::qWait(200);  // short on purpose: only gives the failed load its chance to clear the picture
    EXPECT_EQ(picker.background().width(), 360);

    StylePreview preview({.style = pickerStyleOf("a", pickerPopCaption()), .background = path});
    ASSERT_TRUE(tessaro_test::waitFor([&] { return !preview.background().isNull(); }));
    EXPECT_EQ(preview.background().width(), 720);
    // A file that cannot be read gives a null image, which is how a failed load is told from a
    // real picture.
    EXPECT_TRUE(loadStyleFrame(dir.filePath("gone.png"), 360).isNull());
}

TEST(StylePreviewView, ChangesCrossFadeAndANewStyleRestartsTheLoop) {
    StylePreview preview({.style = pickerStyleOf("a", pickerPopCaption()), .format = "9:16", .captionScale = 1.2});
    preview.resize(180, 320);
    preview.show();
    // At 9:16 the height for 180 is 180 × 16 / 9 = 320; the square format later gives 180.
    EXPECT_EQ(preview.heightForWidth(180), 320);
    // The key joins style id, format, sample text and caption scale.
    EXPECT_EQ(preview.previewKey(), "a|9:16|" + L10n::of().styleSample() + "|1.2");
    preview.setAnimationValue(0.5);
    preview.setFormat("1:1");
    EXPECT_TRUE(preview.isFading());
    EXPECT_DOUBLE_EQ(preview.animationValue(), 0.5);  // same style: the loop carries on
    EXPECT_EQ(preview.heightForWidth(180), 180);
    // A different style starts the loop again from 0, while the format change before it kept the
    // position at 0.5.
    preview.setStyle(pickerStyleOf("b", pickerPopCaption()));
    EXPECT_DOUBLE_EQ(preview.animationValue(), 0);
    // The fade runs on real time, so it is awaited with a limit of one second.
    ASSERT_TRUE(tessaro_test::waitFor([&] { return !preview.isFading(); }, 1000));
}
