/*
 * Keeps an observable list of projects in step with a project store. The constructor starts one
 * load, whose result moves the state from loading to data or error. Operations that change a
 * project write to the store first and publish a new list afterwards, so a store call that throws
 * leaves the list as it was. Published lists are immutable shared vectors, replaced and not
 * edited.
 */
#include "features/projects/application/projects_controller.h"

#include "core/app_log.h"
#include "features/projects/domain/project_id.h"
#include "toolkit/base/date_time.h"
#include "toolkit/base/random.h"

#include <algorithm>

namespace tessaro {

namespace {

// A static vector gives list() something to return by reference when the state holds no list; a
// local one would dangle.
const std::vector<ProjectPtr>& emptyList() {
    static const std::vector<ProjectPtr> empty;
    return empty;
}

ProjectsState withList(std::vector<ProjectPtr> list) {
    return ProjectsState{ProjectsState::Status::data, std::make_shared<const std::vector<ProjectPtr>>(std::move(list)),
                         nullptr};
}

}  // namespace

const std::vector<ProjectPtr>& ProjectsState::list() const {
    return status == Status::data && projects ? *projects : emptyList();
}

ProjectsController::ProjectsController(std::shared_ptr<ProjectRepository> repository)
    : tk::Notifier<ProjectsState>(ProjectsState{}), repo_(std::move(repository)) {
    tk::Completer<bool> done;
    loaded_ = done.future();
    // The controller and the completer are arguments, not captures: arguments are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement.
    unawaited([](ProjectsController* self, tk::Completer<bool> done) -> QCoro::Task<> {
        QCoro::Task<> loading = self->load();
        co_await std::move(loading);
        // Reached after a failed load too, since load() turns the failure into an error state that
        // build() then reads.
        done.complete(true);
    }(this, done));
}

ProjectsController::~ProjectsController() { *alive_ = false; }

QCoro::Task<> ProjectsController::load() {
    // Copies in the coroutine frame outlast a controller destroyed during the await, so the flag
    // can still be read afterwards.
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<ProjectRepository> repo = repo_;
    ProjectsState next;
    try {
        QCoro::Task<std::vector<ProjectPtr>> listing = repo->list();
        std::vector<ProjectPtr> list = co_await std::move(listing);
        if (!*alive) co_return;
        next = withList(std::move(list));
    } catch (...) {
        // A failure also resumes after the await, so it needs the same check before state() is
        // touched.
        if (!*alive) co_return;
        next = ProjectsState{ProjectsState::Status::error, nullptr, std::current_exception()};
    }
    // An operation that finished while the first load was pending already set a list.
    if (state().isLoading()) setState(std::move(next));
}

// Reports the state as it is once the first load has ended: an error is rethrown only while no
// later operation has replaced it with a list.
QCoro::Task<std::vector<ProjectPtr>> ProjectsController::build() {
    tk::Future<bool> loaded = loaded_;
    co_await loaded;
    if (state().status == ProjectsState::Status::error) std::rethrow_exception(state().error);
    co_return state().list();
}

// Puts the project at the front and drops the older entry with its id: [A, B, C] with a new B
// becomes [B, A, C].
void ProjectsController::putFirst(const ProjectPtr& project) {
    std::vector<ProjectPtr> next{project};
    for (const auto& p : state().list()) {
        if (p->id() != project->id()) next.push_back(p);
    }
    setState(withList(std::move(next)));
}

QCoro::Task<ProjectPtr> ProjectsController::create(std::vector<std::string> paths, std::string name,
                                                   std::function<ProjectPtr(const ProjectPtr&)> shape) {
    // The id is needed before the project exists, because the media are copied into that project's
    // folder first.
    const std::string id = newProjectId();
    MediaSourceList sources;
    for (const auto& path : paths) {
        MediaSource s;
        s.id = tk::uuidV4();
        s.path = co_await repo_->importMedia(id, path);
        sources.push_back(std::make_shared<const MediaSource>(std::move(s)));
    }
    const tk::DateTime now = tk::DateTime::now();
    ProjectPtr project = Project::make({.id = id,
                                        .name = std::move(name),
                                        .createdAt = now,
                                        .updatedAt = now,
                                        .sources = std::move(sources),
                                        .stage = ProjectStage::imported});
    if (shape) project = shape(project);
    // Saved after `shape` has run and before the list changes, so observers see a project that is
    // already stored.
    co_await repo_->save(project);
    putFirst(project);
    co_return project;
}

QCoro::Task<ProjectPtr> ProjectsController::createBlank(std::string name, std::int64_t width, std::int64_t height,
                                                        BlankOptions options) {
    const tk::DateTime now = tk::DateTime::now();
    const std::string id = newProjectId();
    EditSettings settings = EditSettings{}
                                .withSize(width, height, options.resolution)
                                .withFps(options.fps)
                                .withColorSpace(options.colorSpace)
                                .withTransparent(options.transparent);
    BackgroundSettings background;
    background.kind = BackgroundKind::color;
    background.color = options.background;
    background.blur = 24.0;
    settings = settings.copyWith({.background = background});
    Json extra = Json::object();
    extra["origin"] = "blank";
    extra["blankMs"] = options.durationMs;
    // The key is left out for the default template, so its absence means "blank".
    if (options.templateId != "blank") extra["template"] = options.templateId;
    ProjectPtr project = Project::make({.id = id,
                                        .name = std::move(name),
                                        .createdAt = now,
                                        .updatedAt = now,
                                        .settings = std::move(settings),
                                        .stage = ProjectStage::ready,
                                        .extra = std::move(extra)});
    co_await repo_->save(project);
    putFirst(project);
    co_return project;
}

QCoro::Task<ProjectPtr> ProjectsController::duplicateOf(ProjectPtr project, std::string name) {
    // Going through JSON carries the other stored fields over while the id, name and dates are
    // replaced.
    Json doc = project->toJson();
    doc["id"] = newProjectId();
    doc["name"] = std::move(name);
    doc["createdAt"] = tk::DateTime::now().toIso8601String();
    doc["updatedAt"] = tk::DateTime::now().toIso8601String();
    ProjectPtr copy = Project::fromJson(doc);
    // Removing the source deletes its folder, so the copy needs files of its own.
    std::string sourceId = project->id();
    // The new id must be set by now, as it decides the folder the files go to.
    copy = co_await repo_->adoptFiles(copy, std::move(sourceId));
    co_await upsert(copy);
    co_return copy;
}

QCoro::Task<> ProjectsController::upsert(ProjectPtr project) {
    co_await repo_->save(project);
    putFirst(project);
}

QCoro::Task<> ProjectsController::remove(std::string id) {
    // If the store cannot delete the project, the exception leaves it in the list.
    co_await repo_->remove(id);
    std::vector<ProjectPtr> next;
    for (const auto& p : state().list()) {
        if (p->id() != id) next.push_back(p);
    }
    setState(withList(std::move(next)));
}

}  // namespace tessaro
