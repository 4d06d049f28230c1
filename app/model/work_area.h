// The composition length (automatic or fixed), the work area inside it, the
// loop flag and the timeline markers, all kept in the edit settings' extra
// map; and the cut of a project to its work area for export.
// Times here are whole milliseconds on the output timeline.
#pragma once

#include "model/edit_settings.h"
#include "model/layer.h"
#include "model/project.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct WorkArea {
    std::int64_t in = 0;
    std::int64_t out = 0;
    bool operator==(const WorkArea&) const = default;
};

// The stored pair; `out` is absent when the area reaches the end.
struct RawWorkArea {
    std::int64_t in = 0;
    std::optional<std::int64_t> out{};
    bool operator==(const RawWorkArea&) const = default;
};

// The shortest work area and fixed composition, in ms.
inline constexpr std::int64_t kMinWorkAreaMs = 100;

struct WorkAreaSettings {
    // Non-negative numbers of "markers", rounded, ascending (repeats stay).
    static std::vector<std::int64_t> markers(const EditSettings& s);
    static bool loopWorkArea(const EditSettings& s);
    // The fixed length, when "dur" rounds to at least 100 ms.
    static std::optional<std::int64_t> compositionMs(const EditSettings& s);
    static std::optional<RawWorkArea> workAreaRaw(const EditSettings& s);

    // Without repeats, ascending; an empty list removes the key.
    static EditSettings withMarkers(const EditSettings& s, std::vector<std::int64_t> markers);
    static EditSettings withLoopWorkArea(const EditSettings& s, bool on);
    // At least 100 ms; none makes the length automatic.
    static EditSettings withCompositionMs(const EditSettings& s, std::optional<std::int64_t> ms);
    // Clamped; the whole composition removes the key.
    static EditSettings withWorkArea(const EditSettings& s, std::int64_t in, std::int64_t out,
                                     std::int64_t compositionMs);
};

struct ProjectWorkArea {
    // Fixed length when set, else the content length.
    static std::int64_t compositionMs(const Project& p);
    // The main track's length, or the last layer end when the track is empty.
    static std::int64_t contentMs(const Project& p);
    static bool fixedComposition(const Project& p);
    static WorkArea workArea(const Project& p);
    static bool hasWorkArea(const Project& p);

    // The project cut to its work area, or the very same project when there
    // is nothing to cut.
    static ProjectPtr forExport(const ProjectPtr& p);
    // The project cut to [in, out) and shifted to start at 0.
    static ProjectPtr clippedTo(const ProjectPtr& p, std::int64_t in, std::int64_t out);
};

WorkArea clampWorkArea(std::int64_t in, std::int64_t out, std::int64_t compositionMs);


// The layer starting at `at` with its content kept in place in time:
// keyframes shift back (the last one cut off lands at 0 when needed) and an
// audio layer's trim moves along.
LayerPtr trimLayerHead(const LayerPtr& layer, std::int64_t at);

}  // namespace tessaro
