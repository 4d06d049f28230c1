/*
 * Keeps the built-in filter ids in one constant array and checks a given id against it with a
 * linear search over its 36 entries.
 */
#include "features/effects/domain/grade_filters.h"

#include <algorithm>

namespace tessaro {

const std::array<std::string_view, 36>& GradeFilters::ids() {
    static constexpr std::array<std::string_view, 36> kIds{
        "vivid",   "crisp",         "bright",    "soft",      "pop",       "matte",
        "golden",  "sunset",        "honey",     "terracotta", "peach",    "summer",
        "arctic",  "ocean",         "mint",      "nordic",    "twilight",  "frost",
        "retro",   "instant",       "seventies", "faded",     "cross",     "sepia",
        "teal_orange", "blockbuster", "moody",   "desert",    "neon",      "bleach",
        "mono",    "mono_contrast", "mono_soft", "selenium",  "mono_high", "mono_low"};
    return kIds;
}

bool GradeFilters::isKnown(std::string_view id) {
    // The comparison covers the whole id and is case-sensitive, so "sepia" matches but "Sepia"
    // does not.
    const auto& all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
}

}  // namespace tessaro
