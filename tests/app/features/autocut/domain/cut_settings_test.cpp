/*
 * Pins the JSON form of the cut settings: which keys are written and in what order, what a missing
 * key falls back to, and which values make parsing throw.
 */
#include "features/autocut/domain/cut_settings.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(CutSettingsJson, DefaultsOrderAndTypes) {
    EXPECT_EQ(CutSettings::fromJson(nullptr).toJson().dump(),
              R"({"sil":true,"jump":false,"scn":true,"db":-38.0,"min":450,"pad":120,"auto":true,"fill":true})");
    const CutSettings c = CutSettings::fromJson(
        Json::parse(R"({"fill":false,"db":-30,"min":600,"jump":true,"other":1})"));
    EXPECT_EQ(c.toJson().dump(),
              R"({"sil":true,"jump":true,"scn":true,"db":-30.0,"min":600,"pad":120,"auto":true,"fill":false})");
    // A whole-number field refuses even 450.0 and a bool refuses 1, while db takes the integer -30
    // above and writes it back as -30.0.
    for (const char* bad : {R"({"min":450.0})", R"({"pad":"120"})", R"({"sil":1})", R"({"db":"x"})", "[]"}) {
        EXPECT_THROW(CutSettings::fromJson(Json::parse(bad)), FormatError) << bad;
    }
    const CutSettings noScenes = CutSettings::fromJson(Json::parse(R"({"scn":false})"));
    EXPECT_FALSE(noScenes.copyWith({.padding = fromMs(50)}).splitScenes);
    EXPECT_EQ(noScenes.copyWith({.padding = fromMs(50)}).padding, fromMs(50));
}

}  // namespace
