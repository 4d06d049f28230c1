// Decisions of the clip inspector: the stored clip volume, which effect layers
// cover a clip, when a crop counts as set, and the audio editor's inputs.
#pragma once

#include "model/timeline.h"
#include "model/layer.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

enum class ClipTab { clip, speed, sound, effects, transition, color };
const std::vector<ClipTab>& clipTabs();
std::string clipTabName(ClipTab t);
QString clipTabLabel(const L10n& l10n, ClipTab t);
// The tab named by "edtab", else the clip tab.
ClipTab initialClipTab(const std::optional<std::string>& edtab);

// Exactly 1 within 0.03 of 1, else two decimals.
double snapClipVolume(double v);

// A side above 0.0005 counts.
bool cropIsSet(const std::optional<ClipCrop>& crop);
// "80 % × 75 %".
QString cropSizeText(const ClipCrop& crop);

// The clip's output range [start, end) in ms, both truncated.
struct ClipRangeMs {
    std::int64_t start = 0, end = 0;
};
std::optional<ClipRangeMs> clipOutputRange(const Timeline& tl, std::int64_t index);

// Effect layers overlapping the range (touching does not count), by start.
std::vector<std::shared_ptr<const EffectLayer>> clipEffects(const LayerList& layers, ClipRangeMs range);

// Other non-gap segments (disabled ones count).
int applyAllCount(const Timeline& tl, std::int64_t index);

// Source time under the playhead when it lies in this clip, else its in point.
std::int64_t clipSourceTimeMs(const Timeline& tl, std::int64_t index, Micros playhead);

}  // namespace tessaro
