#include <gtest/gtest.h>

#include "compositor/compositor.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"

namespace frame_renderer_test {

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;

namespace {

// A w x h picture whose linear red rises from 0 at the left edge to 1 at the right.
Image ramp(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.mat().at<cv::Vec4f>(y, x) = {x / float(w - 1), 0.5f, 0, 1};
    return img;
}

SegmentPlacement placement(int index = 0, std::string src = "v") {
    SegmentPlacement p;
    p.srcId = std::move(src);
    p.duration = 2;
    p.index = index;
    return p;
}

// The red a filled picture shows at column X when placed at x with scale k.
float redAt(double X, double x, double k, int sourceWidth) {
    return static_cast<float>(((X + 0.5 - x) / k - 0.5) / (sourceWidth - 1));
}

}  // namespace

TEST(FrameRendererFraming, FillFollowsTheManualOffsetWithoutShowingAnEdge) {
    const Image src = ramp(192, 108);
    const double k = 192.0 / 108, scaledW = 192 * k;
    struct Case {
        double offset, x;
    } cases[] = {{0, 54 - 0.5 * scaledW}, {-1, 0}, {1, 108 - scaledW}, {-0.8, 0}};
    for (const auto& c : cases) {
        FrameRenderer r(EncodableMap{{"reframe", EncodableMap{{"tracking", false}, {"manualOffset", c.offset}}}}, 108, 192);
        const Image out = r.base(src, placement(), 0);
        ASSERT_EQ(out.width(), 108);
        ASSERT_EQ(out.height(), 192);
        for (int X : {2, 54, 105}) EXPECT_NEAR(out.pixel(X, 96)[0], redAt(X, c.x, k, 192), 0.01) << c.offset << " " << X;
    }
}

TEST(FrameRendererFraming, FitOverColourJumpCutsAndUnreadableImages) {
    const Image src = ramp(192, 108);
    EncodableMap spec{{"background", EncodableMap{{"kind", "color"}, {"color", int64_t(0x80FF0000)}}}, {"jumpCuts", true}};
    FrameRenderer r(spec, 108, 192);
    // Picture 60.75 rows high in the middle; opaque red (alpha ignored) above and below.
    const Image plain = r.base(src, placement(0), 0);
    for (int y : {5, 60, 131, 186}) {
        EXPECT_NEAR(plain.pixel(54, y)[0], 1.f, 1e-3) << y;
        EXPECT_NEAR(plain.pixel(54, y)[1], 0.f, 1e-3) << y;
        EXPECT_NEAR(plain.pixel(54, y)[3], 1.f, 1e-3) << y;
    }
    EXPECT_NEAR(plain.pixel(54, 96)[1], 0.5f, 0.01);
    // Odd list positions are zoomed by 1.15: the picture now reaches row 63.
    EXPECT_NEAR(r.base(src, placement(1), 0).pixel(54, 63)[1], 0.5f, 0.02);
    EXPECT_NEAR(r.base(src, placement(2), 0).pixel(54, 63)[1], 0.f, 1e-3);
    // "video" and an unreadable "image" fit over black.
    for (EncodableMap bg : {EncodableMap{{"kind", "video"}}, EncodableMap{{"kind", "image"}, {"image", "/no/such.png"}}}) {
        FrameRenderer other(EncodableMap{{"background", bg}}, 108, 192);
        const auto px = other.base(src, placement(), 0).pixel(54, 5);
        EXPECT_EQ(px, cv::Vec4f(0, 0, 0, 1));
    }
}

TEST(FrameRendererFraming, BlurredBackgroundFillsTheBarsFromTheCroppedPicture) {
    const Image src = ramp(192, 108);
    SegmentPlacement p = placement();
    p.crop = Crop{0.5, 0, 0, 0};  // only the right half (red 0.5..1) is left
    for (bool fast : {false, true}) {
        FrameRenderer r(EncodableMap{{"background", EncodableMap{{"kind", "blur"}, {"blur", 24}}}}, 108, 192);
        r.setPreview(fast);
        const Image out = r.base(src, p, 0);
        for (int y : {5, 186}) {
            const cv::Vec4f px = out.pixel(54, y);
            EXPECT_NEAR(px[3], 1.f, 1e-3) << fast;
            EXPECT_GT(px[0], 0.6f) << fast;  // from the kept half only (the whole ramp averages 0.5)
            EXPECT_NEAR(px[1], 0.5f, 0.02) << fast;
        }
    }
}

TEST(FrameRendererFraming, CropIsMeasuredFromTheBottomLeft) {
    Image src = ramp(200, 100);
    SegmentPlacement p = placement();
    p.crop = Crop{0.25, 0, 0.25, 0};  // keeps the middle half of the width
    FrameRenderer r(EncodableMap{}, 100, 100);
    const Image out = r.base(src, p, 0);
    // 100 x 100 kept, filling the square: column X shows source column 50 + X.
    EXPECT_NEAR(out.pixel(0, 50)[0], 50 / 199.f, 0.01);
    EXPECT_NEAR(out.pixel(99, 50)[0], 149 / 199.f, 0.01);
}

TEST(FrameRendererSubject, SmoothsWithinTheSegmentAndFallsBack) {
    EncodableMap tracks{{"v", EncodableList{0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0}}, {"one", EncodableList{0.3}},
                        {"empty", EncodableList{}}};
    FrameRenderer r(EncodableMap{{"tracks", tracks}, {"reframe", EncodableMap{{"manualOffset", 0.4}}}}, 108, 192);
    // The segment covers steps 0..4 only: the ones beyond never leak in.
    EXPECT_DOUBLE_EQ(r.subjectX("v", 0.4, 0, 0.8), 0.0);
    EXPECT_DOUBLE_EQ(r.subjectX("v", 1.8, 1.0, 1.8), 1.0);
    // Over the whole list the window blends both halves at the boundary.
    const double mid = r.subjectX("v", 0.9, 0, 2.0);
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 0.8);
    EXPECT_DOUBLE_EQ(r.subjectX("one", 5.0, 0, 10), 0.3);
    EXPECT_DOUBLE_EQ(r.subjectX("empty", 0, 0, 1), 0.7);
    EXPECT_DOUBLE_EQ(r.subjectX("unknown", 0, 0, 1), 0.7);
    // One non-number voids the whole map.
    FrameRenderer bad(EncodableMap{{"tracks", EncodableMap{{"v", EncodableList{0.1, "x"}}, {"w", EncodableList{0.2}}}}}, 108, 192);
    EXPECT_DOUBLE_EQ(bad.subjectX("w", 0, 0, 1), 0.5);
}

TEST(FrameRendererCaptions, LinesFollowSourceTime) {
    auto word = [](int64_t s, int64_t e) { return EncodableMap{{"t", "hi"}, {"s", s}, {"e", e}}; };
    EncodableList lines{EncodableMap{{"src", "v"}, {"words", EncodableList{word(1000, 1500), word(1600, 2000)}}},
                        EncodableMap{{"src", "v"}, {"words", EncodableList{word(1800, 2500)}}},
                        EncodableMap{{"src", "v"}, {"words", EncodableList{word(11500, 12500)}}}};
    FrameRenderer r(EncodableMap{{"captions", EncodableMap{{"enabled", true}, {"burn", false}, {"lines", lines}}}}, 108, 192);
    ASSERT_EQ(r.lines().size(), 3u);  // kept for ducking though not drawn
    EXPECT_DOUBLE_EQ(r.lines()[0].words[1].e, 2.0);
    SegmentPlacement p = placement();
    EXPECT_EQ(r.activeLine(p, 0.999), std::nullopt);
    EXPECT_EQ(r.activeLine(p, 1.9), 0u);    // two lines overlap: the first wins
    EXPECT_EQ(r.activeLine(p, 2.149), 0u);  // shown until the last word's end + 0.15 s
    EXPECT_EQ(r.activeLine(p, 2.15), 1u);
    p.srcStart = 10;
    p.speed = 2;
    EXPECT_EQ(r.activeLine(p, 1.0), 2u);  // source time 12 s
    EXPECT_EQ(r.activeLine(placement(0, "other"), 1.9), std::nullopt);

    EXPECT_TRUE(FrameRenderer(EncodableMap{{"captions", EncodableMap{{"enabled", false}, {"lines", lines}}}}, 8, 8)
                    .lines()
                    .empty());
    EncodableList mixed = lines;
    mixed.push_back(7);
    EXPECT_TRUE(FrameRenderer(EncodableMap{{"captions", EncodableMap{{"enabled", true}, {"lines", mixed}}}}, 8, 8)
                    .lines()
                    .empty());
}

TEST(CompositorProgress, ClampsAndEases) {
    CompositionInstruction ins;
    ins.start = 3.7;
    ins.end = 4.3;
    EXPECT_DOUBLE_EQ(Compositor::progress(ins, 3.7), 0);
    EXPECT_NEAR(Compositor::progress(ins, 4.0), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(Compositor::progress(ins, 4.4), 1);
    EXPECT_DOUBLE_EQ(Compositor::progress(ins, 3.0), 0);
    EXPECT_DOUBLE_EQ(Compositor::eased(0.25), 0.15625);
    ins.end = ins.start;  // an empty window divides by 0.001, not 0
    EXPECT_NEAR(Compositor::progress(ins, 3.7005), 0.5, 1e-9);
}

TEST(FrameRendererFastPath, StillFramingsUseAPartOfTheSource) {
    using Region = FrameRenderer::SourceRegion;
    FrameRenderer r(EncodableMap{}, 160, 90);
    EXPECT_EQ(r.plainRegion(placement(), 0, 1920, 1080), (Region{0, 0, 1920, 1080}));
    // A portrait source filling a landscape frame: the middle rows.
    EXPECT_EQ(r.plainRegion(placement(), 0, 1080, 1920), (Region{0, 656, 1080, 608}));
    SegmentPlacement cropped = placement();
    cropped.crop = Crop{0.1, 0, 0, 0};
    EXPECT_EQ(r.plainRegion(cropped, 0, 1920, 1080), (Region{192, 54, 1728, 972}));
    SegmentPlacement turned = placement();
    turned.orientation = Orientation::right;
    EXPECT_FALSE(r.plainRegion(turned, 0, 1920, 1080));

    FrameRenderer jumps(EncodableMap{{"jumpCuts", true}}, 160, 90);
    const auto zoomed = jumps.plainRegion(placement(1), 0, 1920, 1080);
    ASSERT_TRUE(zoomed);
    EXPECT_NEAR(zoomed->width, 1920 / 1.15, 2);
    EXPECT_EQ(jumps.plainRegion(placement(2), 0, 1920, 1080), (Region{0, 0, 1920, 1080}));

    // A background that would show, or a subject that moves, needs the full path.
    FrameRenderer fit(EncodableMap{{"background", EncodableMap{{"kind", "color"}}}}, 160, 90);
    EXPECT_FALSE(fit.plainRegion(placement(), 0, 1080, 1920));
    EXPECT_TRUE(fit.plainRegion(placement(), 0, 1920, 1080));
    FrameRenderer moving(EncodableMap{{"tracks", EncodableMap{{"v", EncodableList{0.2, 0.8}}, {"w", EncodableList{0.2}}}}},
                         90, 160);
    EXPECT_FALSE(moving.plainRegion(placement(), 0, 1920, 1080));
    const auto still = moving.plainRegion(placement(0, "w"), 0, 1920, 1080);
    ASSERT_TRUE(still);
    EXPECT_NEAR(still->x + still->width / 2.0, 0.2 * 1920, 2);
}

TEST(FrameRendererPreview, LargeSourcesAreShrunkToTheirShownSizeFirst) {
    // Sizes only in the preview, only when the frame shows the source smaller.
    const EncodableMap fill{{"background", EncodableMap{{"kind", "none"}}}};
    FrameRenderer exportRenderer(fill, 108, 192), preview(fill, 108, 192);
    preview.setPreview(true);
    using Size = std::optional<std::pair<int, int>>;
    EXPECT_EQ(exportRenderer.shrunkSize(placement(), 0, 432, 768), std::nullopt);
    EXPECT_EQ(preview.shrunkSize(placement(), 0, 432, 768), Size({108, 192}));
    EXPECT_EQ(preview.shrunkSize(placement(), 0, 108, 192), std::nullopt);
    EXPECT_EQ(preview.shrunkSize(placement(), 0, 0, 0), std::nullopt);
    SegmentPlacement turned = placement();
    turned.orientation = Orientation::right;  // stored landscape, shown portrait
    EXPECT_EQ(preview.shrunkSize(turned, 0, 768, 432), Size({192, 108}));
    SegmentPlacement cropped = placement();
    cropped.crop = Crop{0.25, 0, 0.25, 0};  // half the width is kept: shown twice as large
    EXPECT_EQ(preview.shrunkSize(cropped, 0, 432, 768), Size({216, 384}));

    // The composited frame matches the export's full-size path.
    const EncodableMap graded{{"background", EncodableMap{{"kind", "none"}}},
                              {"grade", EncodableMap{{"m", EncodableList{1.1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}}}}};
    av::FramePtr src = av::makeFrame();
    src->format = AV_PIX_FMT_BGRA;
    src->width = 432;
    src->height = 768;
    ASSERT_GE(av_frame_get_buffer(src.get(), 0), 0);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 432; ++x) {
            uint8_t* p = src->data[0] + y * src->linesize[0] + 4 * x;
            p[0] = static_cast<uint8_t>(y / 3), p[1] = 128, p[2] = static_cast<uint8_t>(x * 255 / 431), p[3] = 255;
        }
    auto draw = [&](bool previewQuality) {
        auto renderer = std::make_shared<FrameRenderer>(graded, 108, 192);
        renderer->setPreview(previewQuality);
        CompositionInstruction ins;
        ins.end = 2;
        ins.trackIds = {1};
        ins.seg = placement();
        ins.box = std::make_shared<RendererBox>(renderer);
        av::FramePtr out = av::makeFrame();
        out->format = AV_PIX_FMT_BGRA;
        out->width = 108;
        out->height = 192;
        EXPECT_GE(av_frame_get_buffer(out.get(), 0), 0);
        Compositor c;
        c.render(ins, 0.5, src.get(), nullptr, out.get());
        EXPECT_EQ(c.plainFrames(), 0);
        return out;
    };
    const av::FramePtr full = draw(false), shrunk = draw(true);
    int worst = 0;
    for (int y = 2; y < 190; ++y)
        for (int x = 2; x < 106; ++x)
            for (int k = 0; k < 4; ++k)
                worst = std::max(worst, std::abs(full->data[0][y * full->linesize[0] + 4 * x + k] -
                                                 shrunk->data[0][y * shrunk->linesize[0] + 4 * x + k]));
    EXPECT_LE(worst, 3);
}

}  // namespace frame_renderer_test
