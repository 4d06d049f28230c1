// The built-in grade filter presets, by id. A grade names its filter by id;
// only ids listed here count as a filter.
#pragma once

#include "model/color_grade.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class FilterFamily { natural, warm, cool, vintage, cinema, mono };

// "FilterFamily." followed by the value name.
std::string filterFamilyName(FilterFamily f);

struct GradeFilter {
    std::string id;
    FilterFamily family;
    ColorGrade grade;  // no filter of its own, default levels
};

struct GradeFilters {
    // The presets in catalogue order, six per family, families in enumeration order.
    static const std::vector<GradeFilter>& all();
    // nullptr when no preset has the id.
    static const GradeFilter* byId(std::string_view id);
    static std::vector<GradeFilter> of(FilterFamily family);

    // The preset ids in catalogue order.
    static const std::array<std::string_view, 36>& ids();
    static bool isKnown(std::string_view id);
};

}  // namespace tessaro
