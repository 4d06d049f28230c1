/*
 * Supplies the clip inspector with its tabs and with values worked out from the timeline, such as
 * the clip's place in the output and the source time to show. clipOutputRange makes the range that
 * clipEffects compares directly with the layers' start and end, so both sides must be in the same
 * milliseconds. An index outside the timeline is answered with nothing, or with 0 for the source
 * time.
 */
#include "features/editor/application/inspector_clip.h"

#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

const std::vector<ClipTab>& clipTabs() {
    // Built once and handed out by reference. initialClipTab searches this list, so a tab left out
    // of it can't be opened by name.
    static const std::vector<ClipTab> all{ClipTab::clip,    ClipTab::speed,      ClipTab::sound,
                                          ClipTab::effects, ClipTab::transition, ClipTab::color};
    return all;
}

std::string clipTabName(ClipTab t) {
    switch (t) {
        case ClipTab::clip: return "clip";
        case ClipTab::speed: return "speed";
        case ClipTab::sound: return "sound";
        case ClipTab::effects: return "effects";
        case ClipTab::transition: return "transition";
        case ClipTab::color: return "color";
    }
    return "clip";
}

QString clipTabLabel(const L10n& l10n, ClipTab t) {
    switch (t) {
        case ClipTab::clip: return l10n.insClip();
        case ClipTab::speed: return l10n.insSpeed();
        case ClipTab::sound: return l10n.insSound();
        case ClipTab::effects: return l10n.toolEffects();
        case ClipTab::transition: return l10n.insTransition();
        case ClipTab::color: return l10n.insColor();
    }
    return {};
}

ClipTab initialClipTab(const std::optional<std::string>& edtab) {
    if (edtab) {
        for (ClipTab t : clipTabs()) {
            if (clipTabName(t) == *edtab) return t;
        }
    }
    return ClipTab::clip;
}

double snapClipVolume(double v) {
    // The catch around 1 comes first, since rounding alone would keep 1.02 as it is. A value of
    // 1.034 is outside it and becomes 1.03.
    if (std::abs(v - 1.0) < 0.03) return 1.0;
    return std::round(v * 100.0) / 100.0;
}

bool cropIsSet(const std::optional<ClipCrop>& crop) {
    if (!crop) return false;
    constexpr double kSet = 0.0005;
    return crop->l > kSet || crop->t > kSet || crop->r > kSet || crop->b > kSet;
}

QString cropSizeText(const ClipCrop& crop) {
    return QStringLiteral("%1 % × %2 %")
        .arg(static_cast<long long>(std::lround(crop.width() * 100)))
        .arg(static_cast<long long>(std::lround(crop.height() * 100)));
}

std::optional<ClipRangeMs> clipOutputRange(const Timeline& tl, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(tl.size())) return std::nullopt;
    const auto i = static_cast<std::size_t>(index);
    const std::int64_t start = toMs(tl.outputStartOf(i));
    // Start and length are cut to milliseconds separately and then added: a start of 1,600 µs and
    // a length of 1,600 µs give the range 1 to 2.
    return ClipRangeMs{start, start + toMs(tl[i]->outLength())};
}

std::vector<std::shared_ptr<const EffectLayer>> clipEffects(const LayerList& layers, ClipRangeMs range) {
    std::vector<std::shared_ptr<const EffectLayer>> out;
    for (const auto& l : layers) {
        if (l->kind() != LayerKind::effect) continue;
        // Two ranges overlap when each starts before the other ends. For a clip from 1000 to 2000,
        // a layer starting at 2000 fails because 2000 < 2000 is false.
        if (l->start() < range.end && range.start < l->end()) {
            // The cast isn't checked at run time and relies on the kind test above.
            out.push_back(std::static_pointer_cast<const EffectLayer>(l));
        }
    }
    // The stable sort keeps layers that start together in their list order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->start() < b->start(); });
    return out;
}

int applyAllCount(const Timeline& tl, std::int64_t index) {
    int n = 0;
    for (std::size_t i = 0; i < tl.size(); ++i) {
        // An index outside the timeline matches no segment, so then every non-gap one is counted.
        if (static_cast<std::int64_t>(i) != index && !tl[i]->isGap()) ++n;
    }
    return n;
}

std::int64_t clipSourceTimeMs(const Timeline& tl, std::int64_t index, Micros playhead) {
    if (index < 0 || index >= static_cast<std::int64_t>(tl.size())) return 0;
    const auto loc = tl.locate(playhead);
    // locate gives the source time for the segment it found, which may be a neighbour, so the
    // index has to match before that time is used.
    if (loc && static_cast<std::int64_t>(loc->index) == index) return toMs(loc->source);
    return toMs(tl[static_cast<std::size_t>(index)]->start());
}

}  // namespace tessaro
