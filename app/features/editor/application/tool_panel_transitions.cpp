/*
 * Decides which cut the transitions panel edits, which tiles it lists and what length, highlight
 * and preview start follow from a tile or cut. These are pure functions over the timeline and
 * catalog; isSel reuses transitionMsFor, so the highlight agrees with the length a tile would
 * apply. TransitionGlyphClock is the one stateful part and gets the time from its caller.
 */
#include "features/editor/application/tool_panel_transitions.h"

#include "features/catalog/domain/catalog_content.h"

#include <algorithm>
#include <cstdlib>

namespace tessaro {

std::optional<std::int64_t> transitionTargetIndex(const Timeline& main, const std::optional<std::int64_t>& selected,
                                                  Micros position) {
    std::vector<std::int64_t> enabled;
    for (std::size_t i = 0; i < main.size(); ++i)
        if (main[i]->enabled()) enabled.push_back(std::int64_t(i));
    if (enabled.size() < 2) return std::nullopt;
    // The last enabled segment has no enabled one after it, hence no cut to edit; a selected
    // segment that is disabled is passed over too.
    if (selected && *selected != enabled.back() && std::find(enabled.begin(), enabled.end(), *selected) != enabled.end())
        return *selected;
    std::int64_t best = std::int64_t(1) << 40;
    std::int64_t at = enabled.front();
    for (std::size_t k = 0; k + 1 < enabled.size(); ++k) {
        // Truncating before the absolute value keeps sub-millisecond offsets on either side equal.
        const std::int64_t d = std::llabs((transitionCutTime(main, enabled[k]) - position) / 1000);
        if (d < best) {
            best = d;
            at = enabled[k];
        }
    }
    return at;
}

Micros transitionCutTime(const Timeline& main, std::int64_t index) {
    // An index out of range yields 0, which callers cannot tell from a real time of 0.
    if (index < 0 || index >= std::int64_t(main.size())) return 0;
    return main.outputStartOf(std::size_t(index)) + main[std::size_t(index)]->outLength();
}

TransitionListing listTransitions(const AppCatalog& catalog, const std::optional<std::string>& category,
                                  const QString& query, const TransitionLabeler& labelOf) {
    TransitionListing out;
    const QString q = query.trimmed().toLower();
    const bool searching = !q.isEmpty();
    out.noneTile = !searching;
    // A search ignores the category and covers the whole catalog, leaving out.category empty.
    if (category && !searching) {
        for (const auto& c : catalog.categoriesOf("transition"))
            if (c.id == *category) out.category = category;
    }
    const CatalogEntryList entries =
        out.category ? catalog.visible("transition", std::string_view(*out.category)) : catalog.visible("transition");
    for (const auto& e : entries) {
        const TransitionDef* builtin = TransitionCatalog::byId(e->family);
        // Entries whose family has no built-in transition are left out.
        if (!builtin) continue;
        QString label = labelOf ? labelOf(*e) : QString::fromStdString(e->id);
        if (searching && !label.toLower().contains(q) && !QString::fromStdString(e->family).toLower().contains(q))
            continue;
        out.items.push_back({e, transitionOf(*e), std::move(label)});
    }
    // With no transitions to offer, the "none" cell goes too, so cells() is 0.
    if (out.items.empty()) out.noneTile = false;
    return out;
}

std::int64_t transitionMsFor(const TransitionItem& item, const std::optional<ClipTransition>& current) {
    if (item.entry && item.entry->numParam("ms")) return std::clamp<std::int64_t>(item.def.ms, 100, 4000);
    if (current) return current->d;
    return item.def.ms;
}

bool isSel(const TransitionItem& item, const std::optional<ClipTransition>& current) {
    if (!current || current->k != item.def.id) return false;
    // Entries of the same kind may differ only in length, so one with its own "ms" must match that
    // as well; one without matches at any length.
    if (item.entry && item.entry->numParam("ms")) return current->d == transitionMsFor(item, current);
    return true;
}

Micros transitionPreviewStart(Micros cut, const std::optional<ClipTransition>& t) {
    const std::int64_t d = t ? t->d : 600;
    return std::max<Micros>(0, cut - fromMs(d / 2 + 500));
}

ClipTransition transitionForAll(const std::optional<ClipTransition>& current) {
    return current ? *current : ClipTransition{"dissolve", 600};
}

double transitionGlyphT(Micros elapsed) {
    // At 900 ms the progress is (900 - 300) / 1200 = 0.5; from 1500 ms it holds at 1 until the
    // loop restarts at 2000.
    const std::int64_t phase = (elapsed / 1000) % 2000;
    return std::clamp(double(phase - 300) / 1200.0, 0.0, 1.0);
}

}  // namespace tessaro

namespace tessaro {

TransitionGlyphClock::TransitionGlyphClock(bool autoplay, std::int64_t nowMs) {
    if (autoplay) startMs_ = nowMs;
}

void TransitionGlyphClock::enter(std::int64_t nowMs) {
    // Entering while already running keeps the start time, so an autoplaying glyph does not jump
    // back.
    if (!startMs_) startMs_ = nowMs;
}

void TransitionGlyphClock::leave() {
    startMs_.reset();
    // Without this, t() would keep the last progress instead of resting at 0.5.
    shown_.reset();
}

bool TransitionGlyphClock::tick(std::int64_t nowMs) {
    if (!startMs_) return false;
    const double t = transitionGlyphT(fromMs(nowMs - *startMs_));
    // The clamp yields exactly 0 or 1 during the holds, so plain equality suffices to report no
    // change there.
    if (shown_ && *shown_ == t) return false;
    shown_ = t;
    return true;
}

}  // namespace tessaro
