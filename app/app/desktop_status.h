// What the host's status item shows, built fresh from the app's lists, and the local task
// (an export from the export sheet, media analysis) that it shows besides the queues.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/ai/application/generations.h"
#include "features/export/application/export_queue.h"
#include "model/project.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/state/notifier.h"

namespace tessaro {

class L10n;

struct RunningTask {
    std::string kind;  // "analyze" or "export"
    std::string name;
    std::optional<double> progress{};

    RunningTask withProgress(double p) const;
    bool operator==(const RunningTask&) const = default;

    // At most one local task is shown at a time.
    static tk::Notifier<std::optional<RunningTask>>& current();
};

// The calls the export sheet and the processing screen make; label and success are accepted
// and not shown.
struct LiveActivity {
    static void start(const std::string& kind, const std::string& label, const std::string& name);
    static void update(const std::string& label, double progress);
    static void end(const std::string& label, bool success);
};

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
