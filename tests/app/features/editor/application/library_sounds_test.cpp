/*
 * Checks how sounds from the online library reach the disk and the open project, with the real
 * client talking to a local fake server. A reference such as "lib:s1" is resolved to a file in the
 * library folder and is downloaded if absent. Opening a project and adding a sound both go through
 * that step. The tests count the requests the server saw to tell a download from a reuse, so the
 * folder has to start empty each time.
 */
#include "features/editor/application/library_sounds.h"

#include "../../account/account_test_util.h"
#include "core/app_log.h"
#include "core/media_paths.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "features/projects/domain/project_id.h"
#include "features/sfx/data/sound_library_provider.h"
#include "toolkit/base/files.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tessaro {

namespace library_sounds_test {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
namespace fs = std::filesystem;

// Real scheduler, real client, a fake service on 127.0.0.1.
class LibrarySoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLog::init(AppDirs::support());
        MediaPaths::init(AppDirs::support(), fs::path(noAssets.path().toStdString()));
        // The library folder is an optional that is dereferenced next, so the paths must be ready
        // first.
        test::spinFor([] { return MediaPaths::ready().isCompleted(); });
        // Files left by an earlier test would be taken as already downloaded and hide the requests
        // counted here.
        fs::remove_all(*MediaPaths::libDir());
        fs::create_directories(*MediaPaths::libDir());
        rig.server.route("GET", "/v2/sounds/*", [this](const FakeHttpServer::Request& r) {
            FakeHttpServer::Response res = FakeHttpServer::Response::text("audio bytes of " + r.path, 200, "audio/mp4");
            // The delay is read when a request arrives, so a test can set it after the route is in
            // place.
            res.delay = soundDelay;
            return res;
        });
    }
    void TearDown() override {
        // The media paths are shared by the whole process and would otherwise carry over into the
        // next test.
        MediaPaths::reset();
        // Idle keep-alive connections would hold the fake server's shutdown for seconds.
        rig.api->network().clearConnectionCache();
        // The condition is never met, so this just runs the event loop for the full time and lets
        // the connections close.
        test::spinFor([] { return false; }, 50);
    }
    std::vector<std::string> soundPaths() const {
        std::vector<std::string> out;
        for (const auto& r : rig.server.requests()) {
            // The trailing slash keeps the catalogue request at /v2/sounds out of the count. The
            // raw target is stored so that tests see the encoding sent.
            if (r.path.rfind("/v2/sounds/", 0) == 0) out.push_back(r.target);
        }
        return out;
    }
    std::string log() const { return tk::tryReadFile(*AppLog::path()).value_or(""); }

    QTemporaryDir noAssets;
    // Must stay above container, whose initializer reads rig.api; members are built in declaration
    // order.
    test::ApiRig rig;
    std::chrono::milliseconds soundDelay{0};
    tk::ProviderContainer container{{tessaroApiProvider.overrideWithValue(rig.api),
                                     projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})}};
};

LibSoundPtr sound(std::string id, std::string type = "sfx", std::int64_t ms = 1000) {
    auto s = std::make_shared<LibSound>();
    s->id = std::move(id);
    s->type = std::move(type);
    s->title = "Sound " + s->id;
    s->durationMs = ms;
    return s;
}

// Wraps the future in a task that runTask can drive. The future is taken by value, so it lives in
// the coroutine frame while it is awaited.
QCoro::Task<std::string> awaitPath(tk::Future<std::string> f) { co_return co_await f; }

TEST_F(LibrarySoundsTest, DownloadsAreSharedAndHostileIdsNeverLeave) {
    auto library = container.read(soundLibraryProvider);
    // Holds the first answer back long enough for the second call to come in while the download is
    // still running.
    soundDelay = 300ms;
    tk::Future<std::string> a = library->ensureRef("lib:s1");
    tk::Future<std::string> b = library->ensureRef("lib:s1");
    EXPECT_EQ(test::runTask(awaitPath(a)), (*MediaPaths::libDir() / "s1.m4a").string());
    EXPECT_EQ(test::runTask(awaitPath(b)), (*MediaPaths::libDir() / "s1.m4a").string());
    EXPECT_EQ(soundPaths(), (std::vector<std::string>{"/v2/sounds/s1.m4a"}));
    EXPECT_EQ(tk::readFile(*MediaPaths::libDir() / "s1.m4a"), "audio bytes of /v2/sounds/s1.m4a");

    // A failed download reaches both callers and leaves no partial file.
    rig.server.route("GET", "/v2/sounds/gone.m4a", FakeHttpServer::Response::json({{"error", "nope"}}, 404));
    tk::Future<std::string> c = library->ensureRef("lib:gone");
    tk::Future<std::string> d = library->ensureRef("lib:gone");
    EXPECT_THROW(test::runTask(awaitPath(c)), ApiError);
    EXPECT_THROW(test::runTask(awaitPath(d)), ApiError);
    // One request for s1 and one for gone: the two failing callers shared a download as well.
    EXPECT_EQ(soundPaths().size(), 2u);
    EXPECT_FALSE(fs::exists(*MediaPaths::libDir() / "gone.m4a.part"));
    EXPECT_FALSE(fs::exists(*MediaPaths::libDir() / "gone.m4a"));

    // Ids with a slash or made of dots could name a file outside the library folder. They are
    // refused for both prefixes before a request is sent, so the count stays at 2.
    for (const char* bad : {"lib:../../.config/autostart/x", "lib:..", "sfx:a/b"}) {
        EXPECT_THROW(test::runTask(awaitPath(library->ensureRef(bad))), SoundLibraryError) << bad;
    }
    EXPECT_EQ(soundPaths().size(), 2u);
    EXPECT_FALSE(fs::exists(AppDirs::support() / ".config"));
    // Ids are percent-encoded on the wire.
    test::runTask(awaitPath(library->ensureRef("lib:a b")));
    EXPECT_EQ(soundPaths().back(), "/v2/sounds/a%20b.m4a");
}

TEST_F(LibrarySoundsTest, CatalogueIsASignedInRequestInTheLanguage) {
    rig.keychain->items["tessaro.access"] = "acc";
    rig.keychain->items["tessaro.refresh"] = "ref";
    // The expiry lies an hour ahead, so the stored session is still valid when it is restored.
    rig.keychain->items["tessaro.exp"] = tk::DateTime::now().add(std::chrono::seconds(3600)).toIso8601String();
    // Has to run before the catalogue call, because it loads the token that ends up in the
    // Authorization header.
    test::runTask(rig.api->restore());
    rig.server.route("GET", "/v2/sounds", FakeHttpServer::Response::json(
                                              Json::parse(R"({"sounds": [{"id": "s9", "type": "music"}]})")));
    auto library = container.read(soundLibraryProvider);
    const SoundCatalogPtr c = test::runTask(library->catalog("it"));
    ASSERT_EQ(c->sounds.size(), 1u);
    const auto asked = rig.server.requestsTo("GET", "/v2/sounds");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("Accept-Language"), "it");
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer acc");
}

TEST_F(LibrarySoundsTest, OpeningAProjectFetchesItsLibrarySoundsFirst) {
    const std::string id = newProjectId();
    const ProjectPtr saved = Project::make(
        {.id = id, .name = "Sounds", .layers = {AudioLayer::make({.id = "a1", .end = 2000}, {.path = "lib:s1"})}});
    auto repo = container.read(projectRepositoryProvider);
    test::runTask(repo->save(saved));
    const ProjectPtr opened = test::runTask(repo->get(id));
    ASSERT_TRUE(opened);
    // The file is already there when the load finishes, so an opened project can use the sound at
    // once.
    EXPECT_TRUE(fs::exists(AppDirs::support() / "sound-library" / "s1.m4a"));
    EXPECT_EQ(soundPaths(), (std::vector<std::string>{"/v2/sounds/s1.m4a"}));
    // The second load finds the file on disk and sends no request.
    test::runTask(repo->get(id));
    EXPECT_EQ(soundPaths().size(), 1u);
}

TEST_F(LibrarySoundsTest, AddingASoundToTheOpenProject) {
    const std::string id = newProjectId();
    auto repo = container.read(projectRepositoryProvider);
    // The single clip lasts 60'000'000 microseconds, which gives a timeline of 60 seconds for the
    // music to be fitted to.
    test::runTask(repo->save(Project::make(
        {.id = id, .name = "Music", .timeline = Timeline({Segment::make({.src = "v", .end = 60'000'000})})})));
    test::runTask(container.notifier(projectsProvider).build());
    EditorController& editor = container.notifier(editorProvider(id));
    // The editor loads its project asynchronously, so adding a sound has to wait until there is
    // one.
    ASSERT_TRUE(test::spinFor([&] { return editor.project() != nullptr; }));

    test::runTask(addLibrarySound(container, id, sound("m1", "music", 120000), 5'000'000));
    ASSERT_EQ(editor.project()->layers().size(), 1u);
    const AudioLayer* music = editor.project()->layers()[0]->asAudio();
    ASSERT_TRUE(music);
    EXPECT_EQ(music->path(), "lib:m1");
    EXPECT_EQ(music->start(), 5000);
    // The position is given in microseconds and the layer in milliseconds: 5'000'000 becomes 5000.
    // Music of 120000 ms would run to 125000, so it is cut at the end of the timeline, 60000.
    EXPECT_EQ(music->end(), 60000);
    EXPECT_EQ(music->role(), "music");
    EXPECT_EQ(editor.state()->selectedLayer(), music->id());
    editor.undo();
    EXPECT_TRUE(editor.project()->layers().empty());
    // Brings the music back, so the layer counts below include it.
    editor.redo();

    // A given reference is taken as local: nothing is fetched.
    const std::size_t fetched = soundPaths().size();
    test::runTask(addLibrarySound(container, id, sound("whoosh", "sfx", 1050), 1'000'000, std::string("sfx:whoosh")));
    EXPECT_EQ(soundPaths().size(), fetched);
    EXPECT_EQ(editor.project()->layers().back()->asAudio()->path(), "sfx:whoosh");

    // A failed download adds nothing; the drop only logs it.
    rig.server.route("GET", "/v2/sounds/bad.m4a", FakeHttpServer::Response::json({{"error", "nope"}}, 500));
    EXPECT_THROW(test::runTask(addLibrarySound(container, id, sound("bad"), 0)), ApiError);
    EXPECT_EQ(editor.project()->layers().size(), 2u);
    dropOnTimeline(container, id, SoundDrag{.sound = sound("bad")}, 0);
    // The drop gives nothing to wait on, so its failure can only be observed by polling the log.
    ASSERT_TRUE(test::spinFor([&] { return log().find("Uncaught: ApiError(500") != std::string::npos; }));
    dropOnTimeline(container, id, TextDrag{}, 0);
    dropOnTimeline(container, id, SoundDrag{.sound = sound("fx2", "sfx", 20)}, 2'000'000);
    // Three layers are the music, the whoosh and fx2, so the text drag before it added none.
    ASSERT_TRUE(test::spinFor([&] { return editor.project()->layers().size() == 3; }));
    // A sound of 20 ms is stretched to a layer of 30 ms, the shortest seen here.
    EXPECT_EQ(editor.project()->layers().back()->end() - editor.project()->layers().back()->start(), 30);
}

}  // namespace

}  // namespace library_sounds_test
}  // namespace tessaro
