// The sound effects shipped with the program, in list order. Projects refer
// to one as "sfx:" + its id; the files are seeded by MediaPaths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct SfxDef {
    std::string id;
    std::string category;  // "transition", "text", "ui" or "impact"
    std::string nameFr;
    std::string nameEn;
    std::int64_t ms = 0;

    const std::string& label(std::string_view lang) const { return lang == "fr" ? nameFr : nameEn; }
};

const std::vector<SfxDef>& builtinSfx();
// nullptr for an id outside the table.
const SfxDef* sfxById(std::string_view id);

}  // namespace tessaro
