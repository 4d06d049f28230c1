/*
 * Carries the editor's loads, writes and uploads to the projects controller, the repository and a
 * sync hook. The controller supplies the loaded list, upserts and change notifications, while
 * single loads and the plain save go straight to the repository. Coroutines run detached and
 * settle a completer, whose future is what the editor gets.
 */
#include "features/editor/application/projects_editor_store.h"

#include "core/app_log.h"
#include "features/account/application/account_controller.h"

#include <exception>

namespace tessaro {

namespace {

template <typename T, typename R>
tk::Future<R> toFuture(QCoro::Task<T> task, std::function<R()> result) {
    tk::Completer<R> done;
    // The lambda captures nothing and takes all it needs as parameters: those live in the
    // coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    unawaited([](QCoro::Task<T> t, tk::Completer<R> done, std::function<R()> result) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            done.completeError(std::current_exception());
            co_return;
        }
        done.complete(result());
    }(std::move(task), done, std::move(result)));
    return done.future();
}

}  // namespace

// The account is reached only when a project is due for upload, so an editor alone never
// starts the account (or its keychain).
const tk::Provider<ProjectsEditorStore::SyncHook> projectSyncProvider{[](tk::Ref& ref) {
    // The hook keeps a bare pointer, so the container must outlive each copy of it.
    tk::ProviderContainer* container = &ref.container();
    return ProjectsEditorStore::SyncHook{[container](const ProjectPtr& project) {
        unawaited(container->notifier(accountProvider).syncProject(project));
    }};
}};

const tk::Provider<EditorStorePtr> editorStoreProvider{[](tk::Ref& ref) -> EditorStorePtr {
    return std::make_shared<ProjectsEditorStore>(ref.notifier(projectsProvider), ref.read(projectRepositoryProvider),
                                                 ref.read(projectSyncProvider));
}};

ProjectsEditorStore::ProjectsEditorStore(ProjectsController& projects, std::shared_ptr<ProjectRepository> repository,
                                         SyncHook sync)
    : projects_(projects), repo_(std::move(repository)), sync_(std::move(sync)) {}

std::optional<std::vector<ProjectPtr>> ProjectsEditorStore::loadedProjects() {
    const ProjectsState& s = projects_.state();
    // No value means the list is not loaded; an empty list means it is loaded and holds no
    // projects.
    if (s.status != ProjectsState::Status::data) return std::nullopt;
    return s.list();
}

tk::Future<ProjectPtr> ProjectsEditorStore::get(const std::string& id) {
    tk::Completer<ProjectPtr> done;
    unawaited([](std::shared_ptr<ProjectRepository> repo, std::string id,
                 tk::Completer<ProjectPtr> done) -> QCoro::Task<> {
        ProjectPtr p;
        try {
            p = co_await repo->get(id);
        } catch (...) {
            done.completeError(std::current_exception());
            co_return;
        }
        done.complete(std::move(p));
    }(repo_, id, done));
    return done.future();
}

tk::Future<bool> ProjectsEditorStore::upsert(const ProjectPtr& project) {
    // The future never yields false: a failed write arrives as an error.
    return toFuture<void, bool>(projects_.upsert(project), [] { return true; });
}

void ProjectsEditorStore::save(const ProjectPtr& project) {
    // The write may outlive everything else at shutdown: it keeps the repository alive.
    unawaited([](std::shared_ptr<ProjectRepository> repo, ProjectPtr p) -> QCoro::Task<> {
        co_await repo->save(std::move(p));
    }(repo_, project));
}

void ProjectsEditorStore::syncProject(const ProjectPtr& project) {
    if (sync_) sync_(project);
}

tk::Subscription ProjectsEditorStore::watchStored(const std::string& id, std::function<void(const ProjectPtr&)> fn) {
    // Shared, so that copies of the listener agree on what was last reported. The comparison is by
    // pointer: a new object counts as a change even with equal content. As this starts null, the
    // first notification that finds the project reports it.
    auto last = std::make_shared<ProjectPtr>();
    ProjectsController* projects = &projects_;
    return projects_.addListener([projects, id, fn = std::move(fn), last] {
        for (const auto& p : projects->state().list()) {
            if (!p || p->id() != id) continue;
            if (p != *last) {
                *last = p;
                // The pointer is stored before the call, so a notification raised inside fn does
                // not report the same project again.
                fn(p);
            }
            return;
        }
    });
}

}  // namespace tessaro
