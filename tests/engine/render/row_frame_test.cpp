#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <thread>

#include "compositor/compositor.h"
#include "overlay/overlay_provider.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;

namespace row_frame_test {
namespace {

constexpr int W = 96, H = 54;

// A decoded picture with every level from black to white in each plane,
// crossing ramps and a pseudo-random grain, so rounding is exercised everywhere.
av::FramePtr picture(int seed, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    av::FramePtr f = av::makeFrame();
    f->format = format;
    f->width = W;
    f->height = H;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    // Any format but 8-bit 4:2:0 is written as 16-bit samples, still with halved chroma, so a deep
    // format passed here has to be 4:2:0 as well.
    const bool deep = format != AV_PIX_FMT_YUV420P;
    uint32_t r = 12345u + static_cast<uint32_t>(seed);
    for (int p = 0; p < 3; ++p) {
        // W and H are even, so plain halving gives the exact chroma size, 48 by 27.
        const int pw = p ? W / 2 : W, ph = p ? H / 2 : H;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                r = r * 1664525u + 1013904223u;
                // Dividing by pw - 1 lets the ramp reach 255 in the last column of both plane
                // sizes, at x = 95 for luma and x = 47 for chroma. Rows shift it by 97 in plane 0
                // and 194 in plane 1, so the planes do not line up with each other.
                const int v = (x * 255 / (pw - 1) + y * 97 * (p + 1) + seed * 40 + static_cast<int>(r >> 28)) % 256;
                if (deep)
                    reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p])[x] = static_cast<uint16_t>(v * 4);
                else
                    f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(v);
            }
    }
    return f;
}

// The target of a draw, with the size and format of the 8-bit sources; its colour range and space
// stay as makeFrame leaves them.
av::FramePtr yuvFrame() {
    av::FramePtr f = av::makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = W;
    f->height = H;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

EncodableList matrix(double contrast, double saturation) {
    // Saturation about Rec. 709 luma, then contrast about mid-grey, as App sends a grade.
    const double lr = 0.2126, lg = 0.7152, lb = 0.0722, s = saturation, c = contrast;
    // Keeps mid-grey in place: contrast 1.2 gives an offset of -25.5, and 127.5 * 1.2 - 25.5 is
    // 127.5. With saturation 1 the off-diagonal terms vanish, leaving 1.2 on the diagonal.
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
    for (double v : {0.0, 0.0, 0.0, 1.0, 0.0}) m.push_back(v);
    return m;
}

// No channel keeps its input: green lifts the middle, taking 128 to about 147, and blue is
// squeezed into 10 to 239.5. A curve that was skipped would therefore show well beyond the one
// level allowed.
EncodableMap toneCurve() {
    EncodableList r, g, b;
    for (int i = 0; i < 256; ++i) {
        r.push_back(std::min(255.0, i * 1.2));
        g.push_back(255.0 * std::pow(i / 255.0, 0.8));
        b.push_back(i * 0.9 + 10);
    }
    return EncodableMap{{"r", r}, {"g", g}, {"b", b}};
}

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
           bool rowByRow, bool overlay) {
    auto renderer = std::make_shared<FrameRenderer>(spec, W, H, overlay);
    // Works on a copy, since the cases share their instructions and each draw needs a box holding
    // its own renderer.
    CompositionInstruction i = ins;
    i.box = std::make_shared<RendererBox>(renderer);
    Drawn d{yuvFrame()};
    Compositor c;
    c.setRowByRow(rowByRow);
    // Overlays are fetched off the UI thread, which delivers App's answers.
    std::atomic<bool> done{false};
    // The lambda refers to locals of this function, so the thread has to end before they go. The
    // flag is raised after render returns, and until then the test thread must keep handling
    // events, or an overlay request would wait for an answer that cannot arrive.
    std::thread worker([&] {
        c.render(i, t, a, b, d.frame.get());
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A raised flag means that render is over, not that the thread is. A std::thread destroyed
    // while still joinable ends the program, so it is joined before the function returns.
    worker.join();
    d.rowFrames = c.rowFrames();
    return d;
}

// Walks the three planes over their visible samples and leaves out line padding. It takes the size
// from W and H, so both frames must be 8-bit 4:2:0 of that size.
int maxDifference(const AVFrame* x, const AVFrame* y) {
    int worst = 0;
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? (W + 1) / 2 : W, ph = p ? (H + 1) / 2 : H;
        for (int r = 0; r < ph; ++r)
            for (int c = 0; c < pw; ++c)
                worst = std::max(worst, std::abs(x->data[p][r * x->linesize[p] + c] - y->data[p][r * y->linesize[p] + c]));
    }
    return worst;
}

// App's end of the engine channel answering every overlay request with the
// same two rasters: a translucent title band and a smaller multiplied patch.
struct OverlayApp {
    // Declared first because both channels are built from its two ends; members are destroyed in
    // reverse order, so it also outlives them.
    tk::LocalMessengerPair pair;
    std::shared_ptr<tk::MethodChannel> engine = std::make_shared<tk::MethodChannel>("kalvio/engine", pair.platform());
    tk::MethodChannel app{"kalvio/engine", pair.app()};

    // The provider is shared by the whole process, so it is pointed at this channel for as long as
    // the object lives. The handler ignores what is asked and gives the same reply to any call.
    OverlayApp() {
        OverlayProvider::shared().setChannel(engine);
        app.setMethodCallHandler([](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> r) {
            // Both rasters cover the full frame at four bytes a pixel and start out as zeros,
            // which is fully transparent outside the painted boxes.
            tk::EncodableBytes band(static_cast<size_t>(W) * H * 4, 0), patch(static_cast<size_t>(W) * H * 4, 0);
            for (int y = 10; y < 22; ++y)
                for (int x = 20; x < 70; ++x) {
                    // Colour is already scaled by alpha, so no colour byte may exceed the alpha of
                    // 200: a stored 200 stands for full strength, and 40 for 40 * 255 / 200 = 51.
                    uint8_t* p = band.data() + (static_cast<size_t>(y) * W + x) * 4;
                    p[0] = 200, p[1] = 180, p[2] = 40, p[3] = 200;  // premultiplied
                }
            for (int y = 30; y < 50; ++y)
                for (int x = 5; x < 30; ++x) {
                    uint8_t* p = patch.data() + (static_cast<size_t>(y) * W + x) * 4;
                    p[0] = 30, p[1] = 120, p[2] = 250, p[3] = 255;
                }
            // The two groups carry different blend modes, so both normal and multiplied drawing
            // take part in the comparison.
            r->success(EncodableMap{{"k", "titles"},
                                    {"w", W},
                                    {"h", H},
                                    {"g", EncodableList{EncodableMap{{"d", band}, {"m", "normal"}},
                                                        EncodableMap{{"d", patch}, {"m", "multiply"}}}}});
        });
    }
    // Detaches the channel before it is destroyed and resets the shared provider, so that later
    // tests do not meet this one's channel or overlays.
    ~OverlayApp() {
        OverlayProvider::shared().setChannel(nullptr);
        OverlayProvider::shared().reset();
    }
};

}  // namespace
}  // namespace row_frame_test

using namespace row_frame_test;

TEST(RowFrame, DrawsWhatTheCompositingImageDrawsWithinOneLevel) {
    const av::FramePtr a = picture(0), b = picture(3);
    const EncodableMap trackGrade{{"m", matrix(1.15, 1.1)}};
    EncodableList segs{EncodableMap{}, EncodableMap{{"grade", EncodableMap{{"lut", toneCurve()}}}}};
    const EncodableMap fill{{"background", EncodableMap{{"kind", "none"}}}};
    const EncodableMap graded{{"background", EncodableMap{{"kind", "none"}}}, {"grade", trackGrade}, {"segments", segs}};
    const EncodableMap fitted{{"background", EncodableMap{{"kind", "blur"}}}, {"grade", trackGrade}};

    // With no second piece set, this is the plain case of one source; its copy with index 1 picks
    // the segment that has the tone curve.
    CompositionInstruction solo;
    solo.end = 2;
    solo.trackIds = {1};
    solo.seg = piece(0, "a");
    CompositionInstruction soloLut = solo;
    soloLut.seg = piece(1, "b");
    CompositionInstruction dissolve;
    dissolve.start = 1;
    dissolve.end = 2;
    dissolve.trackIds = {1, 2};
    dissolve.seg = piece(0, "a");
    dissolve.seg2 = piece(1, "b");
    dissolve.transition = "dissolve";

    struct Case {
        const char* name;
        const EncodableMap& spec;
        const CompositionInstruction& ins;
        double t;
        bool overlay;
    } cases[] = {
        {"track grade", graded, solo, 0.5, false},
        {"tone curve and track grade", graded, soloLut, 0.5, false},
        {"fitted picture covering the frame", fitted, solo, 0.5, false},
        {"dissolve", fill, dissolve, 1.4, false},
        {"graded dissolve", graded, dissolve, 1.7, false},
        {"dissolve at its first frame", graded, dissolve, 1.0, false},
        {"dissolve at its last frame", graded, dissolve, 2.0, false},
        {"overlays", fill, solo, 0.5, true},
        {"overlays on a graded dissolve", graded, dissolve, 1.5, true},
    };
    // Has to exist before the first draw with overlays and last until the final check below, as it
    // is what answers the requests.
    OverlayApp app;
    for (const Case& c : cases) {
        // The second source is passed just when the instruction has a second piece, so solo cases
        // get null.
        const AVFrame* second = c.ins.seg2 ? b.get() : nullptr;
        const Drawn rows = draw(c.spec, c.ins, c.t, a.get(), second, true, c.overlay);
        const Drawn image = draw(c.spec, c.ins, c.t, a.get(), second, false, c.overlay);
        // Proves that the two draws took different paths; otherwise the check on the pixels would
        // compare the image with itself.
        EXPECT_EQ(rows.rowFrames, 1) << c.name;
        EXPECT_EQ(image.rowFrames, 0) << c.name;
        EXPECT_LE(maxDifference(rows.frame.get(), image.frame.get()), 1) << c.name;
    }
    // The overlays did change the frame (so the comparison covered them).
    EXPECT_GT(maxDifference(draw(fill, solo, 0.5, a.get(), nullptr, true, true).frame.get(),
                            draw(fill, solo, 0.5, a.get(), nullptr, true, false).frame.get()),
              20);
}

TEST(RowFrame, LeavesEveryOtherFrameToTheCompositingImage) {
    const av::FramePtr a = picture(0), b = picture(3), deep = picture(1, AV_PIX_FMT_YUV420P10LE);
    const EncodableMap fill{{"background", EncodableMap{{"kind", "none"}}}};
    const EncodableMap sharpened{{"background", EncodableMap{{"kind", "none"}}},
                                 {"grade", EncodableMap{{"m", matrix(1.2, 1)}, {"sharpen", 0.5}}}};
    const EncodableMap effects{{"background", EncodableMap{{"kind", "none"}}},
                               {"effects", EncodableList{EncodableMap{{"id", "vignette"}, {"s", 0}, {"e", 2000}, {"intensity", 0.6}}}}};
    // No grade here: the jump-cut flag, together with an odd piece, is the whole reason for
    // falling back.
    const EncodableMap jumpCuts{{"background", EncodableMap{{"kind", "none"}}}, {"jumpCuts", true}};
    CompositionInstruction solo;
    solo.end = 2;
    solo.trackIds = {1};
    solo.seg = piece(0, "a");
    CompositionInstruction cropped = solo;
    cropped.seg.crop = Crop{0.1, 0, 0, 0};
    CompositionInstruction zoomed = solo;
    zoomed.seg = piece(1, "a");  // odd pieces zoom with jump cuts
    CompositionInstruction wipe;
    wipe.end = 2;
    wipe.trackIds = {1, 2};
    wipe.seg = piece(0, "a");
    wipe.seg2 = piece(1, "b");
    wipe.transition = "wipeLeft";

    struct Case {
        const char* name;
        const EncodableMap& spec;
        const CompositionInstruction& ins;
        const AVFrame* source;
    } cases[] = {
        {"10-bit source", fill, solo, deep.get()},
        {"cropped", fill, cropped, a.get()},
        {"zoomed", jumpCuts, zoomed, a.get()},
        {"sharpening grade", sharpened, solo, a.get()},
        {"effects", effects, solo, a.get()},
        {"wipe", fill, wipe, a.get()},
    };
    for (const Case& c : cases) {
        const AVFrame* second = c.ins.seg2 ? b.get() : nullptr;
        const Drawn rows = draw(c.spec, c.ins, 0.5, c.source, second, true, false);
        const Drawn image = draw(c.spec, c.ins, 0.5, c.source, second, false, false);
        EXPECT_EQ(rows.rowFrames, 0) << c.name;
        // Both draws end up on the compositing image, so not even one level of difference is
        // allowed: trying the row path first must leave no trace in the frame.
        EXPECT_EQ(maxDifference(rows.frame.get(), image.frame.get()), 0) << c.name;
    }
}
