// Automatic sound effects: while a project's automatic sound-effect setting is
// on, every animated text layer, image layer with an entrance and effect layer
// with a suggested sound owns one audio layer bound to it ("auto" =
// "text:" / "image:" / "fx:" + the owner's id).
#pragma once

#include "model/project.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

struct SfxSuggester {
    // The project with its automatic layers rebuilt (the same project when
    // the setting is off and there was nothing to drop).
    static ProjectPtr apply(const ProjectPtr& project);
    static std::optional<std::string> forTextAnim(std::string_view animId);
    static std::optional<std::string> forEffect(std::string_view effectId);
    // "lyr_sfx_" + the owner key with ':' replaced by '_'.
    static std::string autoLayerId(std::string_view ownerKey);
};

}  // namespace tessaro
