// A signed-in fake service on 127.0.0.1, a project in a temp store and its real editor
// controller in a provider container: what the AI tab tests and gallery renders share.
#pragma once

#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/presentation/ai_ctx.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/data/project_repository_provider.h"
#include "support/one_project_store.h"
#include "toolkit/async/fake_scheduler.h"

#include "app/features/account/account_test_util.h"

#include <fstream>

namespace tessaro::test {

using Response = FakeHttpServer::Response;

// Builds a working editor around an AI tab. TabsRig signs in, saves the given project to disk and
// overrides the container's providers, so a tab and the test reach the same editor controller. A
// tab gets env() and goes on screen through show(); project() and undos() then tell what it
// changed. The project builders supply fixed timings and layers from which the expected numbers
// follow.
inline std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// s and e are milliseconds in source "v"; without l the word has no language set.
inline CaptionWordPtr cw(const std::string& t, std::int64_t s, std::int64_t e, std::optional<std::string> l = std::nullopt) {
    return makeCaptionWord({.sourceId = "v", .text = t, .start = fromMs(s), .end = fromMs(e), .lang = std::move(l)});
}

// Signed in to the fake service, the project open in a real controller.
struct TabsRig : AccountRig {
    // Declared before v2, which is given its address: members are destroyed in reverse order, so
    // v2 goes first.
    tk::FakeScheduler clock;
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "home";
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    std::shared_ptr<TessaroV2> v2 = std::make_shared<TessaroV2>(api, "fr", TessaroV2::HeaderSource{}, &clock);
    std::shared_ptr<OneProjectStore> store;
    std::unique_ptr<tk::ProviderContainer> c;
    std::string id = "p1";
    // Last member, so destroyed first: widgets parented to it by show() go before the container
    // whose raw pointer env() gave them.
    QWidget window;

    // The order matters: id is taken from the project before the route and ctl() use it, and
    // save() finishes before the first controller is created.
    explicit TabsRig(ProjectPtr project) {
        AccountDeps deps;
        deps.api = api;
        deps.prefs = prefs;
        deps.repository = repo;
        account = std::make_shared<AccountController>(std::move(deps));
        signIn("acc", "ref");
        account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});
        id = project->id();
        runTask(repo->save(project));
        store = std::make_shared<OneProjectStore>(project);
        // Lets a project sync succeed by default; a test can route the same path again to refuse
        // it.
        server.route("PUT", "/v1/projects/" + id, Response::json({{"rev", 1}}));
        auto s = store;
        auto r = repo;
        c = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            projectRepositoryProvider.overrideWithValue(repo), accountProvider.overrideWithValue(account),
            tessaroApiProvider.overrideWithValue(api), tessaroV2Provider.overrideWithValue(v2),
            editorProvider.overrideWith([s, r](tk::Ref&, const std::string& pid) {
                auto ctl = std::make_shared<EditorController>(pid, s);
                ctl->setServices({.repository = r});
                return ctl;
            })});
        ctl();  // the editor page holds the open project's state
        window.resize(420, 900);
    }
    AiTabEnv env() { return AiTabEnv{.container = c.get(), .projectId = id}; }
    EditorController& ctl() { return c->notifier(editorProvider(id)); }
    ProjectPtr project() { return ctl().project(); }
    std::size_t undos() { return ctl().state()->undo().size(); }
    std::string mediaDir() { return runTask(repo->importMediaDir(id)); }
    // The window takes ownership, so callers pass a plain new and never delete it. setParent()
    // hides a widget, hence the explicit show(), and processEvents() handles the pending layout
    // and paint events before the test reads rectangles or clicks.
    template <typename W>
    W* show(W* w) {
        w->setParent(&window);
        w->setGeometry(0, 0, 420, 900);
        window.show();
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
};

// The segments keep 4000 and 2500 ms of the 8000 ms source, so the edited timeline lasts 6500 ms.
// "monde." runs 1000 to 1501, an odd length whose midpoint of 1250.5 tests the rounding. The track
// on "v" makes talking() true.
inline ProjectPtr talkingProject(LayerList layers = {}) {
    return Project::make({.id = "prj_aitabs00000001",
                          .name = "Talk",
                          .sources = {std::make_shared<const MediaSource>(
                              MediaSource{.id = "v", .path = "/tmp/v.mp4", .duration = fromMs(8000)})},
                          .timeline = Timeline({Segment::make({.src = "v", .start = 0, .end = fromMs(4000)}),
                                                Segment::make({.src = "v", .start = fromMs(5000), .end = fromMs(7500)})}),
                          .captions = CaptionWords({cw("salut", 0, 400), cw("tout", 400, 800), cw("le", 800, 1000),
                                                    cw("monde.", 1000, 1501), cw("hello", 3000, 3300)}),
                          .subjectTracks = {{"v", {0.5, 0.4, 0.2}}},
                          .layers = std::move(layers)});
}

// "e" has both an emoji and an asset for a replacement to overwrite, and a position it must keep;
// "sh" is a shape, for which the replacement section stays empty.
inline ProjectPtr emojiProject() {
    return Project::make({.id = "prj_aitabs00000001",
                          .layers = {ImageLayer::make({.id = "e", .start = 0, .end = 2000},
                                                      {.asset = "old", .emoji = "🔥", .x = 0.3, .scale = 0.5}),
                                     ImageLayer::make({.id = "sh"}, {.shape = ShapeSpec{}})}});
}

}  // namespace tessaro::test
