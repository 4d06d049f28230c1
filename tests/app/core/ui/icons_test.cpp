/*
 * Checks that icon names resolve to glyphs that really draw, by rendering them and counting the
 * pixels that received ink. It then scans the program's own sources for literal kvIcon calls and
 * asks for each name found in the style written there. The last test covers names and flag codes
 * that must give nothing.
 */
#include "core/ui/kv_icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "core/ui/kv_paint.h"

namespace tessaro {
namespace {

// Counts a pixel with even the faintest alpha, so antialiased edges are included; each comparison
// adds 0 or 1.
int inkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(KvIconsTest, MaterialGlyphsDrawRecolouredAtAnySize) {
    const QIcon play = kvIcon("play_arrow");
    ASSERT_FALSE(play.isNull()) << "icons installed by scripts/fonts under " << kvIconsDir().toStdString();
    for (int size : {16, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        kvPaintIcon(p, play, QRectF(0, 0, size, size), QColor(255, 0, 0));
        p.end();
        // Asks for more than an eighth of the square, 32 pixels at size 16 and 288 at size 48, so
        // a few stray dots do not pass.
        EXPECT_GT(inkedPixels(image), size * size / 8) << size;
        const QColor centre = image.pixelColor(size / 2, size / 2);
        EXPECT_EQ(centre.red(), 255);
        EXPECT_EQ(centre.green(), 0);
    }
    // Styles are different drawings of one name.
    const QImage round = kvIcon("person_outline").pixmap(48, 48).toImage();
    const QImage sharp = kvIcon("person_outline", KvIconStyle::sharp).pixmap(48, 48).toImage();
    EXPECT_GT(inkedPixels(round), 0);
    EXPECT_NE(round, sharp);
}

// Every name the program's code asks for is drawn, older "_outline" names included.
TEST(KvIconsTest, OutlineNamesOfTheOlderSetAreDrawn) {
    for (const char* name : {"info_outline", "phone_in_talk", "contrast_circle"}) {
        const QIcon icon = kvIcon(name);
        ASSERT_FALSE(icon.isNull()) << name;
        // An icon that is not null can still draw nothing, so the ink is checked as well.
        EXPECT_GT(inkedPixels(icon.pixmap(48, 48).toImage()), 0) << name;
    }
    // The outline is not the filled glyph of the same name.
    EXPECT_NE(kvIcon("info_outline").pixmap(48, 48).toImage(), kvIcon("info").pixmap(48, 48).toImage());

    // And every literal name in the program's own code.
    const std::regex call(R"re(kvIcon\(\s*(?:QStringLiteral\()?"([a-z0-9_]+)"\)?(\s*,\s*KvIconStyle::(\w+))?)re");
    const std::map<std::string, KvIconStyle> styles{{"filled", KvIconStyle::filled}, {"outlined", KvIconStyle::outlined},
                                                    {"round", KvIconStyle::round}, {"sharp", KvIconStyle::sharp},
                                                    {"twoTone", KvIconStyle::twoTone}};
    int names = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(TESSARO_SOURCE_DIR) / "app")) {
        if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
        std::ifstream in(e.path());
        // The whole file is read into one string, so a call broken across lines still matches.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            // Group 3 is the style word and is unmatched when the call names no style, in which
            // case round is used.
            const std::string style = (*it)[3].matched ? (*it)[3].str() : "round";
            // Stops here on an unknown style, since styles.at below would throw.
            ASSERT_TRUE(styles.count(style)) << style;
            EXPECT_FALSE(kvIcon(QString::fromStdString((*it)[1].str()), styles.at(style)).isNull())
                << (*it)[1].str() << " in " << e.path().filename().string();
            ++names;
        }
    }
    // Guards the scan itself: if the pattern stopped matching, the loop would check nothing and
    // still pass.
    EXPECT_GT(names, 100);
}

TEST(KvIconsTest, UnknownOrEscapingNamesGiveNothing) {
    // Names holding a path are refused even where the last part is an icon name, so a name cannot
    // choose its own directory.
    for (const char* name : {"no_such_icon", "", "../round/menu", "round/menu"})
        EXPECT_TRUE(kvIcon(name).isNull()) << name;
    // Upper case is accepted for a flag code.
    EXPECT_FALSE(kvFlagPath("FR").isEmpty());
    EXPECT_TRUE(kvFlagPath("gb").endsWith("/4x3/gb.svg"));
    for (const char* code : {"", "zz", "../fr", "f r"}) EXPECT_TRUE(kvFlagPath(code).isEmpty()) << code;
}

}  // namespace
}  // namespace tessaro
