// The montage planner: turns a silence-cut, transcribed project into a whole
// edit in the manner of a template (shots split and ranked, retakes dropped,
// transitions, zooms, a look, fades, format, captions and music), as three
// proposals: A keeps to the template, B is shorter and punchier, C opens with
// the best moment in another style. Pure functions; nothing is saved here.
#pragma once

#include "model/json.h"
#include "model/caption.h"
#include "model/edit_settings.h"
#include "model/timeline.h"
#include "model/project.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

struct MontageTemplate {
    std::string_view id;
    AspectFormat format;
    std::optional<std::int64_t> targetSeconds;  // none: keep the material's length
    std::int64_t segmentMs;                     // longest comfortable shot
    std::string_view transition;
    std::int64_t transitionMs;
    bool transitionOnEveryCut;
    std::string_view captionStyle;
    bool captions;
    bool jumpCuts;
    std::int64_t zoomEverySeconds;              // 0: no automatic zooms
    std::vector<std::string_view> moods;        // empty: no music
    bool bestFirst;
    std::optional<std::string_view> look;
    bool fades;

    // The built-in templates, in their fixed order.
    static const std::vector<MontageTemplate>& all();
    static const MontageTemplate* byId(std::string_view id);
};

// The user's choices from the montage sheet, kept in the project's extra map
// under "montage".
struct MontageRequest {
    std::string templateId;  // "t"
    bool cutout = false;
    bool music = true;
    bool captions = true;

    Json toJson() const;
    // Nothing unless a map whose "t" is text; a missing "music" or "captions"
    // counts as on, a missing "cutout" as off.
    static std::optional<MontageRequest> fromJson(const Json& value);
    bool operator==(const MontageRequest&) const = default;
};

struct MontageProposal {
    std::string letter;  // "a", "b" or "c"
    ProjectPtr project;
    std::int64_t segmentCount = 0;
    std::int64_t droppedRetakes = 0;
};

class MontagePlanner {
public:
    // variant 0 → "a", 1 → "b", 2 → "c".
    static MontageProposal propose(const ProjectPtr& project, const MontageTemplate& tpl,
                                   const MontageRequest& request, const std::optional<std::string>& musicName,
                                   const std::optional<std::string>& musicRef, int variant = 0);

    static double score(const Segment& segment, const std::vector<CaptionWordPtr>& words);
    // Words of the segment's source starting in [start, end), in list order.
    static std::vector<CaptionWordPtr> wordsIn(const Segment& segment, const std::vector<CaptionWordPtr>& words);
    static std::vector<SegmentPtr> splitLong(const std::vector<SegmentPtr>& segments,
                                             const std::vector<CaptionWordPtr>& words, std::int64_t maxMs);
    // The segments kept and the number dropped as retakes of the next one.
    static std::pair<std::vector<SegmentPtr>, std::int64_t> dropRetakes(const std::vector<SegmentPtr>& segments,
                                                                        const std::vector<CaptionWordPtr>& words);
};

}  // namespace tessaro
