/*
 * Holds the pure calculations behind the animation editor: filtering the offered animations,
 * finding the replay point, rounding and formatting slider values, and building a changed copy of
 * an animation. Nothing here keeps state or alters its arguments.
 */
#include "features/editor/application/anim_editor_rules.h"

#include <algorithm>
#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {

std::vector<const TextAnimDef*> animChipDefs(AnimList list, bool imageLayer) {
    const auto& defs = list == AnimList::loop ? TextAnimations::loops() : TextAnimations::entries();
    std::vector<const TextAnimDef*> out;
    for (const TextAnimDef& d : defs) {
        // Only the exit list tests forOut; the entry list uses the same records unfiltered by it.
        if (list == AnimList::out && !d.forOut) continue;
        if (imageLayer && d.unit != AnimUnit::whole) continue;
        out.push_back(&d);
    }
    return out;
}

std::int64_t animReplayAt(std::int64_t start, std::int64_t end, const TextAnim& anim, bool exitPart) {
    if (!exitPart) return start;
    // With end 5000 and an exit of 500 the replay begins at 4200. A layer from 1000 to 1500 would
    // give 700, so its start is used.
    return std::max(start, end - anim.exitDur() - 300);
}

double animDurShown(std::int64_t ms) { return std::clamp(double(ms), 100.0, 4000.0); }

// For example 0.37 becomes 7.4, rounds to 7 and returns 0.35.
double roundToTwentieth(double v) { return std::round(v * 20) / 20; }

TextAnim withAnimCurve(const TextAnim& anim, bool exitCurve, const std::optional<std::string>& id) {
    // Choosing no curve sets an explicit clear flag, and only the chosen side of the patch is
    // filled.
    TextAnim::Patch p;
    if (exitCurve) {
        if (id) p.outEase = *id;
        else p.clearOutEase = true;
    } else {
        if (id) p.inEase = *id;
        else p.clearInEase = true;
    }
    return anim.copyWith(p);
}

QString animSecondsText(double ms) { return fmtSeconds(ms / 1000.0, 2); }
QString animSpeedText(double v) { return fmtDecimal(v, 2) + QStringLiteral("×"); }
QString animAmountText(double v) { return QString::number(std::lround(v * 100)) + QStringLiteral(" %"); }

}  // namespace tessaro
