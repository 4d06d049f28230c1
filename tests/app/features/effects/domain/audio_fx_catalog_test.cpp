/*
 * Checks the audio effect catalogue, the readers that map stored parameters back to named presets,
 * and the list helpers that edit a clip's effects. Effects are built either from a catalogue
 * definition with create() or from JSON through fx(), then compared as values or as dumped text.
 * The helpers return new values, so a test can edit a copy and still compare against the source.
 */
#include "features/effects/domain/audio_fx_catalog.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Dereferences the parse result unchecked, so the JSON passed in must be one that fromJson
// accepts.
AudioFx fx(const char* json) { return *AudioFx::fromJson(Json::parse(json)); }

TEST(AudioFxCatalog, DefinitionsAndDefaults) {
    const auto& all = AudioFxCatalog::all();
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.front().id, "echo");
    EXPECT_EQ(all.back().id, "compressor");
    EXPECT_EQ(AudioFxCatalog::creative().size(), 8u);
    EXPECT_EQ(audioFxCategoryName(AudioFxCategory::dynamics), "AudioFxCategory.dynamics");

    std::vector<std::string> withIntensity;
    for (const auto& d : all) {
        if (d.hasIntensity) withIntensity.push_back(d.id);
    }
    EXPECT_EQ(withIntensity.size(), 10u);
    EXPECT_FALSE(AudioFxCatalog::byId("eq")->hasIntensity);

    // Comparing dumped text also fixes the key order and number form: 320 must print without a
    // decimal point.
    EXPECT_EQ(AudioFxCatalog::byId("echo")->create().toJson().dump(), R"({"id":"echo","i":0.4,"p":{"ms":320,"fb":0.35}})");
    EXPECT_EQ(AudioFxCatalog::byId("compressor")->create().toJson().dump(),
              R"({"id":"compressor","i":1.0,"p":{"th":-18,"ratio":3,"att":10,"rel":150}})");
    EXPECT_EQ(AudioFxCatalog::byId("telephone")->create().toJson().dump(), R"({"id":"telephone","i":1.0})");
    // withParam copies: the catalogue's defaults stay as they were
    const AudioFx echo = AudioFxCatalog::byId("echo")->create().withParam("ms", 100);
    EXPECT_EQ(echo.num("ms", 0), 100);
    EXPECT_EQ(AudioFxCatalog::byId("echo")->create().num("ms", 0), 320);
    EXPECT_EQ(AudioFxCatalog::byId("nope"), nullptr);
}

TEST(AudioFxCatalog, PresetReaders) {
    const struct {
        const char* json;
        std::optional<std::string> want;
    } compressors[] = {
        {R"({"id":"compressor","p":{"th":-18.005,"ratio":3,"att":10,"rel":150}})", "voice"},
        {R"({"id":"compressor","p":{"th":-19,"ratio":3,"att":10,"rel":150}})", std::nullopt},
        {R"({"id":"compressor","p":{"th":-24,"ratio":6,"att":3,"rel":100}})", "strong"},
        // a missing value does not count against a preset
        {R"({"id":"compressor","p":{"th":-20,"ratio":4,"att":5}})", "podcast"},
    };
    // Matching has a small tolerance: a threshold of -18.005 still reads as voice (-18), while -19
    // matches no preset.
    for (const auto& c : compressors) EXPECT_EQ(AudioFxCatalog::compressorPresetOf(fx(c.json)), c.want) << c.json;

    // Gains are clamped to 12 either way, and null, text and absent bands become 0, so ten numbers
    // come back.
    const AudioFx wild = fx(R"({"id":"eq","p":{"g":[20,-20,null,"x"]}})");
    EXPECT_EQ(AudioFxCatalog::eqGains(&wild), (std::array<double, 10>{12, -12, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(AudioFxCatalog::eqGains(nullptr), (std::array<double, 10>{}));
    EXPECT_EQ(AudioFxCatalog::eqPresetOf({}), "flat");
    EXPECT_EQ(AudioFxCatalog::eqPresetOf({3, 2, 1, 0, -1, 0, 1, 2, 3, 3.005}), "music");
    // One band off by 1 (2 where music has 3) is enough to lose the preset.
    EXPECT_EQ(AudioFxCatalog::eqPresetOf({3, 2, 1, 0, -1, 0, 1, 2, 3, 2}), std::nullopt);

    const AudioFx pitch = fx(R"({"id":"pitch","p":{"st":-30}})");
    EXPECT_EQ(AudioFxCatalog::pitchOf(&pitch), -12);
    EXPECT_EQ(AudioFxCatalog::pitchOf(nullptr), 0);
}

TEST(AudioFxList, EditsAndEquality) {
    const std::vector<AudioFx> list{fx(R"({"id":"eq"})"), fx(R"({"id":"echo"})")};
    // put drops the entry with the same id and appends the new one, so eq moves from index 0 to 1.
    const auto put = AudioFxList::put(list, fx(R"({"id":"eq","i":0.5})"));
    ASSERT_EQ(put.size(), 2u);
    EXPECT_EQ(put[0].id, "echo");
    EXPECT_EQ(put[1].intensity, 0.5);
    EXPECT_EQ(AudioFxList::without(put, "echo").size(), 1u);
    // The result points into the given vector, so it is valid just as long as that vector is
    // unchanged.
    EXPECT_EQ(AudioFxList::byId(put, "eq"), &put[1]);
    EXPECT_EQ(AudioFxList::byId(put, "robot"), nullptr);

    EXPECT_EQ(fx(R"({"id":"eq","p":{"g":[1,2]}})"), fx(R"({"id":"eq","p":{"g":[1,2]}})"));
    EXPECT_NE(fx(R"({"id":"eq","p":{"g":[1,2]}})"), fx(R"({"id":"eq","p":{"g":[2,1]}})"));
    // key order and integer versus float do not matter
    EXPECT_EQ(fx(R"({"id":"c","p":{"th":-18,"ratio":3}})"), fx(R"({"id":"c","p":{"ratio":3.0,"th":-18}})"));
    EXPECT_NE(fx(R"({"id":"c","p":{"th":-18}})"), fx(R"({"id":"c","p":{"th":-18,"ratio":3}})"));
    EXPECT_NE(fx(R"({"id":"c","i":0.5})"), fx(R"({"id":"c"})"));
    // 1 and 1.0 compare equal, so their hashes must agree too.
    EXPECT_EQ(fx(R"({"id":"c","p":{"a":1}})").hash(), fx(R"({"id":"c","p":{"a":1.0}})").hash());

    const AudioFx c = fx(R"({"id":"c","p":{"a":"x"}})");
    // The fallback covers a value of the wrong type as well as a missing key.
    EXPECT_EQ(c.num("a", 7), 7);
    EXPECT_EQ(c.num("b", 3), 3);
    EXPECT_EQ(c.copyWith({.intensity = 0.2}).intensity, 0.2);
}

}  // namespace
