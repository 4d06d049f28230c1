// Where each grading host reads its grade and how it hands changes to the editor controller,
// free of widgets. The controller is looked up by project id at each call, so a closed
// project turns every callback into nothing.
#pragma once

#include "model/timeline.h"
#include "model/color_grade.h"

#include <functional>
#include <string>

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class EditorController;
class Layer;
class Project;

// The clip's extra "grade", or the neutral grade when absent or unreadable.
ColorGrade clipGradeOf(const Segment& segment);
// The layer's own grade, or neutral.
ColorGrade layerGradeOf(const Layer& layer);
// "video": the main track's grade; any other id: that lane's grade; neutral when none.
ColorGrade trackGradeOf(const Project& project, const std::string& trackId);
// The middle of the used part of the clip's source, in whole microseconds.
Micros clipThumbnailAt(const Segment& segment);

struct GradeHostCallbacks {
    std::function<void(const ColorGrade&, bool history)> onChanged;
    std::function<void()> onCheckpoint;
    std::function<void()> onApplyToTrack;  // empty for the track sheet
};

// The open project's controller, or null.
EditorController* gradeHostController(tk::ProviderContainer& c, const std::string& projectId);

GradeHostCallbacks clipGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::int64_t index);
GradeHostCallbacks layerGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::string layerId);
GradeHostCallbacks trackGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::string trackId);

}  // namespace tessaro
