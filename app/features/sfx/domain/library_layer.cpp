#include "features/sfx/domain/library_layer.h"

#include <algorithm>

namespace tessaro {

std::shared_ptr<const AudioLayer> libraryLayer(const LibSound& sound, const std::string& ref, std::int64_t atMs,
                                               const std::string& id, std::int64_t timelineMs) {
    const std::int64_t start = std::clamp<std::int64_t>(atMs, 0, std::max<std::int64_t>(timelineMs - 100, 0));
    const bool longSound = sound.isMusic() || sound.isAmbience();
    AudioLayer::Fields f;
    f.path = ref;
    f.name = sound.title;
    f.trimStart = 0;
    std::int64_t end = 0;
    if (longSound) {
        end = std::max(start + 100, timelineMs);
        f.role = sound.isMusic() ? "music" : "sfx";
        f.volume = sound.isMusic() ? 0.5 : 0.35;
        f.duck = sound.isMusic();
        f.fadeIn = 600;
        f.fadeOut = 1200;
        f.loop = sound.loop || sound.durationMs < end - start;
    } else {
        end = start + std::max<std::int64_t>(sound.durationMs, 30);
        f.role = "sfx";
        f.volume = 0.8;
    }
    return AudioLayer::make({.id = id, .start = start, .end = end, .z = 0}, std::move(f));
}

}  // namespace tessaro
