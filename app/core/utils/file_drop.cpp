/*
 * Sorts dropped paths in two passes. The first returns at once with the first package it finds,
 * leaving the video list empty; the second runs only if there was none and collects videos in the
 * order given. Both passes match on a lowercased copy but hand back the path as it came.
 */
#include "core/utils/file_drop.h"

#include <algorithm>
#include <cctype>

namespace tessaro {

namespace {

std::string lowerDropPath(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool dropPathEndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first because the subtraction is unsigned and would wrap for a path
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

DropOutcome sortDrop(const std::vector<std::string>& paths) {
    DropOutcome out;
    for (const auto& p : paths) {
        if (dropPathEndsWith(lowerDropPath(p), ".tessaro")) {
            out.package = p;
            return out;
        }
    }
    static const std::vector<std::string> videos{"mov", "mp4", "m4v", "avi", "mkv", "webm", "hevc"};
    for (const auto& p : paths) {
        const auto dot = p.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string ext = lowerDropPath(p.substr(dot + 1));
        if (std::find(videos.begin(), videos.end(), ext) != videos.end()) out.videos.push_back(p);
    }
    return out;
}

}  // namespace tessaro
