/*
 * Runs a whole export with a colour matrix and a timed effect, then decodes two frames of the
 * written file, one on each side of the effect's start, and checks a few pixels in each.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "export/exporter.h"
#include "export/pro_exporter.h"
#include "support/fixtures.h"

using namespace kalvio;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;

TEST(EffectsExport, ExportedFramesCarryTheGradeAndTheTimedEffect) {
    Exporter::setRevealHandler([](const std::string&) {});
    const std::string src = Fixtures::video({.width = 160, .height = 90, .seconds = 2}).string();
    // Five numbers per output channel, the last an offset on the 0 to 255 scale: red gains 255 and
    // saturates whatever the source shows.
    const EncodableList redOffset{1, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const EncodableMap spec{
        {"width", 100},
        {"height", 200},
        {"fps", 30},
        {"sources", EncodableMap{{"a", src}}},
        {"segments", EncodableList{EncodableMap{{"src", "a"}, {"s", 0}, {"e", 2000}}}},
        {"output", EncodableMap{{"quality", "max"}}},
        {"grade", EncodableMap{{"m", redOffset}, {"lut", tk::EncodableValue()}}},
        {"effects", EncodableList{EncodableMap{{"id", "letterbox"}, {"s", 1000}, {"e", 2000}, {"intensity", 1.0}}}},
    };
    ProExporter exporter;
    const std::string out = exporter.run(spec, [](double) {});
    Exporter::setRevealHandler({});

    const QImage before = Fixtures::extractFrame(out, 0.5);
    const QImage during = Fixtures::extractFrame(out, 1.5);
    ASSERT_EQ(during.size(), QSize(100, 200));
    // Graded red everywhere; from 1 s on, black bars of 12 % (24 rows) top and bottom.
    for (int y : {4, 100, 195}) EXPECT_GT(before.pixelColor(50, y).red(), 200) << y;
    // The bars cover rows 0 to 23 and 176 to 199; rows 18 and 181 lie five rows inside their
    // edges, clear of blur from scaling and compression.
    for (int y : {4, 18, 181, 195}) EXPECT_LT(during.pixelColor(50, y).red(), 40) << y;
    for (int y : {30, 100, 170}) EXPECT_GT(during.pixelColor(50, y).red(), 200) << y;
}
