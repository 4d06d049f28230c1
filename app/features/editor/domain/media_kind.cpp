/*
 * Classifies a path by its extension alone, without opening the file. mediaKindOf gets the
 * lower-cased extension from fileExtensionOf and tries the video, image and audio lists, then the
 * project extension.
 */
#include "features/editor/domain/media_kind.h"

#include <algorithm>
#include <array>

#include <QString>

namespace tessaro {

std::string toString(MediaKind kind) {
    switch (kind) {
        case MediaKind::video: return "MediaKind.video";
        case MediaKind::image: return "MediaKind.image";
        case MediaKind::audio: return "MediaKind.audio";
        case MediaKind::project: return "MediaKind.project";
        case MediaKind::unknown: break;
    }
    return "MediaKind.unknown";
}

std::string fileExtensionOf(std::string_view path) {
    const auto dot = path.rfind('.');
    // A bare "MP4" is its own extension and so counts as video, while "a.b/c" yields "b/c", which
    // matches no list.
    const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(ext.data(), qsizetype(ext.size())).toLower().toStdString();
}

MediaKind mediaKindOf(std::string_view path) {
    static constexpr std::array<std::string_view, 9> kVideo{"mov", "mp4", "m4v", "avi", "mkv",
                                                            "webm", "hevc", "3gp", "mts"};
    static constexpr std::array<std::string_view, 10> kImage{"png", "jpg", "jpeg", "heic", "heif",
                                                             "webp", "gif", "bmp", "tif", "tiff"};
    static constexpr std::array<std::string_view, 10> kAudio{"mp3", "m4a", "aac", "wav", "aif",
                                                             "aiff", "flac", "ogg", "caf", "opus"};
    const std::string ext = fileExtensionOf(path);
    // The comparison is exact, so list entries must be lower case and have no dot.
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
    if (in(kVideo)) return MediaKind::video;
    if (in(kImage)) return MediaKind::image;
    if (in(kAudio)) return MediaKind::audio;
    if (ext == "tessaro") return MediaKind::project;
    return MediaKind::unknown;
}

}  // namespace tessaro
