// Lanes: the rows of overlay layers below the main track. A project keeps
// explicit lanes only once the user shapes them; every layer otherwise sits on
// an implicit lane picked by its kind (or an audio layer's role).
#pragma once

#include "model/json.h"
#include "model/color_grade.h"
#include "model/grade_resolver.h"
#include "model/layer.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct TrackSpec;
using TrackSpecPtr = std::shared_ptr<const TrackSpec>;
using TrackSpecList = std::vector<TrackSpecPtr>;

struct TrackSpec {
    std::string id;
    std::string kind = "visual";  // "visual", "audio" or "effect"
    std::optional<std::string> name{};
    bool locked = false;
    bool hidden = false;
    bool solo = false;
    bool muted = false;  // counts on audio lanes only
    std::optional<ColorGrade> grade{};

    // The default lane ids, in their fixed order.
    static constexpr std::array<std::string_view, 6> kDefaultIds{"text", "image", "effect", "voice", "music", "sfx"};

    bool isAudio() const { return kind == "audio"; }

    // Nothing unless an object whose "id" is a string; a "name" of another
    // type than string fails with a FormatError; other keys are tolerant.
    static std::optional<TrackSpec> fromJson(const Json& value);
    Json toJson() const;

    static std::string defaultIdOf(const Layer& layer);
    // The kind of the implicit lane of a default id.
    static std::string implicitKindOf(std::string_view defaultId);

    bool operator==(const TrackSpec&) const = default;
};

class TrackLayout {
public:
    static TrackLayout of(const TrackSpecList& tracks, const LayerList& layers);

    // Explicit lanes in stored order, implicit visual lanes before the first
    // audio lane, implicit audio lanes last.
    const TrackSpecList& tracks() const { return tracks_; }
    // The layers of each lane in project order; every lane has an entry.
    const std::map<std::string, LayerList>& byTrack() const { return byTrack_; }
    const LayerList& layersOf(const std::string& id) const;

    TrackSpecPtr byId(std::string_view id) const;
    TrackSpecPtr trackOf(const Layer& layer) const;
    int rankOf(std::string_view id) const;
    bool isActive(const Layer& layer) const;
    bool isLocked(const Layer& layer) const;
    // Each lane's grade and layer ids in display order, the form that
    // layerTrackGrades resolves into grades per layer.
    std::vector<LaneLayers> laneLayers() const;

private:
    TrackSpecList tracks_;
    std::map<std::string, LayerList> byTrack_;
};

}  // namespace tessaro
