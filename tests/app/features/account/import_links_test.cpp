/*
 * Runs project import and project links end to end against a fake HTTP server, a file repository
 * under a temporary folder and an in-process messenger pair that plays the platform. The import
 * tests serve a project document with its media list, run the import to its end, then read the
 * returned document, the disk and the server's request log. The link tests send a link from the
 * platform side of the channel and wait for the router to move. A rig's project id ties these
 * together: it names the server route, the folder on disk and the editor location.
 */
#include "features/account/application/project_links.h"
#include "features/account/data/server_project_import.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include <gtest/gtest.h>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Member order matters here: root is built from the temporary folder of the base, and repo copies
// root, so neither may move above what it reads.
struct ImportRig : ApiRig {
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "home";
    // The callback holds its own copy of root, so the shared repository never reaches back into
    // the rig.
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    std::string id = newProjectId();

    ImportRig() { signIn("acc", "ref"); }
    std::filesystem::path mediaDir() const { return root / "projects" / id / "media"; }
    // May be called again on the same rig: the route depends only on the id, so a later call
    // replaces the document served before.
    void serveProject(Json doc, Json media) {
        server.route("GET", "/v1/projects/" + id, Response::json({{"rev", 1}, {"doc", doc}, {"media", media}}));
    }
    // Blocks until the import has ended and lets its exception through, which is what the
    // EXPECT_THROW checks rely on.
    ProjectPtr import() { return runTask(importServerProject(api, repo, id)); }
};

TEST(ServerProjectImport, DownloadsEachAssetOnceAtMostFourAtATime) {
    ImportRig rig;
    Json media = Json::array(), sources = Json::array();
    // Ten assets, each used by one source, are more than the limit of four, so the limit has to
    // take effect. The "/gone/" paths must all be replaced by local ones.
    for (int i = 0; i < 10; ++i) {
        const std::string a = "a" + std::to_string(i);
        media.push_back({{"id", a}, {"url", rig.server.url("/files/" + a)}, {"name", a + ".mp4"}});
        sources.push_back({{"id", "s" + std::to_string(i)}, {"path", "/gone/" + a}, {"asset", a}});
    }
    Response slow = Response::text("bytes", 200, "application/octet-stream");
    // The delay keeps answers open long enough to overlap. With instant answers a download could
    // end before the next began, and the peak might never reach four.
    slow.delay = std::chrono::milliseconds(60);
    rig.server.route("GET", "/files/*", slow);
    rig.serveProject({{"v", 2}, {"name", "Ten"}, {"sources", sources}, {"layers", Json::array()}}, media);
    const ProjectPtr p = rig.import();
    // Equality checks both sides: a lower peak would mean downloads waiting needlessly, a higher
    // one that the limit is not kept.
    EXPECT_EQ(rig.server.maxInFlight(), 4u);
    EXPECT_EQ(p->id(), rig.id);
    ASSERT_EQ(p->toJson()["sources"].size(), 10u);
    // A file is named by asset id, underscore and media name, so id "a3" with name "a3.mp4"
    // becomes "a3_a3.mp4".
    EXPECT_EQ(p->toJson()["sources"][3]["path"], (rig.mediaDir() / "a3_a3.mp4").string());
    // The served document has neither a stage nor a creation time; the import adds both. With an
    // empty layer list the stage is imported, while the document of the next test, which has a
    // layer, comes out as "ready".
    EXPECT_EQ(p->stage(), ProjectStage::imported);
    EXPECT_TRUE(p->toJson().contains("createdAt"));
}

TEST(ServerProjectImport, SharedAssetsNamesAndReferences) {
    ImportRig rig;
    rig.server.route("GET", "/files/*", Response::text("x", 200, "application/octet-stream"));
    // Four naming cases: a name with a slash, an id and a name that both try to climb out of the
    // folder, no name, and a name that is only "..".
    const Json media = Json::array({
        {{"id", "m1"}, {"url", rig.server.url("/files/m1")}, {"name", "a/b.mp4"}},
        {{"id", "../../.config/autostart/x"}, {"url", rig.server.url("/files/evil")}, {"name", "../../evil.desktop"}},
        {{"id", "m2"}, {"url", rig.server.url("/files/m2")}},
        {{"id", "pic"}, {"url", rig.server.url("/files/pic")}, {"name", ".."}},
    });
    // Three sources share m1, one names an asset that the media list lacks, and one uses the id
    // full of path characters.
    const Json sources = Json::array({
        {{"id", "s1"}, {"path", "/x/1"}, {"asset", "m1"}},
        {{"id", "s2"}, {"path", "/x/2"}, {"asset", "m1"}},
        {{"id", "s3"}, {"path", "/x/3"}, {"asset", "m1"}},
        {{"id", "s4"}, {"path", "/keep/me"}, {"asset", "unknown"}},
        {{"id", "s5"}, {"path", "/x/5"}, {"asset", "../../.config/autostart/x"}},
    });
    const Json layers = Json::array({{{"type", "image"}, {"id", "l1"}, {"asset", "m2"}, {"start", 0}, {"end", 1000}}});
    // The asset m2 is used twice, by the image layer and by the music setting, and the poster is
    // given as an asset id.
    rig.serveProject({{"v", 2}, {"sources", sources}, {"layers", layers}, {"poster", "pic"},
                      {"settings", {{"music", {{"asset", "m2"}}}}}},
                     media);
    const Json doc = rig.import()->toJson();
    // One request each, although m1 has three users and m2 has two: downloads go by asset, not by
    // reference.
    EXPECT_EQ(rig.server.requestsTo("GET", "/files/m1").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("GET", "/files/m2").size(), 1u);
    // The slash in "a/b.mp4" becomes an underscore, giving "m1_a_b.mp4", and all three sources
    // point at that one file.
    const std::string m1 = (rig.mediaDir() / "m1_a_b.mp4").string();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(doc["sources"][i]["path"], m1);
    // A path the import did not fetch names no file of this machine: it is missing, to relink.
    EXPECT_EQ(doc["sources"][3]["path"], (rig.mediaDir() / "me").string());
    // The id is reduced to its safe characters, the name's slashes replaced: inside the folder.
    EXPECT_EQ(doc["sources"][4]["path"], (rig.mediaDir() / "configautostartx_.._.._evil.desktop").string());
    EXPECT_FALSE(std::filesystem::exists(rig.root / ".config"));
    // An asset without a name falls back to "media.bin" after its id. The name ".." is treated the
    // same way for the poster below.
    EXPECT_EQ(doc["layers"][0]["path"], (rig.mediaDir() / "m2_media.bin").string());
    // The served "poster" asset id comes back as a local path under "thumb".
    EXPECT_EQ(doc["thumb"], (rig.mediaDir() / "pic_media.bin").string());
    EXPECT_EQ(doc["stage"], "ready");
    EXPECT_EQ(importedMediaName("m1", std::nullopt), "m1_media.bin");
    // Nothing of the id "../.." survives the reduction to allowed characters, so there is no file
    // name at all, whatever the media name is.
    EXPECT_EQ(importedMediaName("../..", std::string("a")), std::nullopt);
}

TEST(ServerProjectImport, FailuresAndVersions) {
    ImportRig rig;
    // Version 3 is refused with its own exception type, apart from the one for a malformed
    // document of version 2 below.
    rig.serveProject({{"v", 3}, {"sources", Json::array()}}, Json::array());
    EXPECT_THROW(rig.import(), UnsupportedProjectVersion);
    rig.serveProject({{"v", 2}, {"sources", Json::array({{{"id", 5}}})}}, Json::array());
    EXPECT_THROW(rig.import(), ProjectOpenError);

    // Every download ends before the first failure is raised.
    rig.server.route("GET", "/files/ok", Response::text("x", 200, "application/octet-stream"));
    rig.server.route("GET", "/files/missing", Response::text("no", 404));
    // The asset that fails is listed first, so a good download is still to come or under way when
    // the 404 arrives.
    rig.serveProject({{"v", 2}, {"sources", Json::array({{{"id", "s1"}, {"path", "/a"}, {"asset", "bad"}},
                                                         {{"id", "s2"}, {"path", "/b"}, {"asset", "good"}}})}},
                     Json::array({{{"id", "bad"}, {"url", rig.server.url("/files/missing")}},
                                  {{"id", "good"}, {"url", rig.server.url("/files/ok")}}}));
    // Caught by hand because the error code is checked too; ADD_FAILURE covers an import that
    // returns normally.
    try {
        rig.import();
        ADD_FAILURE();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code(), "download_failed");
    }
    // What the other downloads wrote is gone with the failed import.
    EXPECT_FALSE(std::filesystem::exists(rig.mediaDir().parent_path()));
}

// With the app's scheme the host must be exactly "project". With https any host will do, the path
// must start with /p/ and an id, and further segments are ignored. Plain http and malformed ids
// give no project.
TEST(ProjectLinks, LinkForms) {
    const std::string id = "prj_abcdefghij0123";
    struct Case {
        std::string link;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"tessaro://project/" + id, id},
        {"tessaro://project", std::nullopt},
        {"tessaro://projects/" + id, std::nullopt},
        {"https://any.host/p/" + id + "/extra", id},
        {"https://any.host/p", std::nullopt},
        {"http://any.host/p/" + id, std::nullopt},
        {"tessaro://project/..", std::nullopt},
        {"tessaro://project/prj_ABC", std::nullopt},
        {"tessaro://oauth/callback?code=1", std::nullopt},
    };
    // The link is streamed into the message so that a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(ProjectLinks::projectId(c.link), c.id) << c.link;
}

TEST(ProjectLinks, ALocalProjectOpensAtOnceEvenSignedOut) {
    ImportRig rig;
    // Saved before the links start, so the project is already on disk when its link arrives.
    runTask(rig.repo->save(Project::make({.id = rig.id, .name = "Here"})));
    tk::LocalMessengerPair links;
    AppLinks appLinks(links.app());
    tk::MethodChannel host(kLinksChannel, links.platform());
    // Plays the platform: the link the app was started with names a project that was never saved
    // here.
    host.setMethodCallHandler([](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
        if (call.method == "initialLink") return r->success(std::string("tessaro://project/prj_zzzzzzzzzzzzzz"));
        r->notImplemented();
    });
    AccountDeps deps;
    deps.api = rig.api;
    auto account = std::make_shared<AccountController>(std::move(deps));
    // Set directly, because the rig has already called signIn while this test needs a controller
    // that reports nobody signed in.
    account->setState(AccountState::signedOutReady());
    // The first link names no project of this machine and asks for a sign-in, which has no
    // browser here: the test ends once that has failed, so none of it outlives the test.
    bool signInEnded = false;
    tk::Subscription watching = account->listen([&](const AccountState& was, const AccountState& now) {
        // Only the change from busy to idle counts, so the idle state before the sign-in begins
        // does not end the wait early.
        if (was.busy && !now.busy) signInEnded = true;
    });
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(rig.repo),
                             accountProvider.overrideWithValue(account),
                             tessaroApiProvider.overrideWithValue(rig.api)});
    tk::Router router({.routes = {{"/"}, {"/editor/:id"}, {"/process/:id"}, {"/login"}}});
    ProjectLinks pl(c, router, appLinks);
    pl.start();
    // Cleared after the start and before the second link, so the count at the end covers only what
    // follows.
    rig.server.clearRequests();
    host.invokeMethod("link", tk::EncodableValue("tessaro://project/" + rig.id), [](tk::MethodResponse) {});
    ASSERT_TRUE(spinFor([&] { return router.location() == "/editor/" + rig.id; }));
    ASSERT_TRUE(spinFor([&] { return signInEnded; }));
    // The local project was opened from disk without asking the server for anything.
    EXPECT_EQ(rig.server.requestCount(), 0u);
    pl.dispose();
}

TEST(ProjectLinks, AServerProjectIsImportedSavedAndOpened) {
    LogCapture log;
    ImportRig rig;
    rig.server.route("GET", "/files/*", Response::text("x", 200, "application/octet-stream"));
    rig.serveProject({{"v", 2}, {"name", "From the web"},
                      {"layers", Json::array({{{"type", "text"}, {"id", "t1"}, {"text", "Hi"}, {"start", 0}, {"end", 500}}})}},
                     Json::array());
    tk::LocalMessengerPair links;
    AppLinks appLinks(links.app());
    tk::MethodChannel host(kLinksChannel, links.platform());
    AccountDeps deps;
    deps.api = rig.api;
    auto account = std::make_shared<AccountController>(std::move(deps));
    // A user is present and the state is ready, so the link can go on to the import without a
    // sign-in.
    account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(rig.repo),
                             accountProvider.overrideWithValue(account),
                             tessaroApiProvider.overrideWithValue(rig.api)});
    // Builds the list while the repository is still empty, so the project found at its front later
    // can only have come from the link.
    runTask(c.notifier(projectsProvider).build());
    tk::Router router({.routes = {{"/"}, {"/editor/:id"}, {"/process/:id"}, {"/login"}}});
    ProjectLinks pl(c, router, appLinks);
    pl.start();
    host.invokeMethod("link", tk::EncodableValue("https://share.example/p/" + rig.id), [](tk::MethodResponse) {});
    ASSERT_TRUE(spinFor([&] { return router.location() == "/editor/" + rig.id; }));
    // Checked without another wait once the location has changed, so the project must be saved
    // before the editor opens.
    EXPECT_TRUE(std::filesystem::exists(rig.root / "projects" / rig.id / "project.json"));
    EXPECT_EQ(c.read(projectsProvider).list().front()->id(), rig.id);
    EXPECT_NE(log.text().find("deep link: https://share.example/p/" + rig.id), std::string::npos);

    // A project of another account: one log line, nothing opened.
    const std::string other = "prj_otherotherothe";
    rig.server.route("GET", "/v1/projects/" + other, Response::json({{"error", "not_found"}}, 404));
    host.invokeMethod("link", tk::EncodableValue("tessaro://project/" + other), [](tk::MethodResponse) {});
    // The router does not move on a failure, so the log line is the only sign that the import has
    // ended; the location is compared after it.
    ASSERT_TRUE(spinFor([&] { return log.text().find("deep link import failed: ApiError(404, not_found)") != std::string::npos; }));
    EXPECT_EQ(router.location(), "/editor/" + rig.id);
}

}  // namespace
