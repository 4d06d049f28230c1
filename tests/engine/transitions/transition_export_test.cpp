#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "export/exporter.h"
#include "export/pro_exporter.h"
#include "support/fixtures.h"

using namespace kalvio;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;

namespace {

// Mean colour of a frame.
QColor mean(const QImage& img) {
    long r = 0, g = 0, b = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            r += qRed(px), g += qGreen(px), b += qBlue(px);
        }
    const long n = static_cast<long>(img.width()) * img.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

}  // namespace

// Five 4 s clips joined at 30 fps with 600 ms transitions; the nominal cuts
// fall at 4, 8, 12 and 16 s, where the eased progress is exactly 0.5.
TEST(TransitionExport, FadesThroughTheirColourAtTheCutAndLeaveTheClipsOutsideTheWindow) {
    Exporter::setRevealHandler([](const std::string&) {});
    const std::string src = Fixtures::video({.seconds = 4}).string();
    auto seg = [&](const char* kind) {
        EncodableMap m{{"src", "a"}, {"s", int64_t(0)}, {"e", int64_t(4000)}};
        if (kind) m.set("tr", EncodableMap{{"k", kind}, {"d", int64_t(600)}});
        return m;
    };
    const EncodableMap spec{{"width", 160},
                            {"height", 90},
                            {"fps", 30},
                            {"sources", EncodableMap{{"a", src}}},
                            {"segments", EncodableList{seg("fadeBlack"), seg("fadeWhite"), seg("dipColor"),
                                                       seg("Dissolve"), seg(nullptr)}},
                            {"output", EncodableMap{{"quality", "max"}}}};
    ProExporter pro;
    const std::string out = pro.run(spec, [](double) {});
    Exporter::setRevealHandler({});
    // ffmpeg's input seek gives the first frame at or after the time asked.
    auto frame = [&](double seconds) { return Fixtures::extractFrame(out, seconds - 0.001); };

    struct Case {
        double at;
        int r, g, b;
    } cases[] = {{4, 0, 0, 0}, {8, 255, 255, 255}, {12, 232, 85, 43}};
    for (const auto& c : cases) {
        const QColor m = mean(frame(c.at));
        EXPECT_NEAR(m.red(), c.r, 6) << c.at;
        EXPECT_NEAR(m.green(), c.g, 6) << c.at;
        EXPECT_NEAR(m.blue(), c.b, 6) << c.at;
    }
    // Half a second before the first cut, outside its 0.3 s half-window, the
    // first clip shows unchanged.
    const QImage before = frame(3.5), source = Fixtures::extractFrame(src, 3.5 - 0.001);
    EXPECT_EQ(Fixtures::frameIndexIn(before), 105);
    const QColor a = mean(before), s = mean(source);
    EXPECT_NEAR(a.red(), s.red(), 3);
    EXPECT_NEAR(a.green(), s.green(), 3);
    // "Dissolve" is no transition id and draws a cross-dissolve: at its middle
    // the two clips' index strips mix, so neither reads.
    EXPECT_EQ(Fixtures::frameIndexIn(frame(16)), -1);
    EXPECT_EQ(Fixtures::frameIndexIn(frame(16.5)), 15);
}
