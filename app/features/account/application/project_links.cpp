/*
 * Turns incoming links into routes: the id is cut out and checked, the local repository is asked
 * first, and only a miss leads to sign-in, import and upsert before a page opens. The listener and
 * handle() keep weak references to alive_, and no route is pushed once dispose() has replaced it.
 */
#include "features/account/application/project_links.h"

#include "core/app_log.h"
#include "features/account/application/account_controller.h"
#include "features/account/application/sign_in_flows.h"
#include "features/account/data/server_project_import.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "features/projects/domain/project_paths.h"

#include <QStringList>
#include <QUrl>

namespace tessaro {

ProjectLinks::ProjectLinks(tk::ProviderContainer& container, tk::Router& router, AppLinks& links)
    : container_(container), router_(router), links_(links) {}

ProjectLinks::~ProjectLinks() { dispose(); }

void ProjectLinks::start() {
    sub_ = links_.links().listen(
        [this, alive = std::weak_ptr<bool>(alive_)](const std::string& link) {
            if (!alive.expired()) unawaited(handle(link));
        },
        [](std::exception_ptr) {});
    // Started after listening, so a link delivered by this very call already has its listener.
    links_.start();
}

// Replacing alive_ drops its only strong reference, which expires the weak copies in handlers
// still waiting. The fresh flag lets start() be called again.
void ProjectLinks::dispose() {
    sub_.cancel();
    alive_ = std::make_shared<bool>(true);
}

// In the tessaro form "project" is the host, so the id is the first path segment. In the https
// form it is the second: the path "/p/abc/x" splits into p, abc and x and gives abc. Further
// segments are ignored.
std::optional<std::string> ProjectLinks::projectId(const std::string& link) {
    const QUrl url(QString::fromStdString(link));
    if (!url.isValid()) return std::nullopt;
    const QStringList segments = url.path().split('/', Qt::SkipEmptyParts);
    std::optional<std::string> id;
    const QString scheme = url.scheme().toLower();
    if (scheme == "tessaro" && url.host().toLower() == "project" && !segments.isEmpty()) {
        id = segments[0].toStdString();
    } else if (scheme == "https" && segments.size() >= 2 && segments[0] == "p") {
        id = segments[1].toStdString();
    }
    // The id names a folder on disk: only the store's own form gets that far.
    if (id && !isValidProjectId(*id)) return std::nullopt;
    return id;
}

QCoro::Task<> ProjectLinks::handle(std::string link) {
    const auto id = projectId(link);
    if (!id) co_return;
    std::weak_ptr<bool> alive = alive_;
    // The link comes from outside, so it is escaped and shortened before it reaches the log.
    AppLog::write("deep link: " + logSafe(link));
    auto repository = container_.read(projectRepositoryProvider);
    try {
        QCoro::Task<ProjectPtr> looking = repository->get(*id);
        const ProjectPtr local = co_await std::move(looking);
        if (alive.expired()) co_return;
        // Checked before the account is looked at, which is what lets a local project open while
        // signed out.
        if (local) {
            router_.push("/editor/" + *id);
            co_return;
        }
        AccountController& account = container_.notifier(accountProvider);
        if (!account.state().user) {
            QCoro::Task<bool> signingIn = account.signInWeb();
            const bool signedIn = co_await std::move(signingIn);
            // A sign-in that was not completed ends quietly; the import below needs the account.
            if (!signedIn || alive.expired()) co_return;
        }
        QCoro::Task<ProjectPtr> importing = importServerProject(container_.read(tessaroApiProvider), repository, *id);
        const ProjectPtr project = co_await std::move(importing);
        QCoro::Task<> saving = container_.notifier(projectsProvider).upsert(project);
        co_await std::move(saving);
        if (alive.expired()) co_return;
        // A project that is not ready yet opens on its processing page instead of the editor.
        router_.push((project->stage() == ProjectStage::ready ? "/editor/" : "/process/") + *id);
    } catch (const std::exception& e) {
        AppLog::write(std::string("deep link import failed: ") + e.what());
    }
}

}  // namespace tessaro
