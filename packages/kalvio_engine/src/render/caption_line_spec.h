#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

struct CaptionWordSpec {
    std::string text;
    double s = 0, e = 0;             // source seconds
    bool keyword = false;
    std::optional<uint32_t> color{}; // ARGB
    double size = 1;
};

// One caption line: the words spoken in source `src`.
struct CaptionLineSpec {
    std::string src;
    std::vector<CaptionWordSpec> words;

    // The lines of the export spec's "captions" map: empty unless "enabled" is true;
    // the whole list is ignored when any element is not a map.
    static std::vector<CaptionLineSpec> parseLines(const tk::EncodableMap& captions);
};

}  // namespace kalvio
