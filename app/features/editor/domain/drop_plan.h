// What a drop into the editor is: the kind of each file dragged in from the
// file manager, the area under the pointer, and where a library item dragged
// onto the timeline would land.
#pragma once

#include "model/timeline.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

enum class DropFileKind { video, image, audio, svg, font, unsupported };

enum class DropZone { timeline, canvas, library, other };

DropFileKind dropKindOf(std::string_view path);

// The accepted paths in order, and the file names of the refused ones.
std::pair<std::vector<std::string>, std::vector<std::string>> splitDrop(const std::vector<std::string>& paths);

struct LibraryDropTarget {
    bool valid = false;
    Micros at = 0;                           // start on the composition axis
    std::int64_t len = 0;                    // ms
    bool main = false;                       // over the main-track row
    std::optional<std::int64_t> cut{};       // segment before the cut
    std::optional<std::int64_t> clip{};      // main-track clip under an effect
    std::optional<std::string> track{};      // existing lane
    std::optional<std::int64_t> newTrackAt{};  // -1: the kind's default place
    std::string kind{};                        // "audio", "visual" or "effect"
    bool snapped = false;

    static LibraryDropTarget invalid() { return {}; }

    // "LibraryDropTarget.invalid", or every field for debugging.
    std::string toString() const;
    bool operator==(const LibraryDropTarget&) const = default;
};

// A duration as H:MM:SS.micros, as drop targets and drop infos show it.
std::string dropDurationText(Micros t);

}  // namespace tessaro
