/*
 * Chooses between shipped asset, local file and stream for a preview, first match wins, and sets
 * its playing time.
 */
#include "features/sfx/application/sound_preview_source.h"

#include "features/sfx/data/sound_library_repo.h"

namespace tessaro {

PreviewSource previewSourceOf(const LibSound& sound, const PreviewSourceEnv& env) {
    const PreviewSource asset{PreviewSource::Kind::asset, "sfx/" + sound.id + ".m4a"};
    if (sound.builtin && !sound.isMusic() && env.isLocal("sfx:" + sound.id)) return asset;
    const std::string ref = sound.ref();
    if (env.isLocal(ref)) {
        // A local ref that does not resolve falls through to the sound's address.
        if (auto path = env.resolve(ref)) return {PreviewSource::Kind::file, *path};
    }
    if (!sound.url || sound.url->empty()) return asset;
    return {PreviewSource::Kind::stream, safeSoundUrl(*sound.url, env.fileUrl(sound.id))};
}

tk::Millis previewStopDelay(const LibSound& sound) {
    if (sound.isMusic() || sound.isAmbience()) return tk::Millis(30000);
    // An effect of 1200 ms may run for 1350 ms.
    return tk::Millis(sound.durationMs + 150);
}

}  // namespace tessaro
