// Which of the files dropped on (or handed to) the program it takes: one package to open,
// or the videos to make a project from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// A drop either opens one package or creates a project from videos (or does nothing).
struct DropOutcome {
    std::optional<std::string> package;
    std::vector<std::string> videos;
    bool empty() const { return !package && videos.empty(); }
};

DropOutcome sortDrop(const std::vector<std::string>& paths);

}  // namespace tessaro
