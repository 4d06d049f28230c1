// The choices that shape one AI video generation apart from prompt, style and kind.
// Unlike the other records this one is mutable: the generate screen owns one, its settings
// panel and `apply` assign the fields in place. Its JSON form is kept in the preference
// "gen.last" by the generate screen.
#pragma once

#include "model/json.h"
#include "model/brand_spec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro {

// Width divided by height of "w:h"; 0.5625 for any text that is not two positive numbers.
double ratioOf(std::string_view format);

struct GenSettings {
    // The seven frame formats; the first four are the service's own.
    static constexpr std::string_view kFormats[] = {"9:16", "1:1", "4:5", "16:9", "4:3", "21:9", "custom"};
    static constexpr std::string_view kApiFormats[] = {"9:16", "1:1", "4:5", "16:9"};
    static constexpr std::string_view kLangs[] = {"fr", "fr-CA", "en", "nl", "es", "it"};

    std::string format = "9:16";
    std::int64_t customW = 1080;
    std::int64_t customH = 1350;
    std::string lang = "fr";
    std::int64_t duration = 30;
    std::string tone = "friendly";
    std::string pace = "normal";
    std::optional<std::string> voice{};
    std::string voiceGender = "all";  // a filter of the panel, never sent
    std::string music = "auto";
    double musicVolume = 0.3;
    bool captions = true;
    std::string captionStyle = "auto";
    bool titles = true;
    bool zooms = true;
    std::string illustrations = "few";
    std::string avatar = "none";
    std::string safeZone = "none";
    bool useBrand = false;
    std::string cta;
    std::string audience;
    std::int64_t variants = 1;
    std::string quality = "standard";

    // All 23 keys, always, in field order; null for no voice.
    Json toJson() const;
    // Takes every readable value of `map`; wrong or missing values keep the field, except
    // that a missing or non-text "voice" clears the voice.
    void apply(const Json& map);

    // "custom" as "w:h" of the custom size, any other format as it is.
    std::string previewFormat() const;
    // The output frame; the shorter side is 1080 unless the size is custom.
    std::pair<std::int64_t, std::int64_t> size() const;
    // The service format sent as "format": the nearest of the four by log ratio.
    std::string apiFormat() const;
    // The options of the request for variant `variant` (counted from 1).
    Json apiOptions(const std::optional<BrandSpec>& brand, std::int64_t variant) const;
};

}  // namespace tessaro
