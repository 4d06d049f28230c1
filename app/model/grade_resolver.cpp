/*
 * Reads and writes the main track's grade as one entry of a project's extra map, and spreads lane
 * grades over the layers they list.
 */
#include "model/grade_resolver.h"

namespace tessaro {

std::optional<ColorGrade> mainTrackGrade(const Json& projectExtra) {
    const Json* g = json::find(projectExtra, "grade");
    if (!g) return std::nullopt;
    return ColorGrade::fromJson(*g);
}

Json withMainTrackGrade(const Json& projectExtra, const ColorGrade& grade) {
    Json extra = projectExtra.is_object() ? projectExtra : Json::object();
    Json form = grade.toJson();
    if (form.is_null()) {
        extra.erase("grade");
    } else {
        extra["grade"] = std::move(form);
    }
    return extra;
}

std::unordered_map<std::string, ColorGrade> layerTrackGrades(const std::vector<LaneLayers>& lanes) {
    std::unordered_map<std::string, ColorGrade> out;
    for (const auto& lane : lanes) {
        if (!lane.grade || lane.grade->isNeutral()) continue;
        // emplace leaves an id already present alone. Neutral lanes are skipped above, so they
        // cannot claim a layer ahead of a later graded lane.
        for (const auto& id : lane.layerIds) out.emplace(id, *lane.grade);
    }
    return out;
}

}  // namespace tessaro
