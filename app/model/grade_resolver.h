// Where grades sit beyond a single clip: the main track's grade in the
// project's extra map, and lane grades resolved to the layers they cover.
// Lane and layer grades are drawn by App only; they never reach the engine.
#pragma once

#include "model/color_grade.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaro {

// The grade under "grade" of a project's extra map; nothing when the key is
// absent or its value is not an object.
std::optional<ColorGrade> mainTrackGrade(const Json& projectExtra);

// A copy of the extra map with "grade" set to the grade's JSON form, or
// removed when the grade is neutral. Other keys keep their places.
Json withMainTrackGrade(const Json& projectExtra, const ColorGrade& grade);

// One lane as laid out: its grade, if any, and the ids of its layers.
struct LaneLayers {
    std::optional<ColorGrade> grade;
    std::vector<std::string> layerIds;
};

// Layer id -> the grade of its lane, for lanes (in layout order) whose grade
// is not neutral. A layer belongs to one lane; the first lane listing it wins.
std::unordered_map<std::string, ColorGrade> layerTrackGrades(const std::vector<LaneLayers>& lanes);

}  // namespace tessaro
