// What the editor needs of the project store and the account: the projects
// list as loaded so far, reading one project, writing it (through the list,
// or straight to disk when the controller goes away) and the account upload.
#pragma once

#include "model/project.h"
#include "toolkit/async/future.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class EditorStore {
public:
    virtual ~EditorStore() = default;
    // The loaded projects list, or nothing while it is still loading.
    virtual std::optional<std::vector<ProjectPtr>> loadedProjects() = 0;
    // The stored project, or null when there is none; fails when unreadable.
    virtual tk::Future<ProjectPtr> get(const std::string& id) = 0;
    // Writes the project and moves it to the head of the projects list.
    virtual tk::Future<bool> upsert(const ProjectPtr& project) = 0;
    // Writes the project only (the list is not touched).
    virtual void save(const ProjectPtr& project) = 0;
    // Starts the account upload of a ready project; its answer is not awaited.
    virtual void syncProject(const ProjectPtr& project) = 0;
    // Calls `fn` with each new stored value of project `id` (a rename from the home screen,
    // a relink, a sync), including the editor's own writes; a store without a shared list
    // reports nothing.
    virtual tk::Subscription watchStored(const std::string& id, std::function<void(const ProjectPtr&)> fn) {
        (void)id;
        (void)fn;
        return {};
    }
};

using EditorStorePtr = std::shared_ptr<EditorStore>;

// The projects list and repository of the run (projects_editor_store.cpp); tests override it.
extern const tk::Provider<EditorStorePtr> editorStoreProvider;

}  // namespace tessaro
