// A project in a temp store, its real editor controller and a client of a fake service on
// 127.0.0.1, wired into one provider container as the editor's AI panel reaches them.
#pragma once

#include "core/ui/haptics.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_tool_panel.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/data/project_repository_provider.h"
#include "features/projects/domain/project_id.h"
#include "l10n/l10n.h"
#include "toolkit/async/fake_scheduler.h"

#include "app/features/account/account_test_util.h"

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro::test {

using Response = FakeHttpServer::Response;

// The order of members matters. root is read from store, and repo copies root, so they must be
// declared in that order. On the way out the container goes before the clock, the repository and
// the temporary folder that its providers use.
struct AiRig : AccountRig {
    QTemporaryDir store;
    std::filesystem::path root{store.path().toStdString()};
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    std::string projectId = newProjectId();
    std::shared_ptr<TessaroV2> v2;
    // Job polling waits on this clock.
    tk::FakeScheduler clock;
    std::unique_ptr<tk::ProviderContainer> container;
    std::shared_ptr<std::atomic<int>> haptics = std::make_shared<std::atomic<int>>(0);

    explicit AiRig(ProjectPtr project = nullptr, bool configured = true, std::vector<tk::ProviderOverride> extra = {}) {
        L10n::setCurrent(lookupL10n("en"));
        if (!project) project = Project::make({.id = projectId, .name = "Trip"});
        // A project passed in brings its own id, which replaces the generated one. Routes and
        // paths built from projectId afterwards follow it.
        projectId = project->id();
        // Saved before the container exists, so the project list and the editor controller find it
        // when they load.
        runTask(repo->save(project));
        std::shared_ptr<TessaroApi> client = api;
        // Without an address the client refuses every request, as in a build with no service.
        if (!configured) client = std::make_shared<TessaroApi>(TessaroApi::Options{.services = WebServices{}, .box = &box});
        v2 = std::make_shared<TessaroV2>(client, "en", TessaroV2::HeaderSource{}, &clock);
        std::vector<tk::ProviderOverride> overrides{
            accountProvider.overrideWith([a = account](tk::Ref&) { return a; }),
            tessaroApiProvider.overrideWithValue(client),
            tessaroV2Provider.overrideWithValue(v2),
            projectRepositoryProvider.overrideWithValue(std::shared_ptr<ProjectRepository>(repo)),
            projectSyncProvider.overrideWithValue([](const ProjectPtr&) {}),
        };
        // The extras go in last, after the rig's own overrides.
        for (auto& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<tk::ProviderContainer>(std::move(overrides));
        // The project list is loaded to its end before the editor controller is first created on
        // the next line.
        runTask(container->notifier(projectsProvider).build());
        (void)ctl();
        server.route("PUT", "/v1/projects/" + projectId, Response::json({{"rev", 1}}));
        auto h = haptics;
        // Counts medium haptics only; other kinds pass unnoticed. The sink holds its own share of
        // the counter, not a pointer to the rig.
        Haptics::setSink([h](HapticKind k) {
            if (k == HapticKind::medium) ++*h;
        });
        drive(account->restore());
    }
    // The sink is global, so it is taken out again when the rig goes.
    ~AiRig() { Haptics::setSink(nullptr); }

    void signInUser() {
        signIn("a", "r");
        drive(account->restore());
    }

    EditorController& ctl() { return container->notifier(editorProvider(projectId)); }
    ProjectPtr project() { return ctl().project(); }
    // The playhead is a fixed time in microseconds. The container is passed as a plain pointer, so
    // a tab must be destroyed before its rig: declare the rig first.
    AiTabEnv env(std::int64_t playheadUs = 0) {
        AiTabEnv e;
        e.container = container.get();
        e.projectId = projectId;
        e.playhead = [playheadUs] { return playheadUs; };
        return e;
    }
    std::filesystem::path mediaDir() const { return root / "projects" / projectId / "media"; }
};

// A file that cannot be opened yields an empty text, which then fails in the parse.
inline Json readJsonFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

}  // namespace tessaro::test
