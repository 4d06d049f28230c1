// One imported media file of a project: its path, length, pixel size,
// rotation and kind, plus the keys other parts of the editor keep on it.
#pragma once

#include "model/json.h"
#include "model/timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct MediaSource;
using MediaSourcePtr = std::shared_ptr<const MediaSource>;
using MediaSourceList = std::vector<MediaSourcePtr>;

struct MediaSource {
    std::string id;
    std::string path;
    Micros duration = 0;                 // "durationMs", whole ms on disk
    std::int64_t width = 0;              // "w"
    std::int64_t height = 0;             // "h"
    std::int64_t rotation = 0;           // "rot"
    std::optional<std::string> asset{};
    std::string kind = "video";          // "video", "audio", "image" or "logo"
    std::optional<std::string> name{};
    bool hasAudio = true;
    std::optional<std::string> cutout{};
    Json extra = Json::object();

    struct Patch {
        std::optional<std::string> asset{};
        std::optional<Micros> duration{};
        std::optional<std::int64_t> height{};
        std::optional<std::string> path{};
        std::optional<std::int64_t> rotation{};
        std::optional<std::int64_t> width{};
    };
    MediaSourcePtr copyWith(const Patch& p) const;

    // "id" is required; numbers are rounded to whole units.
    static MediaSourcePtr fromJson(const Json& obj);
    Json toJson() const;

    bool operator==(const MediaSource&) const = default;
};

}  // namespace tessaro
