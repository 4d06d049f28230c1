/*
 * Sorts dropped files into kinds by their extension and prints drop targets as text. splitDrop
 * asks dropKindOf about each path; dropKindOf settles vector and font extensions itself and leaves
 * the rest to mediaKindOf. The text side stands apart from this: LibraryDropTarget::toString
 * builds on dropDurationText and dropOptText.
 */
#include "features/editor/domain/drop_plan.h"

#include "features/editor/domain/media_kind.h"

#include <cstdio>

namespace tessaro {

DropFileKind dropKindOf(std::string_view path) {
    const std::string ext = fileExtensionOf(path);
    if (ext == "svg") return DropFileKind::svg;
    if (ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "woff" || ext == "woff2") return DropFileKind::font;
    switch (mediaKindOf(path)) {
        case MediaKind::video: return DropFileKind::video;
        case MediaKind::image: return DropFileKind::image;
        case MediaKind::audio: return DropFileKind::audio;
        // A project file is a known media kind but not one that can be dropped, so it is refused
        // like an unknown extension.
        case MediaKind::project:
        case MediaKind::unknown: break;
    }
    return DropFileKind::unsupported;
}

std::pair<std::vector<std::string>, std::vector<std::string>> splitDrop(const std::vector<std::string>& paths) {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const auto& p : paths) {
        if (dropKindOf(p) != DropFileKind::unsupported) {
            out.first.push_back(p);
        } else {
            const auto slash = p.rfind('/');
            out.second.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
        }
    }
    return out;
}

std::string dropDurationText(Micros t) {
    const bool neg = t < 0;
    // The sign is taken off first so that no remainder below turns negative. 3,725,000,042 µs
    // prints as 1:02:05.000042, and hours are not wrapped.
    const Micros a = neg ? -t : t;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%06lld", neg ? "-" : "", (long long)(a / 3'600'000'000LL),
                  (long long)(a / 60'000'000LL % 60), (long long)(a / 1'000'000LL % 60), (long long)(a % 1'000'000LL));
    return buf;
}

namespace {


template <typename T>
std::string dropOptText(const std::optional<T>& v) {
    if (!v) return "null";
    // Must be decided at compile time: std::to_string has no overload for std::string.
    if constexpr (std::is_same_v<T, std::string>) {
        return *v;
    } else {
        return std::to_string(*v);
    }
}

}  // namespace

std::string LibraryDropTarget::toString() const {
    if (!valid) return "LibraryDropTarget.invalid";
    return "LibraryDropTarget(at: " + dropDurationText(at) + ", len: " + std::to_string(len) +
           ", main: " + (main ? "true" : "false") + ", cut: " + dropOptText(cut) + ", clip: " + dropOptText(clip) +
           ", track: " + dropOptText(track) + ", new: " + dropOptText(newTrackAt) + ", kind: " + kind +
           ", snapped: " + (snapped ? "true" : "false") + ")";
}

}  // namespace tessaro
