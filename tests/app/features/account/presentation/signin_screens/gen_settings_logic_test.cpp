/*
 * Checks the pure rules behind the generation settings: what a number field accepts and yields,
 * how sides and durations are clamped, which voices become pills and how the section summaries
 * read. The functions get their input as arguments, so no widget, clock or event loop is needed.
 */
#include <gtest/gtest.h>

#include "features/ai/application/gen_settings_panel_logic.h"

using namespace tessaro;

TEST(GenSettingsPanelLogic, NumberFields) {
    struct Case { QString text; bool accepted; std::optional<std::int64_t> value; };
    const Case cases[] = {
        {"7", true, 7}, {"", true, std::nullopt}, {"0", true, std::nullopt}, {"0000", true, std::nullopt},
        {"12a", false, std::nullopt}, {"12345", false, std::nullopt}, {"-5", false, std::nullopt}, {"8000", true, 8000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numFieldAccepts(c.text), c.accepted) << c.text.toStdString();
        EXPECT_EQ(numFieldValue(c.text), c.value) << c.text.toStdString();
    }
    // Typing 7 in the width gives 64; 8000 gives 7680; 200 s gives 180.
    EXPECT_EQ(clampCustomSide(*numFieldValue("7")), 64);
    EXPECT_EQ(clampCustomSide(8000), 7680);
    EXPECT_EQ(clampDuration(200), 180);
    // 45 gives an empty text and 75 gives "75": the free field speaks for a length that has no
    // pill of its own.
    EXPECT_EQ(freeDurationText(45), "");
    EXPECT_EQ(freeDurationText(75), "75");
}

TEST(GenSettingsPanelLogic, VoicePillsAndSummaries) {
    Json voices = Json::array();
    for (int i = 0; i < 25; ++i)
        voices.push_back({{"id", "v" + std::to_string(i)}, {"name", "Voice " + std::to_string(i)},
                          {"gender", i % 2 ? "Male" : "female"}});
    voices.push_back({{"id", 99}});  // no name, no gender
    const auto all = voicePills(voices, "all", std::nullopt);
    // One empty entry for no voice, then the first 18 of the 26 voices, so v17 lands at index 18.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all[0], std::nullopt);
    EXPECT_EQ(all[18], std::optional<std::string>("v17"));
    // The chosen male voice keeps its pill under the female filter; other male voices go.
    const auto female = voicePills(voices, "female", std::string("v3"));
    EXPECT_NE(std::find(female.begin(), female.end(), std::optional<std::string>("v3")), female.end());
    EXPECT_EQ(std::find(female.begin(), female.end(), std::optional<std::string>("v5")), female.end());
    EXPECT_EQ(voiceLabel(voices, "v4"), "Voice 4");
    // This voice has no name and a numeric id, so the label falls back on the id that was asked
    // for.
    EXPECT_EQ(voiceLabel(voices, "99"), "99");

    GenSettings s;
    s.format = "custom";
    s.safeZone = "reels";
    EXPECT_EQ(formatSummary(s), "1080 × 1350 · Reels");
    s.format = "4:5";
    s.safeZone = "none";
    EXPECT_EQ(formatSummary(s), "4:5");
    EXPECT_EQ(outputSummary(s, "Standard"), "1 × · Standard");
}
