/*
 * Checks how a generation looks while it runs and after it fails: the tile with its buttons, the
 * step labels and stages, the small painters, the thinking indicator and the shimmer. Text is
 * compared in English, so tests that build widgets set the language first. Painted results are
 * checked by drawing into an image and reading pixels back, either at chosen points or against a
 * second drawing made straight from gradients.
 */
#include <gtest/gtest.h>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "features/ai/application/gen_views.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/gen_painters.h"
#include "features/ai/presentation/generating_tile.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace tessaro;

namespace {
// The default body is an empty object, which stands for a job whose request is not at hand.
Generation job(GenStatus status, Json body = Json::object()) {
    Generation g;
    g.job = "j1";
    g.prompt = "A bakery ad";
    g.body = std::move(body);
    g.at = tk::DateTime::now();
    g.status = status;
    return g;
}
}  // namespace

TEST(GeneratingTileView, FailedBodiesOfferWhatCanBeDone) {
    L10n::setCurrent(lookupL10n("en"));
    struct Case { GenStatus status; Json body; std::optional<QString> retry; };
    // A failed job can be tried again only if its request body is there to send, so the first row
    // expects no retry button. A project that failed to open needs no body: its second attempt is
    // about opening, not generating.
    const Case cases[] = {
        {GenStatus::failed, Json::object(), std::nullopt},
        {GenStatus::failed, Json{{"prompt", "x"}}, QString("Try again")},
        {GenStatus::openFailed, Json::object(), QString("Open again")},
    };
    for (const auto& c : cases) {
        int retried = 0, removed = 0, opened = 0;
        GeneratingTile tile(job(c.status, c.body), {.open = [&] { ++opened; }, .retry = [&] { ++retried; },
                                                    .remove = [&] { ++removed; }});
        EXPECT_EQ(tile.objectName(), "gen-j1");
        EXPECT_EQ(tile.accessibleName(), "Generation failed");
        ASSERT_TRUE(tile.removeButton());
        EXPECT_EQ(tile.retryButton() != nullptr, c.retry.has_value());
        if (c.retry) { EXPECT_EQ(tile.retryButton()->label(), *c.retry); }
    }
}

TEST(GeneratingTileView, StepLabelsAndStages) {
    const auto l = lookupL10n("en");
    const auto now = tk::DateTime::now();
    struct Case { GenStatus status; std::optional<std::string> step; QString label; int stage; };
    // The status is judged before the step: the importing row names "layout" yet gets the opening
    // label and stage 3. Label and stage are also looked up apart, since "download" has stage 3
    // but the general label. An unknown step gets the general label and stage 2.
    const Case cases[] = {
        {GenStatus::queued, std::nullopt, "Waiting…", 0},
        {GenStatus::importing, std::string("layout"), "Opening the project…", 3},
        {GenStatus::running, std::string("download"), "Generating", 3},
        {GenStatus::running, std::string("voice"), "Recording the voice-over…", 1},
        {GenStatus::running, std::string("mystery"), "Generating", 2},
    };
    for (const auto& c : cases) {
        Generation g = job(c.status).copyWith({.step = c.step});
        const GenTileLook look = genTileLook(*l, g, now);
        EXPECT_EQ(look.stepLabel, c.label) << c.step.value_or("-");
        EXPECT_EQ(look.stage, c.stage) << c.step.value_or("-");
        EXPECT_FALSE(look.failed);
    }
    // 0.424 is shown as a whole percentage, 42.
    EXPECT_EQ(genTileLook(*l, job(GenStatus::running).copyWith({.progress = 0.424}), now).accessibleLabel,
              "Generating 42 %");
}

TEST(GenPainters, PaintOnlyWhereTheyShould) {
    // "none" leaves the canvas untouched; "tiktok" darkens the top band but not the safe middle.
    QImage image(180, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read, so that drawing is finished
        // and the image is free again.
        QPainter p(&image);
        SafeZonePainter{"none", "None"}.paint(p, image.size());
    }
    EXPECT_EQ(image.pixel(90, 10), QColor(Qt::white).rgb());
    {
        QPainter p(&image);
        SafeZonePainter{"tiktok", "TikTok"}.paint(p, image.size());
    }
    EXPECT_LT(qRed(image.pixel(100, 20)), 200);
    EXPECT_EQ(image.pixel(90, 150), QColor(Qt::white).rgb());

    QImage glyph(24, 22, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter p(&glyph);
        // The ratio 0.5625 is 9:16, so the frame is much narrower than the 24 pixel canvas: column
        // 1 stays clear and column 12 lies inside.
        FormatGlyphPainter{0.5625, Qt::black, false}.paint(p, glyph.size());
    }
    EXPECT_EQ(qAlpha(glyph.pixel(1, 11)), 0);   // outside the 10.375-wide frame
    EXPECT_GT(qAlpha(glyph.pixel(12, 11)), 0);  // the light fill inside
}

TEST(AiThinkingView, DefaultLabelAndLoop) {
    L10n::setCurrent(lookupL10n("en"));
    AiThinking thinking;
    EXPECT_EQ(thinking.shownLabel(), "AI is working…");
    thinking.setLabel(QString("Writing the script…"));
    EXPECT_EQ(thinking.shownLabel(), "Writing the script…");
    // The bars box always fits, whatever the interface scale.
    EXPECT_GE(thinking.sizeHint().height(), static_cast<int>(KvScale::px(22)));
}

// The shimmer is drawn from pictures made once per size; each frame must match the glow and the
// sheen drawn directly as gradients, wherever the phase puts them.
TEST(GenShimmer, PicturesMatchTheGradientsAtEveryPhase) {
    const QSizeF size(200, 300);
    const QColor color(240, 240, 245);
    // Draws the expected frame over black, first the glow and then the sheen, in the order the two
    // are blended. At phase 0.5 on 200 by 300 the glow is centred at (44, 135) with radius 180.
    const auto reference = [&](double a) {
        QImage out(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter p(&out);
        const double w = size.width(), h = size.height(), turn = 2 * 3.14159265358979 * a;
        QRadialGradient glow(QPointF((0.5 + 0.28 * std::cos(turn)) * w, (0.45 + 0.18 * std::sin(turn)) * h),
                             0.6 * std::max(w, h));
        QColor c0 = color, c1 = color;
        c0.setAlphaF(0.10f);
        c1.setAlphaF(0);
        glow.setColorAt(0, c0);
        glow.setColorAt(1, c1);
        p.fillRect(out.rect(), glow);
        // The sheen starts one width left of the picture and travels three widths per cycle: left
        // is -200 at phase 0, 100 at 0.5 and 400 at 1, so it enters and leaves out of sight.
        const double left = -w + 3 * w * a;
        QLinearGradient sheen(QPointF(left, 0), QPointF(left + w, h));
        QColor s = color;
        s.setAlphaF(0);
        sheen.setColorAt(0.35, s);
        s.setAlphaF(0.09f);
        sheen.setColorAt(0.5, s);
        s.setAlphaF(0);
        sheen.setColorAt(0.65, s);
        p.fillRect(out.rect(), sheen);
        return out;
    };
    for (double a : {0.0, 0.2, 0.37, 0.5, 0.81}) {
        QImage shown(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::black);
        {
            QPainter p(&shown);
            paintGenShimmer(p, size, a, color);
        }
        const QImage want = reference(a);
        int worst = 0;
        // Every third pixel in both directions is enough for smooth gradients and keeps the test
        // quick. The largest difference in any colour channel decides.
        for (int y = 0; y < shown.height(); y += 3)
            for (int x = 0; x < shown.width(); x += 3) {
                const QRgb g = shown.pixel(x, y), r = want.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(g) - qRed(r)), std::abs(qGreen(g) - qGreen(r)),
                                  std::abs(qBlue(g) - qBlue(r))});
            }
        // Two steps out of 255 leave room for rounding, since scaled pictures and direct gradients
        // do not round alike.
        EXPECT_LE(worst, 2) << "phase " << a;
    }
}
