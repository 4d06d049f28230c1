/*
 * Feeds hand-built values to AudioFxSpec::parse and pins how forgiving it is at each level. A bad
 * list, or one bad entry in it, yields an empty result, while a bad intensity or parameter map
 * only falls back to a default and keeps its spec.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_fx_spec.h"

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

TEST(AudioFxSpecParse, MalformedListsGiveNothing) {
    const EncodableMap echo{{"id", "echo"}};
    const EncodableValue cases[] = {
        EncodableValue(),
        EncodableValue(3),
        EncodableValue(echo),
        EncodableValue(EncodableList{echo, 7}),                                          // one non-map empties all
        EncodableValue(EncodableList{EncodableMap{{"id", ""}}, EncodableMap{{"id", 5}}, EncodableMap{}}),
        EncodableValue(EncodableList{echo, EncodableMap{{"id", "reverb"}, {1, 2}}}),  // a non-text key
    };
    for (const EncodableValue& v : cases) EXPECT_TRUE(AudioFxSpec::parse(v).empty()) << v.toDebugString();
}

TEST(AudioFxSpecParse, IntensityAndParams) {
    struct Case {
        EncodableValue i;
        float expect;
    };
    for (const Case& c : {Case{1.7, 1.f}, Case{-0.2, 0.f}, Case{"0.5", 1.f}, Case{EncodableValue(), 1.f},
                          Case{0.25, 0.25f}, Case{std::nan(""), 1.f}, Case{0, 0.f}}) {
        EncodableMap m{{"id", "echo"}};
        // The null row leaves "i" out altogether, so it checks an absent key. Text and NaN give
        // the same 1, and numbers are clamped to 0..1: 1.7 becomes 1, -0.2 becomes 0.
        if (!c.i.isNull()) m.set("i", c.i);
        const auto specs = AudioFxSpec::parse(EncodableList{m});
        ASSERT_EQ(specs.size(), 1u);
        EXPECT_EQ(specs[0].intensity, c.expect) << c.i.toDebugString();
    }
    const auto specs = AudioFxSpec::parse(EncodableList{
        EncodableMap{{"id", "reverb"}, {"p", EncodableList{1, 2}}},
        EncodableMap{{"id", "echo"}, {"p", EncodableMap{{"ms", 100}}}, {"x", 1}},
        EncodableMap{{"id", "echo"}, {"p", EncodableMap{{1, 2}}}},
    });
    ASSERT_EQ(specs.size(), 3u);  // duplicates kept
    // Only "p" is dropped here; a non-text key in the entry itself would empty the whole list.
    EXPECT_TRUE(specs[0].params.empty());
    EXPECT_TRUE(specs[2].params.empty());
    EXPECT_EQ(specs[1].params.find("ms")->asDouble(), 100);
}
