/*
 * Builds the two callbacks an export sheet uses to read one editor's project and hear of its
 * changes. Both hold the container by pointer, so the container must outlive the returned source.
 */
#include "features/editor/application/editor_export_source.h"

#include "features/editor/application/editor_controller.h"

namespace tessaro {

ExportProjectSource editorExportSource(tk::ProviderContainer& container, std::string projectId) {
    tk::ProviderContainer* c = &container;
    ExportProjectSource source;
    source.current = [c, projectId]() -> ProjectPtr {
        if (!c->exists(editorProvider(projectId))) return nullptr;
        return c->notifier(editorProvider(projectId)).project();
    };
    source.watch = [c, projectId](std::function<void()> changed) -> tk::Subscription {
        if (!c->exists(editorProvider(projectId))) return {};
        // The listener drops both states; the receiver reads the new project through current.
        return c->listen(editorProvider(projectId),
                         [changed = std::move(changed)](const EditorStatePtr&, const EditorStatePtr&) { changed(); });
    };
    return source;
}

}  // namespace tessaro
