/*
 * Fetches a library sound when no local reference is given, then adds it as a layer to the project
 * open at that moment.
 */
#include "features/editor/application/library_sounds.h"

#include "core/app_log.h"
#include "features/editor/application/editor_controller.h"
#include "features/sfx/data/sound_library_provider.h"
#include "features/sfx/domain/library_layer.h"

namespace tessaro {

QCoro::Task<> addLibrarySound(tk::ProviderContainer& container, std::string projectId, LibSoundPtr sound, Micros at,
                              std::optional<std::string> soundRef) {
    std::string ref;
    if (soundRef) {
        ref = *soundRef;
    } else {
        std::shared_ptr<SoundLibraryRepo> library = container.read(soundLibraryProvider);
        QCoro::Task<std::string> ensuring = library->ensure(sound);
        ref = co_await std::move(ensuring);
    }
    // Looked up after the await, because the project may have changed or closed during the
    // download.
    EditorController& editor = container.notifier(editorProvider(projectId));
    const ProjectPtr project = editor.project();
    if (!project) co_return;
    const std::int64_t timelineMs = project->timeline().duration() / 1000;
    const std::int64_t atMs = at / 1000;
    editor.addLayer(libraryLayer(*sound, ref, atMs, newLayerId(), timelineMs));
}

void dropOnTimeline(tk::ProviderContainer& container, std::string projectId, const LibraryDrag& drag, Micros at) {
    const auto* sound = std::get_if<SoundDrag>(&drag);
    if (!sound || !sound->sound) return;
    // The id and the sound are handed over by value and outlive the drag; the container is only
    // referenced and must outlive the running task.
    unawaited(addLibrarySound(container, std::move(projectId), sound->sound, at));
}

}  // namespace tessaro
