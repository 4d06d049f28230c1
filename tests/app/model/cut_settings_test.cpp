/*
 * Checks that cut settings can be read from nearly any JSON and are written in one full, fixed
 * form. Missing or unusable values take their defaults, and the writer puts out every key, so the
 * tests compare whole strings.
 */
#include "model/cut_settings.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(CutSettingsJson, DefaultsOrderAndTypes) {
    // Null input stands for "nothing stored" and gives the complete default record.
    EXPECT_EQ(CutSettings::fromJson(nullptr).toJson().dump(),
              R"({"sil":true,"jump":false,"scn":true,"db":-38.0,"min":450,"pad":120,"auto":true,"fill":true})");
    // The input order doesn't matter, the unknown key is dropped, and the whole number -30 comes
    // out as -30.0 because the level is a real number.
    const CutSettings c = CutSettings::fromJson(
        Json::parse(R"({"fill":false,"db":-30,"min":600,"jump":true,"other":1})"));
    EXPECT_EQ(c.toJson().dump(),
              R"({"sil":true,"jump":true,"scn":true,"db":-30.0,"min":600,"pad":120,"auto":true,"fill":false})");
    // A reader that fails would make the whole project unopenable: mistyped
    // values take their defaults and any finite number of ms is accepted.
    const struct {
        // Fractions of a millisecond are cut off, not rounded: 99.9 becomes 99. The value 1e300
        // doesn't fit a time, so it gives the default of 450.
        const char* in;
        const char* out;
    } tolerant[] = {
        {R"({"min":450.0,"pad":99.9})",
         R"({"sil":true,"jump":false,"scn":true,"db":-38.0,"min":450,"pad":99,"auto":true,"fill":true})"},
        {R"({"pad":"120","sil":1,"db":"x","min":1e300,"fill":null})",
         R"({"sil":true,"jump":false,"scn":true,"db":-38.0,"min":450,"pad":120,"auto":true,"fill":true})"},
        {"[]", R"({"sil":true,"jump":false,"scn":true,"db":-38.0,"min":450,"pad":120,"auto":true,"fill":true})"},
    };
    for (const auto& t : tolerant) EXPECT_EQ(CutSettings::fromJson(Json::parse(t.in)).toJson().dump(), t.out) << t.in;
    const CutSettings noScenes = CutSettings::fromJson(Json::parse(R"({"scn":false})"));
    // Scene splitting is on by default, so a copy that rebuilt itself from defaults would turn it
    // back on here.
    EXPECT_FALSE(noScenes.copyWith({.padding = fromMs(50)}).splitScenes);
    EXPECT_EQ(noScenes.copyWith({.padding = fromMs(50)}).padding, fromMs(50));
}

}  // namespace
