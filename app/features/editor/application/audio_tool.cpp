/*
 * Derives display names from stored file paths and builds the music settings and voice layer that
 * use them. The edits return new settings and leave the given ones alone.
 */
#include "features/editor/application/audio_tool.h"

#include "l10n/l10n.h"

namespace tessaro {

std::string importedName(const std::string& path) {
    // Both slash kinds count as separators, so Windows paths work too.
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    // The prefix goes only if digits are followed directly by an underscore: "1712_song.mp3"
    // becomes "song.mp3", while "2024.mp3" and "_song.mp3" stay whole.
    if (i > 0 && i < name.size() && name[i] == '_') name.erase(0, i + 1);
    return name;
}

QString musicRowName(const L10n& l10n, const MusicSettings& music) {
    if (!music.trackPath) return l10n.musicNone();
    if (music.name && !music.name->empty()) return QString::fromStdString(*music.name);
    const auto& p = *music.trackPath;
    const auto slash = p.find_last_of('/');
    return QString::fromStdString(slash == std::string::npos ? p : p.substr(slash + 1));
}

EditSettings withMusicTrack(const EditSettings& s, const std::string& storedPath) {
    // Name and path are set together, so the previous track's name cannot remain on the new one.
    return s.copyWith({.music = s.music().copyWith({.name = importedName(storedPath), .trackPath = storedPath})});
}

EditSettings withoutMusic(const EditSettings& s) {
    return s.copyWith({.music = s.music().copyWith({.clearTrack = true})});
}

std::shared_ptr<const AudioLayer> voiceLayer(std::string id, const std::string& storedPath, std::int64_t start,
                                             std::int64_t end) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = start;
    c.end = end;
    AudioLayer::Fields f;
    f.path = storedPath;
    f.name = importedName(storedPath);
    f.role = "voice";
    // Full volume is set explicitly and does not rely on the field's default.
    f.volume = 1;
    return AudioLayer::make(c, f);
}

}  // namespace tessaro
