// The transitions panel's decisions without widgets: which cut it edits, what
// it lists for a category and a query, the duration a tile applies, which
// tile is highlighted, where the preview plays from and the glyph's clock.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "model/timeline.h"
#include "features/catalog/domain/transition_catalog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The segment whose outgoing cut the panel edits: the selection when it is an
// enabled segment other than the last enabled one, else the cut nearest to
// `position`, the earlier on a tie; none with fewer than two enabled segments.
std::optional<std::int64_t> transitionTargetIndex(const Timeline& main, const std::optional<std::int64_t>& selected,
                                                  Micros position);
// Where the cut after segment `index` lies in the output.
Micros transitionCutTime(const Timeline& main, std::int64_t index);

struct TransitionItem {
    CatalogEntryPtr entry;
    TransitionDef def;
    QString label;
};
struct TransitionListing {
    std::vector<TransitionItem> items;
    bool noneTile = false;  // the grid's first cell is "none"
    std::optional<std::string> category;  // the effective category (none: all)
    int cells() const { return int(items.size()) + (noneTile ? 1 : 0); }
};
using TransitionLabeler = std::function<QString(const CatalogEntry&)>;
// A category the catalog no longer has lists everything, as "All" is then highlighted.
TransitionListing listTransitions(const AppCatalog& catalog, const std::optional<std::string>& category,
                                  const QString& query, const TransitionLabeler& labelOf);

// The duration a tile applies: its own "ms" (100..4000), else the cut's, else the default.
std::int64_t transitionMsFor(const TransitionItem& item, const std::optional<ClipTransition>& current);
// Whether the tile shows what the cut carries.
bool isSel(const TransitionItem& item, const std::optional<ClipTransition>& current);
// Where the preview starts after applying at `cut`: before the cut by half the
// transition plus 500 ms, not before 0.
Micros transitionPreviewStart(Micros cut, const std::optional<ClipTransition>& t);
// What "On every cut" writes.
ClipTransition transitionForAll(const std::optional<ClipTransition>& current);

// The glyph's progress `elapsed` into its 2000 ms loop: scene A for 300 ms,
// the transition over 1200 ms, scene B for 500 ms.
double transitionGlyphT(Micros elapsed);

}  // namespace tessaro

namespace tessaro {

// The clock of one transition glyph: at rest it shows the middle of the
// transition; the pointer entering starts it from 0, leaving rests it; an
// autoplaying glyph runs from its creation until the pointer first leaves.
class TransitionGlyphClock {
public:
    TransitionGlyphClock(bool autoplay, std::int64_t nowMs);
    void enter(std::int64_t nowMs);
    void leave();
    bool running() const { return startMs_.has_value(); }
    // Advances to `nowMs`; true when the shown progress changed.
    bool tick(std::int64_t nowMs);
    // The progress to paint: 0.5 at rest.
    double t() const { return shown_.value_or(0.5); }
    const std::optional<double>& shown() const { return shown_; }

private:
    std::optional<std::int64_t> startMs_;
    std::optional<double> shown_;
};

}  // namespace tessaro
