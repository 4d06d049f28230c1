/*
 * Runs whole exports of a one-second clip and counts coloured pixels in frames of the finished
 * video. The exporter works on its own thread while App's replies are handled on the test's
 * thread, so exportPumping keeps the event loop turning until the worker is done. Each test also
 * exports the clip without overlay or captions and compares against it, so that colour already in
 * the clip is not taken for a result.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "export/pro_exporter.h"
#include "overlay/overlay_provider.h"
#include "support/fixtures.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace overlay_export_test {

using namespace kalvio;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;

namespace {

constexpr int W = 160, H = 90;

// Exports on a worker thread while this UI thread answers App's side.
std::string exportPumping(const EncodableMap& spec) {
    std::string out, error;
    std::atomic<bool> done{false};
    std::thread t([&] {
        try {
            ProExporter pro;
            out = pro.run(spec, [](double) {});
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Set after success and failure alike, or the loop below would not end.
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The worker writes out and error without a lock, so they are read only after the join.
    t.join();
    EXPECT_EQ(error, "");
    return out;
}

EncodableMap baseSpec(const std::string& src) {
    return EncodableMap{{"width", W},
                        {"height", H},
                        {"fps", 30},
                        {"sources", EncodableMap{{"a", src}}},
                        {"segments", EncodableList{EncodableMap{{"src", "a"}, {"s", 0}, {"e", 1000}}}},
                        {"output", EncodableMap{{"quality", "max"}}}};
}

// Frame n of a 30 fps export.
QImage frameAt(const std::string& path, int n) { return Fixtures::extractFrame(path, n == 0 ? 0.0 : n / 30.0 - 0.001); }

// QRect's bottom() and right() lie inside it, hence <=: a rectangle from row 54 with height 36
// ends at row 89.
int countIn(const QImage& img, QRect r, const std::function<bool(QColor)>& pred) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixelColor(x, y))) ++n;
    return n;
}

bool red(QColor c) { return c.red() > 230 && c.green() < 40 && c.blue() < 40; }

// A full-frame raster, opaque red in rows [from, to).
tk::EncodableBytes redRows(int from, int to) {
    // Zero bytes are fully transparent, so only the band covers the frame. Row 50 starts at byte
    // 50 * 160 * 4 = 32000.
    tk::EncodableBytes d(static_cast<size_t>(W) * H * 4, 0);
    for (int y = from; y < to; ++y)
        for (int x = 0; x < W; ++x) {
            d[(static_cast<size_t>(y) * W + x) * 4] = 255;
            d[(static_cast<size_t>(y) * W + x) * 4 + 3] = 255;
        }
    return d;
}

}  // namespace

// App paints a red band on top for the first half second and at the bottom
// afterwards; its first answer after the change fails.
TEST(OverlayExport, RastersFollowAppAcrossAFailedReply) {
    const std::string src = Fixtures::video({.seconds = 1}).string();
    tk::LocalMessengerPair pair;
    auto engine = std::make_shared<tk::MethodChannel>("kalvio/engine", pair.platform());
    tk::MethodChannel app("kalvio/engine", pair.app());
    OverlayProvider::shared().setChannel(engine);
    int requests = 0, full = 0;
    std::optional<std::string> lastSent;  // what a request asked ahead holds
    app.setMethodCallHandler([&](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
        ++requests;
        const int64_t t = call["t"].asInt();
        const std::string key = t < 500 ? "top" : "bottom";
        // A request asked ahead is judged by the reply before it, the others by the key they name.
        // This must come before lastSent is overwritten, or a new key would look already
        // delivered.
        const std::optional<std::string> held =
            call["follows"].isBool() ? lastSent : std::optional<std::string>(call["have"].asString());
        lastSent = key;
        // Frame 15 falls on 500 ms. Its error carries no raster, so the key is forgotten;
        // otherwise a frame 16 asked ahead would get a bare key the engine has no raster for.
        if (t == 500) {
            lastSent.reset();
            r->error("overlay", "read-back failed");
            return;
        }
        if (held == key) {
            r->success(EncodableMap{{"k", key}});
            return;
        }
        ++full;
        const tk::EncodableBytes d = t < 500 ? redRows(0, 40) : redRows(50, H);
        r->success(EncodableMap{{"k", key}, {"w", W}, {"h", H}, {"g", EncodableList{EncodableMap{{"m", "normal"}, {"d", d}}}}});
    });
    EncodableMap spec = baseSpec(src);
    spec.set("overlay", true);
    const std::string out = exportPumping(spec);
    // The channel and the locals the handler captures end with this test, while the shared
    // provider lives on.
    OverlayProvider::shared().setChannel(nullptr);
    EXPECT_EQ(requests, 30);
    // The top band is sent at frame 0 and the bottom band at frame 16, after the failure.
    EXPECT_EQ(full, 2);

    const std::string plainOut = exportPumping(baseSpec(src));
    // The bands cover rows 0 to 39 and 50 to 89; these areas keep 4 rows away from their inner
    // edges, where coding mixes colours.
    const QRect top(0, 0, W, 36), bottom(0, 54, W, 36);
    struct Case {
        int frame;
        bool topRed, bottomRed;
    } cases[] = {{0, true, false}, {14, true, false}, {15, false, false}, {16, false, true}, {29, false, true}};
    for (const Case& c : cases) {
        const QImage frame = frameAt(out, c.frame);
        const QImage plain = frameAt(plainOut, c.frame);
        for (const auto& [rect, expectRed] : {std::pair{top, c.topRed}, std::pair{bottom, c.bottomRed}}) {
            const int got = countIn(frame, rect, red);
            if (expectRed) {
                // An area has 160 * 36 = 5760 pixels, so more than 5644 must be red.
                EXPECT_GT(got, rect.width() * rect.height() * 98 / 100) << "frame " << c.frame << " row " << rect.top();
            } else {
                // Coding noise moves some pixels across the threshold; a red band would be thousands.
                EXPECT_NEAR(got, countIn(plain, rect, red), 300) << "frame " << c.frame << " row " << rect.top();
            }
        }
    }
}

TEST(OverlayExport, BurntCaptionsSitLowInTheFrame) {
    const std::string src = Fixtures::video({.seconds = 1}).string();
    // Text and highlight share one opaque green, so the word counts whether highlighted or not.
    // 0xFF00FF00 does not fit a 32-bit signed int, hence int64_t.
    EncodableMap style{{"textColor", int64_t{0xFF00FF00}}, {"highlightColor", int64_t{0xFF00FF00}},
                       {"strokeWidth", 0}, {"shadow", false}, {"fontSize", 60}};
    // The word lasts until 900 ms, so it is still showing at frame 15, which is 500 ms.
    EncodableList words{EncodableMap{{"t", "HI"}, {"s", 0}, {"e", 900}}};
    EncodableMap captions{{"enabled", true}, {"burn", true}, {"style", style},
                          {"lines", EncodableList{EncodableMap{{"src", "a"}, {"words", words}}}}};
    EncodableMap capSpec = baseSpec(src);
    capSpec.set("captions", captions);
    const QImage plain = frameAt(exportPumping(baseSpec(src)), 15);
    const QImage cap = frameAt(exportPumping(capSpec), 15);
    auto green = [](QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; };
    const QRect low(0, 55, W, 35), high(0, 0, W, 40);
    EXPECT_GT(countIn(cap, low, green), countIn(plain, low, green) + 40);
    // The plain frame is passed through, the captioned one composited: their
    // chroma may round apart by a few pixels at the threshold; text would be hundreds.
    EXPECT_NEAR(countIn(cap, high, green), countIn(plain, high, green), 10);
}

}  // namespace overlay_export_test
