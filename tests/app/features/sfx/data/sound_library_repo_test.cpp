/*
 * Tests the sound repository against a fake web side and a fake clock, with real files in
 * temporary folders. Downloads stay pending until a test releases them, which makes it possible to
 * look at the state in between, such as two callers waiting on one request. Catalogue replies are
 * queued before the call that consumes them. Time limits are reached by advancing the fake
 * scheduler, so no test waits for real seconds. Failures that the repository absorbs are checked
 * through the text added to the application log.
 */
#include "features/sfx/data/sound_library_repo.h"

#include "../../catalog/application/pump.h"
#include "core/app_log.h"
#include "core/media_paths.h"
#include "toolkit/base/files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A web side whose answers the test releases by hand.
struct FakeWeb {
    // One download the repository has started. Completing release with true writes the file and
    // ends the request; false makes it throw. Until then the caller stays suspended.
    struct Download {
        std::string url, file;
        tk::Completer<bool> release;
    };
    std::vector<std::string> catalogLangs;
    // Answers are taken from the front, one per request. A test must queue one before each
    // catalogue call that reaches the web, because front() on an empty deque is undefined.
    std::deque<tk::Future<Json>> catalogReplies;
    std::vector<std::shared_ptr<Download>> downloads;
    std::string base = "https://api.test";

    // Takes the future by value so that it lives in the coroutine frame. The lambda that calls
    // this returns at once, and its local copy is gone by the time the answer comes.
    static QCoro::Task<Json> awaitJson(tk::Future<Json> f) { co_return co_await f; }
    // The shared pointer is held by value for the same reason: the download must outlive the
    // lambda that created it. On failure nothing is written, so a test that needs a partial file
    // has to create it.
    static QCoro::Task<> runDownload(std::shared_ptr<Download> d) {
        const bool ok = co_await d->release.future();
        if (!ok) throw std::runtime_error("download_failed");
        tk::writeFileAtomically(d->file, std::string("m4a bytes"));
    }

    // The callbacks capture this, so the FakeWeb must outlive any repository built from it. The
    // base address is read at each call, which lets a test change it between requests.
    SoundLibraryRepo::Web web() {
        return SoundLibraryRepo::Web{
            [this](std::string lang) -> QCoro::Task<Json> {
                catalogLangs.push_back(lang);
                tk::Future<Json> next = catalogReplies.front();
                catalogReplies.pop_front();
                return awaitJson(next);
            },
            [this](std::string url, std::string file) -> QCoro::Task<> {
                auto d = std::make_shared<Download>();
                d->url = std::move(url);
                d->file = std::move(file);
                downloads.push_back(d);
                return runDownload(d);
            },
            [this] { return base; }};
    }
    // The future stays valid after the local completer is gone. It is already completed, so the
    // repository gets its answer without the test having to release anything.
    void replyCatalog(Json reply) {
        tk::Completer<Json> c;
        c.complete(std::move(reply));
        catalogReplies.push_back(c.future());
    }
    void failCatalog() {
        tk::Completer<Json> c;
        c.completeError(std::make_exception_ptr(std::runtime_error("offline")));
        catalogReplies.push_back(c.future());
    }
};

class SoundLibraryTest : public ::testing::Test {
protected:
    // The order matters: the log must exist before its size is taken, and the fake scheduler must
    // be current before MediaPaths starts work that the pump then drives to completion.
    void SetUp() override {
        AppLog::init(AppDirs::support());
        logStart = tk::tryReadFile(*AppLog::path()).value_or("").size();
        previous = tk::Scheduler::setCurrent(&fake);
        MediaPaths::init(home.path().toStdString(), std::filesystem::path(empty.path().toStdString()));
        const tk::Future<bool> ready = MediaPaths::ready();
        test::pumpUntil(fake, [&] { return ready.isCompleted(); });
    }
    void TearDown() override {
        // Runs while the fake scheduler is still current. The previous one is restored afterwards
        // because the fake is a member and is destroyed with the fixture.
        MediaPaths::reset();
        tk::Scheduler::setCurrent(previous);
    }
    // Returns just the text logged since SetUp, so entries left in the log by earlier tests can't
    // satisfy a check.
    std::string newLog() const { return tk::tryReadFile(*AppLog::path()).value_or("").substr(logStart); }
    // Dereferences the library folder, so it may be called only while MediaPaths is ready, not
    // after a reset.
    fs::path lib(const std::string& name) const { return *MediaPaths::libDir() / name; }

    QTemporaryDir home, empty;
    tk::FakeScheduler fake;
    tk::Scheduler* previous = nullptr;
    std::size_t logStart = 0;
    FakeWeb web;
    // Declared after web because its initialiser uses it. That order also destroys the repository
    // first, while the callbacks it holds still point to a live object.
    SoundLibraryRepo repo{web.web()};
};

LibSoundPtr libSound(std::string id, std::optional<std::string> url = std::nullopt) {
    auto s = std::make_shared<LibSound>();
    s->id = std::move(id);
    s->url = std::move(url);
    return s;
}

// Both calls start before the download is released, so the second finds the first still in flight
// and must join it instead of requesting again.
TEST_F(SoundLibraryTest, ConcurrentCallsShareOneDownload) {
    auto a = test::start(repo.ensure(libSound("s1")));
    auto b = test::start(repo.ensure(libSound("s1")));
    test::pumpUntil(fake, [] { return true; });
    ASSERT_EQ(web.downloads.size(), 1u);
    EXPECT_EQ(web.downloads[0]->url, "https://api.test/v2/sounds/s1.m4a");
    // The download goes to a ".part" name and takes its final name after success. A transfer that
    // was cut off therefore never looks like a finished sound.
    EXPECT_EQ(web.downloads[0]->file, lib("s1.m4a.part").string());
    web.downloads[0]->release.complete(true);
    EXPECT_EQ(test::finish(fake, a), "lib:s1");
    EXPECT_EQ(test::finish(fake, b), "lib:s1");
    EXPECT_TRUE(SoundLibraryRepo::isLocal("lib:s1"));
    EXPECT_FALSE(fs::exists(lib("s1.m4a.part")));

    // Present now: nothing is fetched.
    test::finish(fake, test::start(repo.ensure(libSound("s1"))));
    EXPECT_EQ(web.downloads.size(), 1u);

    // A failure reaches both callers, leaves no partial file, and the next call tries again.
    auto c = test::start(repo.ensure(libSound("s2")));
    auto d = test::start(repo.ensure(libSound("s2")));
    test::pumpUntil(fake, [] { return true; });
    ASSERT_EQ(web.downloads.size(), 2u);
    // The fake writes nothing when it fails, so the test plants the leftover itself to prove that
    // the repository deletes it.
    tk::writeFileAtomically(lib("s2.m4a.part"), std::string("cut short"));
    web.downloads[1]->release.complete(false);
    EXPECT_THROW(test::finish(fake, c), std::runtime_error);
    EXPECT_THROW(test::finish(fake, d), std::runtime_error);
    EXPECT_FALSE(fs::exists(lib("s2.m4a.part")));
    EXPECT_FALSE(fs::exists(lib("s2.m4a")));
    auto e = test::start(repo.ensure(libSound("s2")));
    test::pumpUntil(fake, [] { return true; });
    // The count going from 2 to 3 shows that a failed download isn't remembered: the new call
    // starts its own request instead of receiving the old error.
    EXPECT_EQ(web.downloads.size(), 3u);
    web.downloads[2]->release.complete(true);
    test::finish(fake, e);
}

TEST_F(SoundLibraryTest, EmptyFilesAndHostileIds) {
    // A file of zero bytes counts as missing, so ensure must fetch it again and replace it, after
    // which the same reference is local.
    tk::writeFileAtomically(lib("empty.m4a"), std::string());
    EXPECT_FALSE(SoundLibraryRepo::isLocal("lib:empty"));
    auto a = test::start(repo.ensure(libSound("empty")));
    test::pumpUntil(fake, [] { return true; });
    ASSERT_EQ(web.downloads.size(), 1u);
    web.downloads[0]->release.complete(true);
    test::finish(fake, a);
    EXPECT_TRUE(SoundLibraryRepo::isLocal("lib:empty"));

    // These ids would leave the library folder or name no file in it. They must be refused before
    // the web is asked, hence the unchanged download count below.
    for (const char* id : {"../../.config/autostart/x", "..", ".", "a/b", ""}) {
        EXPECT_THROW(test::finish(fake, test::start(repo.ensure(libSound(id)))), SoundLibraryError) << id;
    }
    EXPECT_EQ(web.downloads.size(), 1u);
    EXPECT_NE(newLog().find("sound library: refused reference lib:../../.config/autostart/x"), std::string::npos);

    // Ids are percent-encoded in addresses.
    EXPECT_EQ(repo.fileUrl("a b?#é"), "https://api.test/v2/sounds/a%20b%3F%23%C3%A9.m4a");
}

TEST_F(SoundLibraryTest, NotReadyBeforeTheFoldersAreKnown) {
    // Undoes what SetUp prepared, so the repository has no folder to write to. The call must fail
    // with its own error before it reaches the web.
    MediaPaths::reset();
    try {
        test::finish(fake, test::start(repo.ensure(libSound("early"))));
        // Reached only if nothing was thrown. It records a failure without throwing, so the
        // handler below doesn't swallow it.
        ADD_FAILURE() << "no error";
    } catch (const SoundLibraryError& e) {
        EXPECT_STREQ(e.what(), "sound library not ready");
    }
    EXPECT_TRUE(web.downloads.empty());
    EXPECT_FALSE(SoundLibraryRepo::cacheFileOf("en"));
}

TEST_F(SoundLibraryTest, OwnAddressesOnlyWhenSafe) {
    // One row pairs the service address with the address a sound carries, if it has one, and the
    // address that must be requested.
    struct Case {
        std::string base;
        std::optional<std::string> own;
        std::string expected;
    };
    // An https address is taken even from another host. Plain http is taken only for the service's
    // own loopback address with the same port, so 9999 against 8080 is refused. Anything refused
    // falls back to the address built from the id.
    const std::vector<Case> cases{
        {"http://127.0.0.1:8080", "https://cdn.example/a.m4a", "https://cdn.example/a.m4a"},
        {"http://127.0.0.1:8080", "http://cdn.example/a.m4a", "http://127.0.0.1:8080/v2/sounds/x.m4a"},
        {"http://127.0.0.1:8080", "file:///etc/passwd", "http://127.0.0.1:8080/v2/sounds/x.m4a"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/files/a.m4a", "http://127.0.0.1:8080/files/a.m4a"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:9999/files/a.m4a", "http://127.0.0.1:8080/v2/sounds/x.m4a"},
        {"http://127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080/v2/sounds/x.m4a"},
        // The service's own host in the clear over the network: the previews' rule, its own address.
        {"http://svc.example:8080", "http://svc.example:8080/files/a.m4a", "http://svc.example:8080/v2/sounds/x.m4a"},
        {"https://svc.example", "http://svc.example/files/a.m4a", "https://svc.example/v2/sounds/x.m4a"}};
    for (const Case& c : cases) {
        web.base = c.base;
        // The previous round left this file behind. Without the removal, ensure would find the
        // sound present and start no download to inspect.
        fs::remove(lib("x.m4a"));
        auto run = test::start(repo.ensure(libSound("x", c.own)));
        test::pumpUntil(fake, [] { return true; });
        ASSERT_FALSE(web.downloads.empty());
        EXPECT_EQ(web.downloads.back()->url, c.expected) << c.base << " " << c.own.value_or("none");
        web.downloads.back()->release.complete(true);
        test::finish(fake, run);
    }
}

// Builds a project with one audio layer per path, numbered a0, a1 and so on, and optional music.
// The text layer contains "lib:t1" as a decoy: it is text, not a reference, and must not cause a
// download.
ProjectPtr projectWith(std::vector<std::string> layerPaths, std::optional<std::string> music) {
    LayerList layers;
    int n = 0;
    for (auto& p : layerPaths) layers.push_back(AudioLayer::make({.id = "a" + std::to_string(n++)}, {.path = p}));
    layers.push_back(TextLayer::make({.id = "t"}, {.text = "lib:t1"}));
    MusicSettings m;
    m.trackPath = std::move(music);
    return Project::make({.id = "prj_s", .settings = EditSettings().copyWith({.music = m}), .layers = std::move(layers)});
}

TEST_F(SoundLibraryTest, ProjectCheckFetchesMissingSoundsWithinTwentySeconds) {
    tk::writeFileAtomically(lib("here.m4a"), std::string("x"));
    // Of the six paths, the repeated l1 counts once, "here" is already on disk, the plain path
    // isn't a library reference and the last one is refused. That leaves l1 and whoosh, followed
    // by the music m1.
    const ProjectPtr p = projectWith({"lib:l1", "sfx:whoosh", "lib:here", "lib:l1", "/tmp/plain.m4a", "lib:../evil"},
                                     std::string("lib:m1"));
    auto check = test::start(repo.ensureProject(p));
    test::pumpUntil(fake, [] { return true; });
    std::vector<std::string> urls;
    for (const auto& d : web.downloads) urls.push_back(d->url);
    EXPECT_EQ(urls, (std::vector<std::string>{"https://api.test/v2/sounds/l1.m4a", "https://api.test/v2/sounds/whoosh.m4a",
                                              "https://api.test/v2/sounds/m1.m4a"}));
    // An "sfx:" sound uses the same web address form as a "lib:" one but is stored in the separate
    // sfx folder.
    EXPECT_EQ(web.downloads[1]->file, (*MediaPaths::sfxDir() / "whoosh.m4a.part").string());
    for (auto& d : web.downloads) d->release.complete(true);
    // Finishes without throwing although one reference was refused: the project check logs what it
    // couldn't get instead of failing.
    test::finish(fake, check);
    // The hostile id is the only failure.
    EXPECT_NE(newLog().find("sound library: project prj_s sounds missing (not a sound reference: lib:../evil)"),
              std::string::npos);

    // An "sfx:" music gets nothing; a download that hangs is given up after 20 s, logged.
    const std::size_t before = web.downloads.size();
    auto slow = test::start(repo.ensureProject(projectWith({"lib:slow"}, std::string("sfx:riser"))));
    test::pumpUntil(fake, [] { return true; });
    ASSERT_EQ(web.downloads.size(), before + 1);
    // Stops one millisecond short of the limit, where the check must still be waiting. The 1 ms
    // step that follows reaches exactly 20000 ms.
    fake.advance(19999ms);
    test::pumpUntil(fake, [] { return true; });
    EXPECT_FALSE(*slow.done);
    fake.advance(1ms);
    test::finish(fake, slow);
    EXPECT_NE(newLog().find("sound library: project prj_s sounds missing (project sounds took longer than 20000 ms)"),
              std::string::npos);
    // The download goes on and is shared with the next caller.
    auto again = test::start(repo.ensure(libSound("slow")));
    test::pumpUntil(fake, [] { return true; });
    // The unchanged count proves that the time limit ended just the project check, not the
    // transfer, so this caller joins the request already running.
    EXPECT_EQ(web.downloads.size(), before + 1);
    web.downloads.back()->release.complete(true);
    test::finish(fake, again);
}

TEST_F(SoundLibraryTest, CatalogueFromServerCacheOrBuiltIns) {
    const Json reply = Json::parse(R"({"sounds": [{"id": "s1", "title": "One"}], "license_note": "n"})");
    // With no server and no cache file yet, the built-in catalogue is the last resort. It follows
    // the requested language and is marked offline.
    web.failCatalog();
    auto first = test::finish(fake, test::start(repo.catalog("fr")));
    EXPECT_TRUE(first->offline);
    EXPECT_EQ(first->categories[1].name, "Pop & texte");
    EXPECT_NE(newLog().find("sound library: catalogue unavailable (offline)"), std::string::npos);

    // After an offline answer the server is asked again; its reply is cached as a file.
    web.replyCatalog(reply);
    auto second = test::finish(fake, test::start(repo.catalog("fr")));
    EXPECT_FALSE(second->offline);
    EXPECT_EQ(second->sounds.size(), 1u);
    const fs::path cache = lib("catalog-fr.json");
    // The cache file may be written after the catalogue has been returned, so the test pumps until
    // it appears instead of checking once.
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return fs::exists(cache); }));
    // The whole reply is stored, including fields such as license_note, not just the parsed
    // sounds.
    EXPECT_EQ(Json::parse(tk::readFile(cache)), reply);
    // Kept for the run: no further request.
    EXPECT_EQ(test::finish(fake, test::start(repo.catalog("fr"))), second);
    EXPECT_EQ(web.catalogLangs, (std::vector<std::string>{"fr", "fr"}));

    // Another run: a reply without sounds and a slow server both fall back to the cache file.
    SoundLibraryRepo next(web.web());
    web.replyCatalog(Json::parse(R"({"sounds": []})"));
    auto cached = test::finish(fake, test::start(next.catalog("fr")));
    EXPECT_EQ(cached->sounds.size(), 1u);
    // The reply without sounds must not overwrite the good cache, or the next run would have
    // nothing to fall back to.
    EXPECT_EQ(Json::parse(tk::readFile(cache)), reply);
    SoundLibraryRepo slow(web.web());
    tk::Completer<Json> never;
    // This future stays open, so the request can end only through the 8000 ms limit, reached below
    // by moving the fake clock.
    web.catalogReplies.push_back(never.future());
    auto waiting = test::start(slow.catalog("fr"));
    fake.advance(8000ms);
    EXPECT_EQ(test::finish(fake, waiting)->sounds.size(), 1u);
    EXPECT_NE(newLog().find("sound library: catalogue unavailable (sound catalogue request took longer than 8000 ms)"),
              std::string::npos);
    // The request given up on still ends before the test does, so no frame is left waiting for it.
    never.completeError(std::make_exception_ptr(std::runtime_error("gone")));
    // Runs the continuation woken by the error now, while the repository and the fake scheduler it
    // belongs to still exist.
    fake.flushMicrotasks();
}

}  // namespace
}  // namespace tessaro
