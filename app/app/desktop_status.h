// What the host's status item shows, built fresh from the app's lists and the local task
// (core/live_activity.h) that it shows besides the queues.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/live_activity.h"
#include "features/ai/application/generations.h"
#include "features/export/application/export_queue.h"
#include "model/project.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/state/notifier.h"

namespace tessaro {

class L10n;

struct BusyCounts {
    int generations = 0;
    int renders = 0;
    int total() const { return generations + renders; }
};

BusyCounts busyCount(const ExportJobs& exportJobs, const std::vector<Generation>& generations,
                     const std::optional<RunningTask>& runningTask);

// Longer than `max` code points: the first max − 1, trailing white space removed, then "…".
// Counted in code points so a cut never splits a character the host would have to mend.
std::string cutText(const std::string& text, std::size_t max);

tk::EncodableMap buildDesktopStatus(const ExportJobs& exportJobs, const std::vector<std::string>& recentFiles,
                                    const std::vector<Generation>& generations, const L10n& l10n,
                                    const std::vector<ProjectPtr>& projects,
                                    const std::optional<RunningTask>& runningTask);

}  // namespace tessaro
