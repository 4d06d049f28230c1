// The local task (an export from the export sheet, media analysis) that the host's status item
// shows besides the queues. Features report it; the desktop status reads it.
#pragma once

#include <optional>
#include <string>

#include "toolkit/state/notifier.h"

namespace tessaro {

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

}  // namespace tessaro
