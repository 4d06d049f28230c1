// Whether and how a project's caption words are shown: the caption look (a
// style id plus per-project overrides), placement, a language filter and the
// limits by which words are cut into caption blocks. Stored under the edit
// settings key "captions".
#pragma once

#include "model/json.h"
#include "model/caption.h"
#include "model/brand_spec.h"
#include "model/caption_style.h"
#include "model/color_hex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct CaptionSettings {
    bool enabled = true;
    std::string styleId = "pop";
    std::int64_t wordsPerLine = 3;
    CaptionPosition position = CaptionPosition::bottom;
    double scale = 1.0;
    std::optional<double> y{};
    std::optional<CaptionAnimation> animation{};
    std::optional<Argb> highlightColor{};
    std::optional<Argb> textColor{};
    std::optional<std::string> lang{};
    std::optional<double> strokeWidth{};
    std::optional<Argb> background{};
    std::optional<CaptionAppear> appear{};
    CaptionSplitMode mode = CaptionSplitMode::sentence;
    std::int64_t maxChars = 32;
    std::int64_t maxLines = 2;
    std::int64_t maxWords = 7;
    std::int64_t minDurationMs = 800;
    std::int64_t maxDurationMs = 5000;
    std::int64_t pauseMs = 600;

    struct Patch {
        std::optional<CaptionAnimation> animation{};
        std::optional<CaptionAppear> appear{};
        std::optional<Argb> background{};
        std::optional<bool> enabled{};
        std::optional<Argb> highlightColor{};
        std::optional<std::string> lang{};
        std::optional<std::int64_t> maxChars{}, maxDurationMs{}, maxLines{}, maxWords{}, minDurationMs{};
        std::optional<CaptionSplitMode> mode{};
        std::optional<std::int64_t> pauseMs{};
        std::optional<CaptionPosition> position{};
        std::optional<double> scale{}, strokeWidth{};
        std::optional<std::string> styleId{};
        std::optional<Argb> textColor{};
        std::optional<std::int64_t> wordsPerLine{};
        std::optional<double> y{};
        bool clearAnimation = false, clearAppear = false, clearBackground = false, clearHighlight = false,
             clearLang = false, clearStroke = false, clearTextColor = false, clearY = false;
    };
    // A clear flag wins over a value given for the same field.
    CaptionSettings copyWith(const Patch& p) const;

    // Vertical centre of the caption line as a fraction of the frame height.
    double centerY() const;
    CaptionSplitOptions splitOptions() const;
    // Words in the chosen language plus words without one; the very list
    // when no language is chosen.
    CaptionWords visibleWords(const CaptionWords& words) const;
    // The caption blocks of the visible words.
    std::vector<CaptionLine> blocks(const CaptionWords& words) const;
    // The style of styleId.
    CaptionStylePtr style() const;
    // The style with the brand kit and this record's overrides applied.
    CaptionStylePtr effectiveStyle(const std::optional<BrandSpec>& brand) const;

    // Null gives the defaults; a value of the wrong type fails where the
    // field is read strictly.
    static CaptionSettings fromJson(const Json& value);
    Json toJson() const;

    bool operator==(const CaptionSettings&) const = default;
};

}  // namespace tessaro
