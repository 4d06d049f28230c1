// The built-in grade filter presets, by id. A grade names its filter by id;
// only ids listed here count as a filter.
#pragma once

#include <array>
#include <string_view>

namespace tessaro {

struct GradeFilters {
    // The preset ids in catalogue order (six per family: natural, warm,
    // cool, vintage, cinema, mono).
    static const std::array<std::string_view, 36>& ids();
    static bool isKnown(std::string_view id);
};

}  // namespace tessaro
