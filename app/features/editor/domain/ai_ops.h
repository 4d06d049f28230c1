// The edit operations that AI answers (and the local restyling) apply to a project: JSON
// objects whose "op" (or "type") is "add_layer", "add_effect", "update_layer",
// "remove_layer", "set_setting", "split" or "trim". Layers are addressed by id, settings by a
// dotted path into the settings JSON, the main track by output times in milliseconds.
#pragma once

#include "model/json.h"
#include "model/project.h"

#include <optional>
#include <string>

namespace tessaro {

struct AiOpsResult {
    // The very project passed in when no operation took effect.
    ProjectPtr project;
    // The layer the operations last added or updated.
    std::optional<std::string> lastTouched;
};

// Applies `ops` (a JSON list; entries that are not objects and unknown kinds are skipped) in
// order. A field of the wrong type, a layer or settings value that cannot be read fails the
// whole call (FormatError) and `project` stays as it was.
AiOpsResult applyAiOps(const ProjectPtr& project, const Json& ops);


}  // namespace tessaro
