/*
 * Holds the row-by-row drawing of preview frames to the compositing image, using pictures
 * generated in memory. An instruction is drawn twice through a fresh renderer and Compositor, with
 * row drawing allowed and then not, and the bytes and the count of row-drawn frames are compared.
 * One table of cases must take the row path, another must be turned away from it. Two further
 * tests hold the parts underneath to their references: SlicedScaler to FrameConverter, and
 * textureLevels to textureLevel.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compositor/compositor.h"
#include "compositor/preview_rows.h"
#include "media/frame_converter.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;

namespace preview_rows_test {
namespace {

// The frame is 16:9, so a source of 4 * W by 4 * H has its shape and covers it exactly, while one
// of 5 * W by 4 * H does not.
constexpr int W = 96, H = 54;

// A decoded picture crossing ramps with a pseudo-random grain, so every level
// and every rounding is exercised.
av::FramePtr picture(int w, int h, int seed, AVPixelFormat format = AV_PIX_FMT_YUV420P,
                     AVColorRange range = AVCOL_RANGE_MPEG, AVColorSpace space = AVCOL_SPC_BT709) {
    av::FramePtr f = av::makeFrame();
    f->format = format;
    f->width = w;
    f->height = h;
    f->color_range = range;
    f->colorspace = space;
    // Format and size must be set by now, as FFmpeg works out the planes and their line sizes from
    // them. With alignment 0 it picks the padding itself, so rows have to be reached through
    // linesize and not through the width.
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Samples deeper than 8 bits take two bytes, so the plane has to be written as uint16_t.
    const bool deep = d->comp[0].depth > 8;
    uint32_t r = 12345u + static_cast<uint32_t>(seed);
    // Stops at the first plane the format lacks: one plane for RGB0, three for YUV, and four with
    // alpha, whose plane then gets the pattern too.
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        // Chroma sizes round up, as FFmpeg's own do: a 4:2:0 picture 333 wide has chroma rows of
        // 167 samples.
        const int pw = p == 1 || p == 2 ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
        const int ph = p == 1 || p == 2 ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        const int bytes = (d->flags & AV_PIX_FMT_FLAG_RGB) ? 4 : 1;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw * bytes; ++x) {
                // Unsigned arithmetic wraps by definition, so a seed gives the same grain on every
                // run and two draws of a case see the same input.
                r = r * 1664525u + 1013904223u;
                // The ramp spans 0 to 255 across a plane, each row shifts it, and the top four
                // bits of r add 0 to 15. With seed 0, plane 0 and width 96, x = 95 gives 255 on
                // row 0 and 352 on row 1, which wraps to 96 before the grain. Deep samples are
                // four times this, at most 1020.
                const int v = (x * 255 / std::max(1, pw - 1) + y * 97 * (p + 1) + seed * 40 + static_cast<int>(r >> 28)) % 256;
                if (deep)
                    reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p])[x] = static_cast<uint16_t>(v * 4);
                else
                    f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(v);
            }
    }
    return f;
}

EncodableList matrix(double contrast, double saturation) {
    const double lr = 0.2126, lg = 0.7152, lb = 0.0722, s = saturation, c = contrast;
    const double off = (0.5 - 0.5 * c) * 255;
    EncodableList m;
    const double rows[3][3] = {{lr * (1 - s) + s, lg * (1 - s), lb * (1 - s)},
                               {lr * (1 - s), lg * (1 - s) + s, lb * (1 - s)},
                               {lr * (1 - s), lg * (1 - s), lb * (1 - s) + s}};
    for (const auto& row : rows) {
        for (double v : row) m.push_back(v * c);
        m.push_back(0.0);
        m.push_back(off);
    }
    // The last row passes alpha through unchanged.
    for (double v : {0.0, 0.0, 0.0, 1.0, 0.0}) m.push_back(v);
    return m;
}

// The three channels get different curves, so a mix-up between them would show. Red reaches the
// limit early: 212 gives 254.4, and from 213 on the result is held at 255.
EncodableMap toneCurve() {
    EncodableList r, g, b;
    for (int i = 0; i < 256; ++i) {
        r.push_back(std::min(255.0, i * 1.2));
        g.push_back(255.0 * std::pow(i / 255.0, 0.8));
        b.push_back(i * 0.9 + 10);
    }
    return EncodableMap{{"r", r}, {"g", g}, {"b", b}};
}

// The index is what ties a piece to its entry in the spec's segment list: the tests pass 1 to get
// the entry that holds the tone curve.
SegmentPlacement piece(int index, std::string src) {
    SegmentPlacement p;
    p.srcId = std::move(src);
    p.duration = 2;
    p.index = index;
    return p;
}

struct Drawn {
    av::FramePtr frame;
    int rowFrames = 0;
};

Drawn draw(const EncodableMap& spec, const CompositionInstruction& ins, double t, const AVFrame* a, const AVFrame* b,
           bool rowByRow, AVPixelFormat format = AV_PIX_FMT_BGRA, bool overlay = false) {
    // The renderer and the Compositor are made anew for each draw, so no state carries over and
    // rowFrames counts this one frame: 1 if it was drawn by rows, 0 if not.
    auto renderer = std::make_shared<FrameRenderer>(spec, W, H, overlay);
    renderer->setPreview(true);
    // The instruction is copied because the box is put into it, while the caller's one is shared
    // between cases and draws.
    CompositionInstruction i = ins;
    i.box = std::make_shared<RendererBox>(renderer);
    Drawn d{av::makeFrame()};
    d.frame->format = format;
    d.frame->width = W;
    d.frame->height = H;
    EXPECT_GE(av_frame_get_buffer(d.frame.get(), 0), 0);
    Compositor c;
    // The choice of path has to be made before render, which reads it for the frame it draws.
    c.setRowByRow(rowByRow);
    c.render(i, t, a, b, d.frame.get());
    d.rowFrames = c.rowFrames();
    return d;
}

// Compares four bytes a pixel, alpha included, so it suits BGRA and RGBA frames alone. Both frames
// must have the same size and format; line padding is left out because its content means nothing.
int maxDifference(const AVFrame* x, const AVFrame* y) {
    int worst = 0;
    for (int r = 0; r < x->height; ++r)
        for (int c = 0; c < x->width * 4; ++c)
            worst = std::max(worst, std::abs(x->data[0][r * x->linesize[0] + c] - y->data[0][r * y->linesize[0] + c]));
    return worst;
}

CompositionInstruction solo(int index, const char* src) {
    CompositionInstruction i;
    i.end = 2;
    i.trackIds = {1};
    i.seg = piece(index, src);
    return i;
}

// Runs from second 1 to second 2, so a time of 1.4 lies 40 percent of the way through. Both tracks
// and both pieces are needed, the second piece being the one that comes in.
CompositionInstruction transition(const char* kind) {
    CompositionInstruction i;
    i.start = 1;
    i.end = 2;
    i.trackIds = {1, 2};
    i.seg = piece(0, "a");
    i.seg2 = piece(1, "b");
    i.transition = kind;
    return i;
}

}  // namespace

TEST(SlicedScaler, GivesTheSingleThreadedConvertersPixelsByteForByte) {
    struct Case {
        const char* name;
        av::FramePtr src;
        int w, h;
    };
    Case cases[] = {
        {"shrunk by three", picture(576, 324, 1), 192, 108},
        {"shrunk to an odd size", picture(333, 187, 2), 111, 61},
        {"same size", picture(192, 108, 3), 192, 108},
        {"full range", picture(384, 216, 4, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG), 96, 54},
        {"BT.601", picture(384, 216, 5, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M), 96, 54},
        {"4:2:2", picture(384, 216, 6, AV_PIX_FMT_YUV422P), 128, 72},
        {"RGB", picture(384, 216, 7, AV_PIX_FMT_RGB0, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB), 96, 54},
    };
    // One scaler serves the whole table in turn, so anything kept from an earlier size, format or
    // colour range would spoil a later case. Three threads cannot share the 61 rows of the odd
    // case equally, which tests uneven slices.
    for (int threads : {1, 3}) {
        SlicedScaler sliced(threads);
        for (const Case& c : cases) {
            FrameConverter converter;
            const int stride = c.w * 4;
            // Room for one more row and 64 bytes, so that a converter writing a little past the
            // end of the last row stays within the buffer.
            std::vector<uint8_t> expected(static_cast<size_t>(stride) * (c.h + 1) + 64);
            uint8_t* dst[4] = {expected.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {stride, 0, 0, 0};
            converter.convert(c.src.get(), c.w, c.h, AV_PIX_FMT_BGRA, dst, strides, true);
            const AVFrame* got = sliced.toBgra(c.src.get(), c.w, c.h);
            // These stop the test on a mismatch, as the loop below reads the returned frame by the
            // expected size.
            ASSERT_EQ(got->width, c.w);
            ASSERT_EQ(got->height, c.h);
            int differing = 0;
            // The two buffers have strides of their own, so bytes are matched by row and column,
            // and padding is never compared.
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w * 4; ++x)
                    differing += got->data[0][y * got->linesize[0] + x] != expected[static_cast<size_t>(y) * stride + x];
            EXPECT_EQ(differing, 0) << c.name << ", " << threads << " threads";
        }
    }
}

// The row pass works a graded value's level out straight from v * 255 away from the levels'
// starts: it must still give the looked-up level at every start, just either side of it, and
// between them.
TEST(PreviewRows, WorksOutEachGradedValuesLevelAsTheLookUpDoes) {
    std::vector<float> values;
    for (int k = 1; k <= 255; ++k) {
        // The least value of level k or more.
        uint32_t lo = 0, hi = std::bit_cast<uint32_t>(1.f);
        // Bisects over bit patterns instead of values: for floats from 0 up, a larger pattern is a
        // larger number, so the search ends on the exact first float of level k. It relies on
        // textureLevel never falling as its input grows and on 1.0 reaching level 255.
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (textureLevel(std::bit_cast<float>(mid)) >= k) hi = mid;
            else lo = mid + 1;
        }
        // Adding to the pattern steps to the neighbouring float, which gives the start itself and
        // the three closest values on either side.
        for (int d = -3; d <= 3; ++d) values.push_back(std::bit_cast<float>(lo + d));
    }
    // Steps of a two-hundredth of a level, from one level below black (-200 / 51000 = -1 / 255) to
    // one level above white (256 / 255), so clamping at both ends is covered.
    for (int i = -200; i <= 256 * 200; ++i) values.push_back(i / (255.f * 200));
    // For out-of-range values, NaN and infinity no particular level is demanded, just the same one
    // from both functions.
    for (float v : {-1.f, 1.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        values.push_back(v);
    std::vector<uint8_t> got(values.size());
    textureLevels(values.data(), got.data(), static_cast<int>(values.size()));
    int differing = 0;
    for (size_t i = 0; i < values.size(); ++i) differing += got[i] != textureLevel(values[i]);
    EXPECT_EQ(differing, 0);
}

TEST(PreviewRows, DrawsWhatTheCompositingImageDrawsWithinOneLevel) {
    // Sources four times the frame's size (shrunk first) and at its size.
    const av::FramePtr bigA = picture(4 * W, 4 * H, 0), bigB = picture(4 * W, 4 * H, 3);
    const av::FramePtr a = picture(W, H, 1), b = picture(W, H, 2);
    const EncodableMap trackGrade{{"m", matrix(1.15, 1.1)}};
    // The first piece has no grade of its own and the second has the tone curve, so the
    // instruction's index decides whether the curve comes into play.
    const EncodableList segs{EncodableMap{}, EncodableMap{{"grade", EncodableMap{{"lut", toneCurve()}}}}};
    const EncodableMap fill{{"background", EncodableMap{{"kind", "none"}}}};
    const EncodableMap graded{{"background", EncodableMap{{"kind", "none"}}}, {"grade", trackGrade}, {"segments", segs}};
    const EncodableMap clipOnly{{"background", EncodableMap{{"kind", "none"}}}, {"segments", segs}};
    const EncodableMap fitted{{"background", EncodableMap{{"kind", "blur"}}}, {"grade", trackGrade}};
    const CompositionInstruction soloA = solo(0, "a"), soloLut = solo(1, "b"), dissolve = transition("dissolve");

    struct Case {
        const char* name;
        const EncodableMap& spec;
        const CompositionInstruction& ins;
        double t;
        const AVFrame* first;
        const AVFrame* second;
        AVPixelFormat format = AV_PIX_FMT_BGRA;
    } cases[] = {
        {"track grade, shrunk", graded, soloA, 0.5, bigA.get(), nullptr},
        {"track grade, at the frame's size", graded, soloA, 0.5, a.get(), nullptr},
        {"tone curve and track grade", graded, soloLut, 0.5, bigB.get(), nullptr},
        {"tone curve alone", clipOnly, soloLut, 0.5, bigB.get(), nullptr},
        {"fitted picture covering the frame", fitted, soloA, 0.5, bigA.get(), nullptr},
        {"dissolve", fill, dissolve, 1.4, bigA.get(), bigB.get()},
        {"dissolve of pictures of two sizes", fill, dissolve, 1.6, a.get(), bigB.get()},
        {"graded dissolve", graded, dissolve, 1.7, bigA.get(), bigB.get()},
        {"graded dissolve into RGBA", graded, dissolve, 1.3, bigA.get(), b.get(), AV_PIX_FMT_RGBA},
        {"dissolve at its first frame", graded, dissolve, 1.0, bigA.get(), bigB.get()},
        {"dissolve at its last frame", graded, dissolve, 2.0, bigA.get(), bigB.get()},
    };
    for (const Case& c : cases) {
        const Drawn rows = draw(c.spec, c.ins, c.t, c.first, c.second, true, c.format);
        const Drawn image = draw(c.spec, c.ins, c.t, c.first, c.second, false, c.format);
        // Without these counts the comparison could pass for nothing: if the row path declined the
        // frame, both draws would come from the compositing image and agree.
        EXPECT_EQ(rows.rowFrames, 1) << c.name;
        EXPECT_EQ(image.rowFrames, 0) << c.name;
        // The track's matrix grade runs exactly as the compositing image runs it: graded
        // frames match it level for level.
        const int most = &c.spec == &graded || &c.spec == &fitted ? 0 : 1;
        // The allowance goes by which spec object the case refers to: 0 for graded and fitted, 1
        // for fill and clipOnly. A spec newly added to the table gets 1 unless it is named in that
        // condition.
        EXPECT_LE(maxDifference(rows.frame.get(), image.frame.get()), most) << c.name;
    }
}

TEST(PreviewRows, LeavesEveryOtherFrameToTheCompositingImage) {
    const av::FramePtr big = picture(4 * W, 4 * H, 0), other = picture(4 * W, 4 * H, 3);
    const av::FramePtr deep = picture(4 * W, 4 * H, 1, AV_PIX_FMT_YUV420P10LE);
    const av::FramePtr translucent = picture(4 * W, 4 * H, 2, AV_PIX_FMT_YUVA420P);
    const av::FramePtr wider = picture(5 * W, 4 * H, 4);  // shown larger than the frame, partly
    const EncodableMap graded{{"background", EncodableMap{{"kind", "none"}}}, {"grade", EncodableMap{{"m", matrix(1.2, 1)}}}};
    // Has the same matrix as the plain graded spec, so the sharpening is what must turn the row
    // path away.
    const EncodableMap sharpened{{"background", EncodableMap{{"kind", "none"}}},
                                 {"grade", EncodableMap{{"m", matrix(1.2, 1)}, {"sharpen", 0.5}}}};
    const EncodableMap effects{{"background", EncodableMap{{"kind", "none"}}},
                               {"effects", EncodableList{EncodableMap{{"id", "vignette"}, {"s", 0}, {"e", 2000}, {"intensity", 0.6}}}}};
    const EncodableMap jumpCuts{{"background", EncodableMap{{"kind", "none"}}}, {"jumpCuts", true}, {"grade", EncodableMap{{"m", matrix(1.2, 1)}}}};
    // The wider picture is 480 by 216. Fitted inside the frame it becomes 96 by 43.2 and leaves
    // bars above and below; made to cover the frame it becomes 120 by 54 and loses 12 columns on
    // either side. Both are cases here.
    const EncodableMap fittedOverBlack{{"background", EncodableMap{{"kind", "color"}}}, {"grade", EncodableMap{{"m", matrix(1.2, 1)}}}};
    const CompositionInstruction soloA = solo(0, "a"), zoomed = solo(1, "a"), wipe = transition("wipeLeft"),
                                 dissolve = transition("dissolve");
    CompositionInstruction cropped = soloA;
    cropped.seg.crop = Crop{0.1, 0, 0, 0};

    // Format and overlay have defaults, so a row names them just where they are the reason for the
    // refusal.
    struct Case {
        const char* name;
        const EncodableMap& spec;
        const CompositionInstruction& ins;
        const AVFrame* first;
        const AVFrame* second;
        AVPixelFormat format = AV_PIX_FMT_BGRA;
        bool overlay = false;
    } cases[] = {
        {"10-bit source", graded, soloA, deep.get(), nullptr},
        {"source with alpha", graded, soloA, translucent.get(), nullptr},
        {"cropped", graded, cropped, big.get(), nullptr},
        {"zoomed", jumpCuts, zoomed, big.get(), nullptr},
        {"sharpening grade", sharpened, soloA, big.get(), nullptr},
        {"effects", effects, soloA, big.get(), nullptr},
        {"wipe", graded, wipe, big.get(), other.get()},
        {"dissolve into a picture cut by the frame", graded, dissolve, big.get(), wider.get()},
        {"picture fitted inside the frame", fittedOverBlack, soloA, wider.get(), nullptr},
        {"overlays", graded, soloA, big.get(), nullptr, AV_PIX_FMT_BGRA, true},
        {"the encoder's format", graded, soloA, big.get(), nullptr, AV_PIX_FMT_YUV420P},
    };
    for (const Case& c : cases) {
        // Time 1.5 falls inside the solo pieces, the transitions and the effect's span of 0 to
        // 2000 ms alike. Row drawing is allowed, so a count of 0 means that the Compositor itself
        // turned the frame down.
        const Drawn d = draw(c.spec, c.ins, 1.5, c.first, c.second, true, c.format, c.overlay);
        EXPECT_EQ(d.rowFrames, 0) << c.name;
    }
}

}  // namespace preview_rows_test
