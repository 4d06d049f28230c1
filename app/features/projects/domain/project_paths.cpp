/*
 * Decides which strings of a project count as file paths and visits them in one fixed order.
 * mapProjectPaths is the single walk over the places that hold paths, and projectMediaPaths reuses
 * it with a callback that records each value and hands it back unchanged. A path-holding field
 * added to the walk therefore reaches both. The project passed in stays as it is; changes land in
 * a copy built from a patch.
 */
#include "features/projects/domain/project_paths.h"

#include <unordered_set>

namespace tessaro {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A scheme needs at least two characters before the colon. "lib:a" stops at index 3 on the colon
// and is refused, "C:/a" stops at index 1 and passes, and "clip.mp4" runs to its end without a
// colon and passes.
bool isFilePath(std::string_view value) {
    if (value.empty()) return false;
    if (!isAlpha(value[0])) return true;
    std::size_t i = 1;
    while (i < value.size() && (isAlpha(value[i]) || isDigit(value[i]) || value[i] == '+' || value[i] == '.' ||
                                value[i] == '-')) {
        ++i;
    }
    return !(i >= 2 && i < value.size() && value[i] == ':');
}

bool isValidProjectId(std::string_view id) {
    if (id.size() != 18 || id.substr(0, 4) != "prj_") return false;
    for (char c : id.substr(4)) {
        if (!(isDigit(c) || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Trailing separators are skipped first: for "a/b//" end drops from 5 to 3, start moves back to 2,
// and the result is "b".
std::string pathBaseName(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0) {
        while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
        if (end == 0) break;
        std::size_t start = end;
        while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
        return std::string(path.substr(start, end - start));
    }
    return "media";
}

// fn runs once for each place, so a path used by a source and a layer is passed twice and needs
// the same answer both times.
ProjectPtr mapProjectPaths(const ProjectPtr& project, const std::function<std::string(const std::string&)>& fn,
                           bool thumbnail, bool everyValue) {
    auto map = [&](const std::string& v) { return everyValue || isFilePath(v) ? fn(v) : v; };
    Project::Patch patch{.updatedAt = project->updatedAt()};

    MediaSourceList sources;
    sources.reserve(project->sources().size());
    for (const auto& s : project->sources()) {
        std::string next = map(s->path);
        // An entry whose path did not change is shared with the old project instead of being
        // copied.
        sources.push_back(next == s->path ? s : s->copyWith({.path = next}));
    }
    patch.sources = std::move(sources);

    if (thumbnail && project->thumbnailPath()) patch.thumbnailPath = map(*project->thumbnailPath());

    LayerList layers;
    layers.reserve(project->layers().size());
    for (const auto& l : project->layers()) {
        if (l->kind() == LayerKind::image) {
            auto img = std::static_pointer_cast<const ImageLayer>(l);
            if (img->path()) {
                std::string next = map(*img->path());
                layers.push_back(next == *img->path() ? l : LayerPtr(img->copyWith({.path = next})));
                continue;
            }
        } else if (l->kind() == LayerKind::audio) {
            auto audio = std::static_pointer_cast<const AudioLayer>(l);
            if (audio->path()) {
                std::string next = map(*audio->path());
                layers.push_back(next == *audio->path() ? l : LayerPtr(audio->copyWith({.path = next})));
                continue;
            }
        }
        layers.push_back(l);
    }
    patch.layers = std::move(layers);

    if (project->brand() && project->brand()->logoPath) {
        patch.brand = project->brand()->copyWith({.logoPath = map(*project->brand()->logoPath)});
    }

    const EditSettings& settings = project->settings();
    BackgroundSettings background = settings.background();
    if (background.mediaPath) background.mediaPath = map(*background.mediaPath);
    MusicSettings music = settings.music();
    if (music.trackPath) music.trackPath = map(*music.trackPath);
    // The settings enter the patch only when a path in them really changed.
    if (!(background == settings.background()) || !(music == settings.music())) {
        patch.settings = settings.copyWith({.background = background, .music = music});
    }
    return project->copyWith(patch);
}

std::vector<std::string> projectMediaPaths(const ProjectPtr& project) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    mapProjectPaths(
        project,
        [&](const std::string& p) {
            // Only the first sighting of a path is appended, which keeps the walk's order; the
            // mapped project itself is dropped.
            if (seen.insert(p).second) out.push_back(p);
            return p;
        },
        false);
    return out;
}

}  // namespace tessaro
