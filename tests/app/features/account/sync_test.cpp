/*
 * Runs project sync, editor-driven sync and media upload against a local HTTP server that records
 * requests and returns prepared replies. A sync sends the project with the last revision the
 * server confirmed, and the reply's revision is stored in the preferences for the next attempt.
 * Queued replies are used up in order, so their order must follow the requests a test causes. The
 * editor test replaces the clock to check the delay between an edit and its upload. Media upload
 * has two steps: an announcement that returns an address, then a PUT of the file to it.
 */
#include "features/account/application/account_controller.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <set>
#include <QTcpSocket>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Adds a file repository, one project and a signed-in account to the base rig. Members are
// initialised in declaration order after the base, which matters here: `root` needs the base's
// `dir`, and `repo` copies `root` into its callback.
struct SyncRig : AccountRig {
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "home";
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    ProjectPtr project = Project::make({.id = newProjectId(), .name = "Trip"});

    SyncRig() {
        AccountDeps deps;
        deps.api = api;
        deps.prefs = prefs;
        deps.repository = repo;
        account = std::make_shared<AccountController>(std::move(deps));
        signIn("acc", "ref");
        // Puts the signed-in, ready state in place directly, so the tests need no sign-in exchange
        // and the first recorded request belongs to the sync.
        account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});
    }
    std::string path() const { return "/v1/projects/" + project->id(); }
    bool sync() { return runTask(account->syncProject(project)); }
};

TEST(ProjectSync, RevisionsGuardEachUpload) {
    LogCapture log;
    SyncRig rig;
    rig.server.enqueue(Response::json({{"rev", 3}}));
    rig.server.enqueue(Response::json({{"ok", true}}));  // no "rev": the known one stays
    rig.server.enqueue(Response::json({{"rev", 4.9}}));
    EXPECT_TRUE(rig.sync());
    EXPECT_TRUE(rig.sync());
    EXPECT_TRUE(rig.sync());
    const auto puts = rig.server.requestsTo("PUT", rig.path());
    ASSERT_EQ(puts.size(), 3u);
    // No revision is known before the first upload, so it goes out without a condition. Afterwards
    // the revision is sent in double quotes, as an entity tag.
    EXPECT_FALSE(puts[0].hasHeader("If-Match"));
    EXPECT_EQ(puts[1].header("If-Match"), "\"3\"");
    EXPECT_EQ(puts[2].header("If-Match"), "\"3\"");
    EXPECT_EQ(puts[0].json()["id"], rig.project->id());
    EXPECT_EQ(puts[0].json()["v"], 2);
    // A fractional revision is cut to a whole number: 4.9 is stored as 4, and the next request
    // carries "4".
    EXPECT_EQ(rig.prefs->getInt("sync.rev." + rig.project->id()), 4);

    // A failure keeps the known revision, so the next attempt resumes with it.
    rig.server.enqueue(Response::json({{"error", "busy"}}, 503));
    EXPECT_FALSE(rig.sync());
    EXPECT_NE(log.text().find("sync " + rig.project->id() + " failed: ApiError(503, busy)"), std::string::npos);
    rig.server.enqueue(Response::json({{"rev", 5}}));
    EXPECT_TRUE(rig.sync());
    EXPECT_EQ(rig.server.lastRequest().header("If-Match"), "\"4\"");
    // Nothing leaks into the preference file.
    QFile prefs(QString::fromStdString(rig.prefs->file().string()));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // "acc" is the access token the rig signed in with.
    EXPECT_FALSE(prefs.readAll().contains("acc"));
}

TEST(ProjectSync, ConflictsKeepTheServerCopyAndRetryOnce) {
    LogCapture log;
    SyncRig rig;
    // The GET has its own route, so the queued replies are left for the two PUTs.
    rig.server.route("GET", rig.path(), Response::json({{"rev", 7}, {"doc", {{"name", "Their edit"}}}}));
    rig.server.enqueue(Response::json({{"error", "conflict"}}, 409));
    rig.server.enqueue(Response::json({{"rev", 8}}));
    // One call covers the whole exchange: the PUT is refused with 409, the GET brings revision 7,
    // the server's copy is saved beside the project, and the second PUT carries "7" and returns
    // revision 8.
    EXPECT_TRUE(rig.sync());
    const auto puts = rig.server.requestsTo("PUT", rig.path());
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[1].header("If-Match"), "\"7\"");
    EXPECT_EQ(rig.server.requestsTo("GET", rig.path()).size(), 1u);
    EXPECT_EQ(rig.prefs->getInt("sync.rev." + rig.project->id()), 8);
    // The server's revision is part of the file name, so copies from different conflicts do not
    // overwrite each other.
    const auto kept = rig.root / "projects" / rig.project->id() / "project.conflict-7.json";
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_NE(log.text().find("server copy kept"), std::string::npos);

    // Clears the record so the counts below belong to this attempt alone. The retry is refused as
    // well, and there is no third PUT: the sync reports failure.
    rig.server.clearRequests();
    rig.server.enqueue(Response::json({{"error", "conflict"}}, 409));
    rig.server.enqueue(Response::json({{"error", "conflict"}}, 409));
    EXPECT_FALSE(rig.sync());
    EXPECT_EQ(rig.server.requestsTo("PUT", rig.path()).size(), 2u);
    EXPECT_NE(log.text().find("sync conflict for " + rig.project->id() + ": ApiError(409, conflict)"), std::string::npos);

    // Without a server revision the retry would overwrite blindly: it is a failed sync.
    rig.server.clearRequests();
    rig.server.route("GET", rig.path(), Response::json({{"doc", Json::object()}}));
    rig.server.enqueue(Response::json({{"error", "conflict"}}, 409));
    EXPECT_FALSE(rig.sync());
    EXPECT_EQ(rig.server.requestsTo("PUT", rig.path()).size(), 1u);
}

TEST(ProjectSync, SignedOutSendsNothing) {
    SyncRig rig;
    // The rig starts signed in, so the state is replaced. The check comes before any network use,
    // which the request count of 0 confirms.
    rig.account->setState(AccountState::signedOutReady());
    EXPECT_FALSE(rig.sync());
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

TEST(ProjectSync, EditorEditsReachTheServerFourSecondsAfterTheLastCommit) {
    SyncRig rig;
    const ProjectPtr project = rig.project;
    // The editor loads the project from the repository, so it has to be on disk before the editor
    // is opened.
    runTask(rig.repo->save(project));
    rig.server.route("PUT", rig.path(), Response::json({{"rev", 1}}));

    tk::FakeScheduler sched;
    // Must be in force before the container creates the controllers, so that their timers run on
    // the fake clock.
    tk::SchedulerOverride use(sched);
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(rig.repo),
                             accountProvider.overrideWithValue(rig.account)});
    // Lets real input and output proceed and runs pending microtasks until `done` holds or the
    // time is up. It does not move the fake clock; only advance() does that.
    auto pump = [&](const std::function<bool()>& done, int ms = 5000) {
        return spinFor([&] {
            sched.flushMicrotasks();
            return done();
        }, ms);
    };
    bool loaded = false;
    // The lambda captures nothing on purpose. The lambda object is gone once this statement ends,
    // while the coroutine may still be suspended, so captures would dangle. References passed as
    // parameters live in the coroutine frame and point to objects that outlast it.
    unawaited([](ProjectsController& p, bool& flag) -> QCoro::Task<> {
        co_await p.build();
        flag = true;
    }(c.notifier(projectsProvider), loaded));
    ASSERT_TRUE(pump([&] { return loaded; }));
    EditorController& ed = c.notifier(editorProvider(project->id()));
    ASSERT_TRUE(pump([&] { return ed.state() != nullptr; }));

    ed.addLayer(TextLayer::make({.id = "t1", .start = 0, .end = 1000}, {.text = "Hi"}));
    // The second edit starts the wait again. At 3000 + 3999 ms the first edit is almost 7 seconds
    // old, yet nothing may be sent; one more millisecond makes 4000 since the last edit.
    sched.advance(std::chrono::milliseconds(3000));
    ed.addLayer(TextLayer::make({.id = "t2", .start = 0, .end = 1000}, {.text = "There"}));
    sched.advance(std::chrono::milliseconds(3999));
    // The condition never holds, so this simply waits 300 ms to give an upload sent too early the
    // time to arrive.
    pump([] { return false; }, 300);
    EXPECT_TRUE(rig.server.requestsTo("PUT", rig.path()).empty());
    sched.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pump([&] { return !rig.server.requestsTo("PUT", rig.path()).empty(); }));
    const Json sent = rig.server.requestsTo("PUT", rig.path())[0].json();
    std::set<std::string> ids;
    for (const Json& l : sent["layers"]) ids.insert(l.value("id", ""));
    // One upload carries both layers, so the two edits were merged and not sent one by one.
    EXPECT_TRUE(ids.count("t1") && ids.count("t2"));
    // The revision is stored after the reply has been handled, which is later than the moment the
    // server sees the request.
    ASSERT_TRUE(pump([&] { return rig.prefs->getInt("sync.rev." + project->id()) == 1; }));
    ed.dispose();
    pump([] { return false; }, 300);  // the closing write lands while the folder exists
}

// A server that takes part of an upload and then drops the connection.
struct DroppingServer {
    QTcpServer tcp;
    int dropped = 0;
    DroppingServer() {
        tcp.listen(QHostAddress::LocalHost);
        // The handler keeps a pointer to this object, so the server has to stay where it was
        // constructed.
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = tcp.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                // More data can be signalled on the same socket; the mark makes each connection
                // count once.
                if (s->property("seen").toInt() > 0) return;
                s->setProperty("seen", 1);
                ++dropped;
                // Closes at once without a reply, so the client sees a broken connection and not
                // an HTTP error. The socket is deleted later because this code still runs inside
                // its own signal.
                s->abort();
                s->deleteLater();
            });
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(tcp.serverPort()) + "/put"; }
};

TEST(MediaUpload, StreamsTheFileAndStartsOverAfterADrop) {
    SyncRig rig;
    // The upper-case ending checks that the media type does not depend on case.
    const QString file = rig.dir.path() + "/clip.MOV";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 3 × 1024 × 1024 = 3145728 bytes, the size expected in the announcement. The inner block
        // closes the file, so its content is written out before the upload reads it.
        f.write(QByteArray(3 * 1024 * 1024, 'v'));
    }
    DroppingServer dropper;
    const std::string media = rig.path() + "/media";
    rig.server.enqueue(Response::json({{"uploadUrl", dropper.url()}, {"mediaId", "m-1"}}));
    try {
        runTask(rig.api->uploadMedia(rig.project->id(), file.toStdString(), "source"));
        ADD_FAILURE() << "the dropped upload succeeded";
    } catch (const TransportError&) {
    }
    // At least one, not exactly one, because a client may open a further connection before it
    // gives up.
    EXPECT_GE(dropper.dropped, 1);
    const auto announce = rig.server.requestsTo("POST", media);
    ASSERT_EQ(announce.size(), 1u);
    // Compares the raw text, so a change in key order or spacing fails here too.
    EXPECT_EQ(announce[0].body, R"({"name":"clip.MOV","mime":"video/quicktime","size":3145728,"role":"source"})");

    // Starting over: a new announcement and the whole file.
    rig.server.enqueue(Response::json({{"upload_url", rig.server.url("/blob")}, {"id", "m-2"}}));
    rig.server.route("PUT", "/blob", Response::json({{"stored", true}}));
    std::vector<double> progress;
    const std::string id = runTask(
        rig.api->uploadMedia(rig.project->id(), file.toStdString(), "source", [&](double f) { progress.push_back(f); }));
    EXPECT_EQ(id, "m-2");
    EXPECT_EQ(rig.server.requestsTo("POST", media).size(), 2u);
    const auto put = rig.server.requestsTo("PUT", "/blob");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(put[0].header("content-type"), "video/quicktime");
    // The upload address may belong to another host, so neither the session token nor the client
    // header may go with the file.
    EXPECT_FALSE(put[0].hasHeader("authorization"));
    EXPECT_FALSE(put[0].hasHeader("X-Tessaro-Client"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // An empty file reports completion without dividing by zero; the PUT reply's id wins.
    const QString empty = rig.dir.path() + "/notes";
    // Opening for writing creates the empty file, and the temporary object closes it straight
    // away.
    QFile(empty).open(QIODevice::WriteOnly);
    rig.server.enqueue(Response::json({{"uploadUrl", rig.server.url("/blob")}}));
    rig.server.route("PUT", "/blob", Response::json({{"mediaId", "m-3"}}));
    progress.clear();
    EXPECT_EQ(runTask(rig.api->uploadMedia(rig.project->id(), empty.toStdString(), "asset",
                                           [&](double f) { progress.push_back(f); })),
              "m-3");
    EXPECT_EQ(progress, std::vector<double>{1.0});
    // The name has no extension, so the general binary type is announced.
    EXPECT_EQ(rig.server.requestsTo("POST", media).back().json()["mime"], "application/octet-stream");

    rig.server.enqueue(Response::json({{"uploadUrl", rig.server.url("/blob")}, {"id", "m-5"}}));
    rig.server.route("PUT", "/blob", Response::text("denied", 403));
    try {
        runTask(rig.api->uploadMedia(rig.project->id(), empty.toStdString(), "asset"));
        ADD_FAILURE();
    } catch (const ApiError& e) {
        // A refusal at the upload address gets one code of its own but keeps the status received,
        // 403.
        EXPECT_EQ(e.code(), "upload_failed");
        EXPECT_EQ(e.status(), 403);
    }

    rig.server.enqueue(Response::json({{"mediaId", "m-4"}}));
    try {
        runTask(rig.api->uploadMedia(rig.project->id(), empty.toStdString(), "asset"));
        ADD_FAILURE();
    } catch (const ApiError& e) {
        // The announcement succeeded but held no address. The client raises this error itself,
        // with status 500, and has nowhere to send the file.
        EXPECT_EQ(e.code(), "upload_url_missing");
        EXPECT_EQ(e.status(), 500);
    }
}

}  // namespace
