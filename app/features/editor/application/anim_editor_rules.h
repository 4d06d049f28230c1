// Decisions of the animation editor: which chips a layer offers, the values
// its sliders show and store, and where the preview replays after a change.
#pragma once

#include "model/text_animations.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

enum class AnimList { in, out, loop };

// The catalog entries of one grid, in catalog order: "karaoke" never leaves,
// and image layers keep only whole-unit animations.
std::vector<const TextAnimDef*> animChipDefs(AnimList list, bool imageLayer);

// Where the preview replays from: the layer's start, or for the exit its last
// part (end − out duration − 300), never before the start.
std::int64_t animReplayAt(std::int64_t start, std::int64_t end, const TextAnim& anim, bool exitPart);

// A duration as the sliders show it: within 100..4000.
double animDurShown(std::int64_t ms);
// Loop speed and amount are stored in steps of 0.05.
double roundToTwentieth(double v);

// The curve of the in or out animation set to `id`, or cleared by the default choice.
TextAnim withAnimCurve(const TextAnim& anim, bool exitCurve, const std::optional<std::string>& id);

// "0.40 s", "1.25×", "95 %".
QString animSecondsText(double ms);
QString animSpeedText(double v);
QString animAmountText(double v);

}  // namespace tessaro
