// The one map that describes a composition to the engine, for the preview and for exports.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "features/export/domain/export_format.h"
#include "features/export/domain/export_options.h"
#include "model/project.h"
#include "toolkit/channels/encodable_value.h"

namespace tessaro {

struct ExportSpecRequest {
    std::optional<ExportOptions> options{};
    // The caller answers "overlayFrame" requests (the export runner).
    bool overlay = false;
    // The preview: bypassed audio effects are left out.
    bool preview = false;
};

// Pure: reads the project and the request, nothing else (stored media references are
// resolved through MediaPaths).
tk::EncodableMap buildExportSpec(const Project& project, ExportQuality quality, const ExportSpecRequest& request = {});

// [offset ms, gain] every 50 ms of the layer plus one at its length, the fades folded in.
std::vector<std::pair<std::int64_t, double>> audioEnvelope(const AudioLayer& layer);

}  // namespace tessaro
