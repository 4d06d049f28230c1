// The web clients against a service that misbehaves on purpose: redirects to another host,
// replies that never end or are huge, replies that trickle, and documents that name files of
// this machine. Every server is a fake on 127.0.0.1; the clocks are short ones given to the
// clients, and each call is only guarded against hanging.
#include "features/account/application/account_controller.h"
#include "features/account/data/server_project_import.h"
#include "features/account/data/tessaro_v2.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "features/projects/domain/project_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Well above the clocks these tests set, the longest being 10 seconds, so reaching it means a call
// hung rather than ran slowly.
constexpr auto kHangGuard = std::chrono::seconds(30);

void runGuarded(QCoro::Task<> task) { runTask(std::move(task), kHangGuard); }

// The failure of a task, as the exception it raised; a test failure when it succeeded.
std::exception_ptr failureOfTask(QCoro::Task<> task) {
    try {
        runGuarded(std::move(task));
    } catch (const TaskTimeout&) {
        // TaskTimeout is caught ahead of the catch-all so that a hang fails the test. Otherwise it
        // would be returned like any other exception and could pass for the failure a test waits
        // for.
        ADD_FAILURE() << "the call did not end";
        return std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
    // Success is reported here and null is returned. transportKind and textOf both accept null, so
    // the caller's next checks fail in the normal way instead of rethrowing nothing.
    ADD_FAILURE() << "the call succeeded";
    return nullptr;
}

// Rethrows the stored exception to get its type back. Null or another exception type gives
// nullopt, which equals no kind, so a comparison with an expected kind fails.
std::optional<TransportError::Kind> transportKind(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const TransportError& t) {
        return t.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// Gives the what() text of a stored exception, or an empty string for null and for anything not
// derived from std::exception.
std::string textOf(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
    }
    return {};
}

// Awaits a task and discards its value, so calls with different result types fit the one
// QCoro::Task<> signature of the case tables. Exceptions still pass through the co_await. The task
// is a by-value parameter and so lives in the coroutine frame until it ends.
template <typename T>
QCoro::Task<> dropResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The process's resident memory: its peak since the last reset, against where it stood then.
struct PeakMemory {
    std::int64_t baseKb = 0;
    // False when the peak could not be brought down to the current level; growth would then
    // include earlier peaks, so the tests skip their memory checks.
    bool resettable = false;

    // Finds the line that starts with name and parses the number after it. For "VmRSS:   5120 kB"
    // stoll skips the blanks, stops at the unit and gives 5120. A missing field gives 0.
    static std::int64_t fieldKb(const char* name) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(name, 0) == 0) return std::stoll(line.substr(std::strlen(name)));
        }
        return 0;
    }
    PeakMemory() {
        // Writing 5 to clear_refs makes Linux reset the peak (VmHWM) to the current resident size.
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the readings below.
        std::ofstream("/proc/self/clear_refs") << "5";
        baseKb = fieldKb("VmRSS:");
        // The peak may sit a little above the base even after a reset, so 4096 kB (4 MiB) of slack
        // is allowed.
        resettable = fieldKb("VmHWM:") <= baseKb + 4096;
    }
    // The fields are in kB, so the difference is scaled to bytes: a peak 2048 kB above the base
    // gives 2097152.
    std::int64_t growthBytes() const { return (fieldKb("VmHWM:") - baseKb) * 1024; }
};

// Every file under a folder, with its size.
std::map<std::string, qint64> filesUnder(const QString& folder) {
    std::map<std::string, qint64> out;
    // Hidden and system files are included so that a leftover temporary file shows up too. A
    // folder that does not exist gives an empty map, which the tests count as nothing left behind.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out[it.filePath().toStdString()] = it.fileInfo().size();
    }
    return out;
}

// ---- redirects --------------------------------------------------------------------------------

struct CredentialCall {
    const char* name;
    const char* method;
    const char* path;
    // Receives the rig of its own case, so the call starts only once that rig has its routes and
    // tokens.
    std::function<QCoro::Task<>(ApiRig&)> run;
    bool failureIgnored = false;  // the client swallows the failure (revoking at logout)
};

TEST(HostileService, NoCredentialFollowsARedirectToAnotherHost) {
    const std::string password = "pw-Secret-123";
    const std::string llmKey = "sk-own-key-0123456789";
    const std::vector<CredentialCall> calls = {
        {"me", "GET", "/v1/me", [](ApiRig& r) { return dropResult(r.api->me()); }},
        {"password sign-in", "POST", "/auth/password",
         [&](ApiRig& r) { return dropResult(r.api->login("who@example.com", password)); }},
        {"registration", "POST", "/auth/register",
         [&](ApiRig& r) { return dropResult(r.api->register_("who@example.com", password, "en", std::nullopt)); }},
        {"code exchange", "POST", "/token",
         [](ApiRig& r) { return dropResult(r.api->exchangeCode("the-code", "the-verifier-0123456789")); }},
        {"token refresh", "POST", "/token",
         [](ApiRig& r) {
             // This sign-in replaces the one the loop made. With 0 as its third argument, me() has
             // to go to /token first, and that is the route this case redirects.
             r.signIn("acc-token-1", "ref-token-1", 0);
             return dropResult(r.api->me());
         }},
        {"revoke at logout", "POST", "/revoke", [](ApiRig& r) { return r.api->logout(); }, true},
        {"support", "POST", "/v1/support", [](ApiRig& r) { return r.api->support("s", "m", "d", std::nullopt); }},
        {"passkeys", "GET", "/auth/passkeys", [](ApiRig& r) { return dropResult(r.api->passkeys()); }},
        {"project download", "GET", "/v1/projects/p1", [](ApiRig& r) { return dropResult(r.api->getProject("p1")); }},
        {"project upload (sync)", "PUT", "/v1/projects/p1",
         [](ApiRig& r) { return dropResult(r.api->putProject("p1", Json{{"v", 2}}, 3)); }},
        {"media announce", "POST", "/v1/projects/p1/media",
         [](ApiRig& r) {
             // The upload reads a real file, so one is written and closed first; closing flushes
             // the four bytes to disk.
             const QString file = r.dir.path() + "/clip.mp4";
             QFile f(file);
             f.open(QIODevice::WriteOnly);
             f.write("data");
             f.close();
             return dropResult(r.api->uploadMedia("p1", file.toStdString(), "source", {}));
         }},
        {"AI command with an own key", "POST", "/v2/ai/command",
         [&](ApiRig& r) {
             auto v2 = std::make_shared<TessaroV2>(
                 r.api, "en", [&]() -> QCoro::Task<std::optional<std::string>> { co_return "openai " + llmKey; });
             // The client is passed as a parameter, not captured. A coroutine copies its
             // parameters into its frame, while captures stay in the lambda object, a temporary
             // here that is gone before the task is awaited.
             return [](std::shared_ptr<TessaroV2> c) -> QCoro::Task<> {
                 QCoro::Task<Json> asking = c->command("p1", "hi", 0, std::nullopt, std::nullopt);
                 co_await std::move(asking);
             }(v2);
         }},
    };
    // The calls take these in turn through n % 5: the first gets 301, the sixth 301 again, the
    // twelfth 302. Clients commonly turn a POST into a GET for some of these codes, while 307 and
    // 308 keep method and body. Inserting a row shifts the code of each later row.
    const int statuses[] = {301, 302, 303, 307, 308};
    int n = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        FakeHttpServer elsewhere;
        // The second host answers everything with a plausible token reply, so a followed redirect
        // would tend to look like a success and would be counted below.
        elsewhere.route("*", "/*", Response::json({{"access_token", "x"}, {"refresh_token", "y"}}));
        ApiRig rig;
        rig.signIn("acc-token-1", "ref-token-1");
        const int status = statuses[n++ % 5];
        rig.server.route(c.method, c.path, [&, status](const FakeHttpServer::Request& r) {
            Response moved = Response::text("", status);
            // The Location repeats the request target on the other host, so a client that followed
            // it would send the same call there.
            moved.headers = {{"Location", elsewhere.url(r.target)}};
            return moved;
        });
        if (c.failureIgnored) {
            // A swallowed failure cannot be asserted on, so this call merely has to finish; the
            // request counts below still check it.
            runGuarded(c.run(rig));
        } else {
            const auto failure = failureOfTask(c.run(rig));
            // The client's own clients say "offline"; the web-service client says why.
            if (std::string(c.path).rfind("/v2/", 0) != 0) {
                EXPECT_EQ(transportKind(failure), TransportError::Kind::redirect) << textOf(failure);
            }
        }
        // Exactly one request shows that the call did reach the redirecting route and was not
        // retried after the refusal. Without it, a call that sent nothing would also pass the zero
        // check on the other host.
        EXPECT_EQ(rig.server.requestsTo(c.method, c.path).size(), 1u);
        EXPECT_EQ(elsewhere.requestCount(), 0u) << "status " << status;
    }

    // The transcription server's key stays with it too.
    FakeHttpServer transcriber, elsewhere;
    transcriber.route("POST", "/api/v1/transcribe", [&](const FakeHttpServer::Request&) {
        // 307 asks the client to repeat the POST with its body, the case in which the recording
        // would travel on as well as the key.
        Response moved = Response::text("", 307);
        moved.headers = {{"Location", elsewhere.url("/api/v1/transcribe")}};
        return moved;
    });
    QTemporaryDir dir;
    QFile audio(dir.path() + "/a.wav");
    audio.open(QIODevice::WriteOnly);
    audio.write("RIFFdata");
    audio.close();
    ServerTranscriptionService server(transcriber.url("/api"), "0123456789abcdef0123456789abcdef0123456789abcdef");
    const auto failure = failureOfTask(dropResult(server.transcribe("s", audio.fileName().toStdString())));
    EXPECT_NE(textOf(failure).find("redirect"), std::string::npos) << textOf(failure);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// A plain download carries nothing secret: it may follow a redirect, but only to https (or,
// in tests, loopback http), and never to a file of this machine.
TEST(HostileService, DownloadsFetchOnlyServiceAddresses) {
    // First an allowed redirect is downloaded to show that following works, then a list of
    // addresses must fail without leaving a file.
    ApiRig rig;
    const QString target = rig.dir.path() + "/dl/file.bin";
    rig.server.route("GET", "/real", Response::text("payload", 200, "application/octet-stream"));
    Response moved = Response::text("", 302);
    moved.headers = {{"Location", rig.server.url("/real")}};
    rig.server.route("GET", "/moved", moved);
    runGuarded(rig.api->download(rig.server.url("/moved"), target.toStdString()));
    QFile got(target);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "payload");
    got.close();
    // The good download is removed so that the last check, an empty dl folder, speaks only of the
    // refused addresses.
    QFile::remove(target);

    Response toFile = Response::text("", 302);
    toFile.headers = {{"Location", "file:///etc/hostname"}};
    rig.server.route("GET", "/to-file", toFile);
    // Two kinds are told apart: refused is for an address that is not accepted as given, redirect
    // for an accepted address whose reply points somewhere not allowed. Only the /to-file row
    // reaches the server first.
    const struct {
        std::string url;
        TransportError::Kind kind;
    } refused[] = {
        {"file:///etc/hostname", TransportError::Kind::refused},
        {"file:" + rig.dir.path().toStdString() + "/secret", TransportError::Kind::refused},
        {"http://example.com/a.mp4", TransportError::Kind::refused},
        {"ftp://127.0.0.1/a.mp4", TransportError::Kind::refused},
        {"/etc/hostname", TransportError::Kind::refused},
        {rig.server.url("/to-file"), TransportError::Kind::redirect},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(transportKind(failureOfTask(rig.api->download(c.url, target.toStdString()))), c.kind);
    }
    EXPECT_TRUE(filesUnder(rig.dir.path() + "/dl").empty());
}

// ---- size -----------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    // Served for both /v1/me and every path under /v2/, so one reply meets whichever endpoint run
    // calls.
    Response reply;
    std::function<QCoro::Task<>(ApiRig&)> run;
};

// A reply with a body of the given number of filler bytes, whose size the client can learn from
// the head.
Response announced(std::uint64_t bytes) {
    Response r;
    r.fill = bytes;
    return r;
}

// Replies that say they are larger than their limit fail at their head.
TEST(HostileService, HugeRepliesFailWithoutFillingMemory) {
    // 8 MiB, far below the 256 MiB asset, so the download case has to stop at the limit given in
    // the options.
    constexpr std::int64_t kDownloadLimit = 8LL * 1024 * 1024;
    const std::vector<SizeCase> cases = {
        {"me, 256 MB", announced(256ull << 20), [](ApiRig& r) { return dropResult(r.api->me()); }},
        {"catalog, 256 MB", announced(256ull << 20),
         [](ApiRig& r) { return dropResult(r.api->getConditional(std::nullopt, {{"build", "20"}})); }},
        {"AI job, 64 MB", announced(64ull << 20),
         [](ApiRig& r) {
             // The api is a parameter and v2 a local, so both live in the coroutine frame and
             // outlast the awaited request. The jobs row below depends on the same thing.
             return [](std::shared_ptr<TessaroApi> api) -> QCoro::Task<> {
                 TessaroV2 v2(api);
                 QCoro::Task<Json> asking = v2.job("j1");
                 co_await std::move(asking);
             }(r.api);
         }},
        {"AI jobs list, 256 MB", announced(256ull << 20),
         [](ApiRig& r) {
             return [](std::shared_ptr<TessaroApi> api) -> QCoro::Task<> {
                 TessaroV2 v2(api);
                 QCoro::Task<Json> asking = v2.jobs(false);
                 co_await std::move(asking);
             }(r.api);
         }},
        {"asset download, 256 MB", announced(256ull << 20),
         [](ApiRig& r) { return r.api->download(r.server.url("/v1/me"), (r.dir.path() + "/dl/a.mp4").toStdString()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessaroApi::Options o;
        o.downloadLimit = kDownloadLimit;
        ApiRig rig(o);
        rig.signIn("acc-token-1", "ref-token-1");
        rig.server.route("*", "/v1/me", c.reply);
        rig.server.route("*", "/v2/*", c.reply);
        // Created after the rig is set up and right before the call, so the growth measured is
        // that of the call alone.
        const PeakMemory memory;
        const auto failure = failureOfTask(c.run(rig));
        // The start of the row's name picks the check: rows named "AI…" go through TessaroV2,
        // whose failure reads "offline" and carries no transport kind here. Renaming a row can
        // therefore change what is asserted.
        if (std::string(c.name).rfind("AI", 0) == 0) {
            EXPECT_NE(textOf(failure).find("offline"), std::string::npos) << textOf(failure);
        } else {
            EXPECT_EQ(transportKind(failure), TransportError::Kind::tooLarge) << textOf(failure);
        }
        // The reply was cut off near its limit (the catalog's is the largest, 16 MiB), not read on.
        EXPECT_LT(rig.server.fillerSent(), 48ull << 20);
        // A 256 MiB reply held whole would exceed 96 MiB. The 64 MiB job would not, so for that
        // row the 48 MiB bound on bytes sent is the one that matters.
        if (memory.resettable) {
            EXPECT_LT(memory.growthBytes(), 96LL << 20);
        }
        // A download that fails must not leave a partial file either.
        EXPECT_TRUE(filesUnder(rig.dir.path() + "/dl").empty());
    }

    // A busy interface thread: the network layer's own thread takes no more than a piece while
    // nobody reads, so the reply is not drawn on into memory before its head is even looked at.
    {
        TessaroApi::Options o;
        o.downloadLimit = kDownloadLimit;
        ApiRig rig(o);
        rig.signIn("acc-token-1", "ref-token-1");
        // The answer starts a little after the request came, and this thread is busy by then.
        std::atomic<bool> asked = false;
        rig.server.route("*", "/v1/me", [&](const FakeHttpServer::Request&) {
            asked = true;
            Response r = announced(256ull << 20);
            // The timer ticks each millisecond and sees asked almost at once, then sleeps 1500 ms.
            // With the reply held back 200 ms, it starts arriving during that sleep and has about
            // 1300 ms in which nobody reads.
            r.delay = std::chrono::milliseconds(200);
            return r;
        });
        bool blocked = false;
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [&] {
            // Blocks once, and only after the request has arrived; sleeping earlier would delay
            // the request itself and not the reading of its reply.
            if (blocked || !asked) return;
            blocked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        busy.start(1);
        const auto failure = failureOfTask(dropResult(rig.api->me()));
        // Proves that the busy period did happen; without it the checks below could pass on an
        // ordinary, undisturbed call.
        EXPECT_TRUE(blocked);
        EXPECT_EQ(transportKind(failure), TransportError::Kind::tooLarge) << textOf(failure);
        EXPECT_LT(rig.server.fillerSent(), 48ull << 20);
    }

    // The transcription reply has its own cap.
    FakeHttpServer transcriber;
    transcriber.route("POST", "/api/v1/transcribe", announced(64ull << 20));
    QTemporaryDir dir;
    QFile audio(dir.path() + "/a.wav");
    audio.open(QIODevice::WriteOnly);
    audio.write("RIFFdata");
    audio.close();
    // The last argument is the reply cap, 1 << 20 bytes or 1 MiB, against an announced 64 MiB. The
    // 10 second clock leaves room for the cap to act first.
    ServerTranscriptionService server(transcriber.url("/api"), std::nullopt, std::chrono::seconds(10), 1 << 20);
    const PeakMemory memory;
    const auto failure = failureOfTask(dropResult(server.transcribe("s", audio.fileName().toStdString())));
    // The whole text is compared, so the cap must be reported in MiB and match the value passed
    // above.
    EXPECT_EQ(textOf(failure), "transcribe: the reply is larger than 1 MiB");
    if (memory.resettable) {
        EXPECT_LT(memory.growthBytes(), 96LL << 20);
    }
}

// A reply that streams without end and announces no length. Qt's network layer hands the
// body over in pieces of up to 8 MiB and, under a flood, may stop handing over at all; so the
// call ends at its size limit or, failing that, at its deadline, and memory stays bounded
// either way.
TEST(HostileService, EndlessRepliesEndWithinTheirLimitsAndMemory) {
    TessaroApi::Options o;
    o.downloadLimit = 8LL * 1024 * 1024;
    // Bounds the calls that are not downloads; the download has its own idle and rate clocks, set
    // next. All are short so that a stalled flood ends long before the 30 second guard.
    o.timeouts.total = std::chrono::milliseconds(3000);
    o.downloadClocks.idle = std::chrono::milliseconds(2000);
    o.downloadClocks.rateGrace = std::chrono::milliseconds(2000);
    Response flood;
    flood.endless = true;
    const std::vector<SizeCase> cases = {
        {"me", flood, [](ApiRig& r) { return dropResult(r.api->me()); }},
        {"catalog", flood, [](ApiRig& r) { return dropResult(r.api->getConditional(std::nullopt, {{"build", "20"}})); }},
        {"asset download", flood,
         [](ApiRig& r) { return r.api->download(r.server.url("/v1/me"), (r.dir.path() + "/dl/a.mp4").toStdString()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApiRig rig(o);
        rig.signIn("acc-token-1", "ref-token-1");
        rig.server.route("*", "/v1/me", c.reply);
        rig.server.route("*", "/v2/*", c.reply);
        const PeakMemory memory;
        const auto failure = failureOfTask(c.run(rig));
        const auto kind = transportKind(failure);
        // Either ending is correct, depending on whether enough pieces were handed over to reach
        // the size limit before a clock ran out.
        EXPECT_TRUE(kind == TransportError::Kind::tooLarge || kind == TransportError::Kind::timeout) << textOf(failure);
        if (memory.resettable) {
            // This is the check that holds for both endings: an unlimited stream must not pile up
            // in memory while the call waits for its limit or deadline.
            EXPECT_LT(memory.growthBytes(), 96LL << 20);
        }
        EXPECT_TRUE(filesUnder(rig.dir.path() + "/dl").empty());
    }
}

// ---- time -------------------------------------------------------------------------------------

Response trickle() {
    Response r;
    r.endless = true;
    // One byte every 40 ms is about 25 bytes a second. Data keeps coming, so a clock that only
    // watches for silence is reset each time; a total or minimum-rate clock has to end the call.
    r.fillChunk = 1;
    r.chunkDelay = std::chrono::milliseconds(40);
    return r;
}

TEST(HostileService, TricklingRepliesEndAtTheirDeadline) {
    TessaroApi::Options o;
    // About 12 bytes arrive in 500 ms, far too few for any size limit, so the expected kind is
    // timeout alone.
    o.timeouts.total = std::chrono::milliseconds(500);
    // The minimum is 1048576 bytes a second against roughly 25 delivered, so the download fails
    // soon after its 300 ms of grace.
    o.downloadClocks.minBytesPerSecond = 1 << 20;
    o.downloadClocks.rateGrace = std::chrono::milliseconds(300);
    const std::vector<SizeCase> cases = {
        {"me", trickle(), [](ApiRig& r) { return dropResult(r.api->me()); }},
        {"catalog", trickle(), [](ApiRig& r) { return dropResult(r.api->getConditional(std::nullopt, {})); }},
        {"AI job", trickle(),
         [](ApiRig& r) {
             return [](std::shared_ptr<TessaroApi> api) -> QCoro::Task<> {
                 TessaroV2 v2(api);
                 QCoro::Task<Json> asking = v2.job("j1");
                 co_await std::move(asking);
             }(r.api);
         }},
        {"asset download", trickle(),
         [](ApiRig& r) { return r.api->download(r.server.url("/v1/me"), (r.dir.path() + "/dl/a.mp4").toStdString()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApiRig rig(o);
        rig.signIn("acc-token-1", "ref-token-1");
        rig.server.route("*", "/v1/me", c.reply);
        rig.server.route("*", "/v2/*", c.reply);
        const auto failure = failureOfTask(c.run(rig));
        if (std::string(c.name).rfind("AI", 0) == 0) {
            EXPECT_NE(textOf(failure).find("offline"), std::string::npos) << textOf(failure);
        } else {
            EXPECT_EQ(transportKind(failure), TransportError::Kind::timeout) << textOf(failure);
        }
        EXPECT_TRUE(filesUnder(rig.dir.path() + "/dl").empty());
    }

    FakeHttpServer transcriber;
    transcriber.route("POST", "/api/v1/transcribe", trickle());
    QTemporaryDir dir;
    QFile audio(dir.path() + "/a.wav");
    audio.open(QIODevice::WriteOnly);
    audio.write("RIFFdata");
    audio.close();
    HttpTimeouts clocks;
    // These clocks and the overall one are 5 seconds, far longer than the 300 ms grace, so the
    // rate rule is what ends the call. The "usable rate" text checked below confirms that.
    clocks.connect = clocks.head = clocks.idle = std::chrono::seconds(5);
    clocks.minBytesPerSecond = 1 << 20;
    clocks.rateGrace = std::chrono::milliseconds(300);
    ServerTranscriptionService server(transcriber.url("/api"), std::nullopt, std::chrono::seconds(5),
                                      ServerTranscriptionService::kMaxReplyBytes, clocks);
    const auto failure = failureOfTask(dropResult(server.transcribe("s", audio.fileName().toStdString())));
    EXPECT_NE(textOf(failure).find("usable rate"), std::string::npos) << textOf(failure);
}

// ---- server project import ------------------------------------------------------------------

struct HostileImportRig : ApiRig {
    // Uses dir from the base class, which is constructed before this member.
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "home";
    // Depends on root being declared above, since members are initialised in declaration order.
    // The lambda keeps its own copy of the path rather than a reference to the rig.
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    std::string id = newProjectId();
    QString secret;  // a private file of "this machine"

    explicit HostileImportRig(TessaroApi::Options o = {}) : ApiRig(o) {
        signIn("acc", "ref");
        // Placed beside the "home" root, not inside it, so it is outside the project folder and
        // must not turn up there.
        secret = dir.path() + "/id_rsa";
        QFile f(secret);
        f.open(QIODevice::WriteOnly);
        f.write("PRIVATE KEY");
    }
    QString projectDir() const { return QString::fromStdString((root / "projects" / id).string()); }
    QString mediaDir() const { return projectDir() + "/media"; }
    // Answers the project request with revision 1, the document and the list of media the
    // document's assets refer to by id.
    void serveProject(Json doc, Json media) {
        server.route("GET", "/v1/projects/" + id, Response::json({{"rev", 1}, {"doc", doc}, {"media", media}}));
    }
};

TEST(HostileService, ImportedDocumentsNeverNameLocalFiles) {
    HostileImportRig rig;
    rig.server.route("GET", "/files/*", Response::text("fetched", 200, "application/octet-stream"));
    const std::string secret = rig.secret.toStdString();
    // Longer than the 255 bytes common file systems allow for one name, so the import has to
    // shorten names and ids made from it.
    const std::string longName(4000, 'n');
    // Three entries point at the fake server and two at the private file through file: addresses.
    // The ids matter: sources and the poster below refer to them.
    const Json media = Json::array({
        {{"id", "ok"}, {"url", rig.server.url("/files/ok")}, {"name", "clip.mp4"}},
        {{"id", "long"}, {"url", rig.server.url("/files/long")}, {"name", longName + ".mp4"}},
        {{"id", std::string(4000, 'i')}, {"url", rig.server.url("/files/longid")}, {"name", "x.png"}},
        {{"id", "local"}, {"url", "file://" + secret}, {"name", "key.png"}},
        {{"id", "poster"}, {"url", "file://" + secret}, {"name", "poster.jpg"}},
    });
    // Covers the ways a source can name a file: through a served asset, an absolute path, a home
    // path, parent steps, a file: address, an asset that is itself local, and overlong names.
    const Json sources = Json::array({
        {{"id", "s1"}, {"path", "/x"}, {"asset", "ok"}},
        {{"id", "s2"}, {"path", secret}, {"kind", "image"}},
        {{"id", "s3"}, {"path", "~/.ssh/id_rsa"}},
        {{"id", "s4"}, {"path", "../../../../id_rsa"}},
        {{"id", "s5"}, {"path", "file://" + secret}, {"kind", "image"}},
        {{"id", "s6"}, {"path", "/x"}, {"asset", "local"}},
        {{"id", "s7"}, {"path", "/x"}, {"asset", "long"}},
        {{"id", "s8"}, {"path", "/x"}, {"asset", std::string(4000, 'i')}},
        {{"id", "s9"}, {"path", "/etc/" + longName}},
    });
    const Json layers = Json::array({
        {{"type", "image"}, {"id", "l1"}, {"path", secret}, {"start", 0}, {"end", 1000}},
        {{"type", "audio"}, {"id", "l2"}, {"path", "sfx:pop"}, {"start", 0}, {"end", 1000}},
    });
    rig.serveProject({{"v", 2},
                      {"sources", sources},
                      {"layers", layers},
                      {"poster", "poster"},
                      {"settings", {{"music", {{"p", secret}}}, {"background", {{"m", "file:///etc/passwd"}}}}}},
                     media);
    const ProjectPtr project = runTask(importServerProject(rig.api, rig.repo, rig.id), kHangGuard);

    const std::string folder = rig.mediaDir().toStdString() + "/";
    std::vector<std::string> paths;
    // Used only to visit: the callback records each path and returns it unchanged, so the project
    // is not altered.
    mapProjectPaths(
        project,
        [&](const std::string& p) {
            paths.push_back(p);
            return p;
        },
        true, true);
    // Nine sources, two layers, the music path and the background path make 13. The count shows
    // that entries without a usable file were kept and rewritten, not dropped.
    EXPECT_EQ(paths.size(), 13u);
    for (const std::string& p : paths) {
        // A built-in sound reference rather than a file path, so it must come through as it was.
        if (p == "sfx:pop") continue;
        // rfind with position 0 is a prefix test: each path must lie in the project's media
        // folder. The next check limits what follows that folder to kImportedNameBytes.
        EXPECT_EQ(p.rfind(folder, 0), 0u) << p;
        EXPECT_LE(p.size() - folder.size(), kImportedNameBytes) << p;
    }
    // The poster asset has a file: address, so the project must end up with no thumbnail at all.
    EXPECT_FALSE(project->thumbnailPath().has_value());
    // Only the three https assets were fetched; nothing else was read into the folder.
    const auto files = filesUnder(rig.projectDir());
    // One file each for ok, long and the 4000-character id.
    EXPECT_EQ(files.size(), 3u);
    for (const auto& [path, size] : files) EXPECT_EQ(size, 7) << path;  // "fetched"
    EXPECT_EQ(rig.server.requestsTo("GET", "/files/ok").size(), 1u);

    // Saved, the project carries no copy of a local file either.
    runTask(rig.repo->save(project), kHangGuard);
    EXPECT_FALSE(QFile::exists(rig.projectDir() + "/thumb.jpg"));
    for (const auto& [path, size] : filesUnder(rig.projectDir())) {
        QFile f(QString::fromStdString(path));
        // Asserted, because a file that failed to open would read as empty and pass the search for
        // the private text.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("PRIVATE KEY")) << path;
    }
}

TEST(HostileService, AFailedImportLeavesNothing) {
    const struct {
        const char* name;
        Response bad;
    } cases[] = {
        {"an asset answered 404", Response::text("gone", 404)},
        {"an asset larger than the limit", announced(64ull << 20)},
        {"an asset that trickles", trickle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessaroApi::Options o;
        // 1 MiB: the 2000-byte assets fit easily, while the announced 64 MiB one does not.
        o.downloadLimit = 1 << 20;
        o.downloadClocks.minBytesPerSecond = 1 << 20;
        o.downloadClocks.rateGrace = std::chrono::milliseconds(300);
        HostileImportRig rig(o);
        rig.server.route("GET", "/files/*", Response::text(std::string(2000, 'x'), 200, "application/octet-stream"));
        rig.server.route("GET", "/files/bad", c.bad);
        Json media = Json::array(), sources = Json::array();
        // The bad asset is third of four, so the failure falls among good ones and files already
        // stored have to be removed again.
        for (const char* a : {"a1", "a2", "bad", "a3"}) {
            media.push_back({{"id", a}, {"url", rig.server.url(std::string("/files/") + a)}, {"name", std::string(a) + ".mp4"}});
            sources.push_back({{"id", std::string("s") + a}, {"path", "/x"}, {"asset", a}});
        }
        rig.serveProject({{"v", 2}, {"sources", sources}}, media);
        // Which exception arrives does not matter, so the result is dropped; failureOfTask itself
        // fails the test on success or a hang.
        failureOfTask(dropResult(importServerProject(rig.api, rig.repo, rig.id)));
        EXPECT_FALSE(QFileInfo::exists(rig.projectDir()));
        // Looks under the whole root and not just the project folder, so files left in any other
        // place there are found too.
        EXPECT_TRUE(filesUnder(QString::fromStdString(rig.root.string())).empty());
    }
}

// ---- the synchronisation's log ----------------------------------------------------------------

struct HostileSyncRig : AccountRig {
    std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "home";
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    ProjectPtr project = Project::make({.id = newProjectId(), .name = "Trip"});

    HostileSyncRig() {
        AccountDeps deps;
        deps.api = api;
        deps.prefs = prefs;
        deps.repository = repo;
        account = std::make_shared<AccountController>(std::move(deps));
        signIn("acc-short", "ref-short");
        // Puts the controller straight into a ready state with a signed-in user, so that no
        // account request has to be served before syncing.
        account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});
    }
    bool sync() { return runTask(account->syncProject(project), kHangGuard); }
};

TEST(HostileService, SyncFailuresCannotGrowTheLogOrLeakTheToken) {
    // Capturing starts before the rig is built, so a line logged during set-up would also count
    // towards the single line expected below.
    LogCapture log;
    HostileSyncRig rig;
    // A message of about 1 MiB with forged log lines and the token it was sent.
    rig.server.route("PUT", "/v1/projects/*", [](const FakeHttpServer::Request& r) {
        // The token appears twice, once in the whole header and once bare: substr(7) drops the
        // seven characters of "Bearer ", leaving acc-short.
        std::string message = "refused\n2026-01-01T00:00:00.000 sync forged line\n" + r.header("authorization") +
                              " token=" + r.header("authorization").substr(7) + "\n";
        message += std::string(1 << 20, 'm');
        return Response::json({{"error", "bad\r\ncode"}, {"message", message}}, 500);
    });
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(rig.sync());
    const std::string text = log.text();
    // Ten replies of over 1 MiB each must leave less than 2 KiB of log.
    EXPECT_LT(text.size(), 2048u);
    // Ten identical failures give one line: the repeats are not logged, and the line breaks in the
    // message do not start new lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.find("acc-short"), std::string::npos);
    // The forged words may appear inside the line, but not followed by a real line break.
    EXPECT_EQ(text.find("forged line\n"), std::string::npos);
    EXPECT_NE(text.find("sync " + rig.project->id() + " failed: "), std::string::npos);

    // A conflict answered every time keeps only the newest few server copies.
    int rev = 0;
    // Takes over from the failing PUT route set above, so the ten syncs below each meet a 409.
    rig.server.route("PUT", "/v1/projects/*", Response::json({{"error", "conflict"}}, 409));
    // Each fetch returns a higher revision, so the copies get different names. One fetch per sync
    // brings rev to 10 after ten syncs.
    rig.server.route("GET", "/v1/projects/*", [&rev](const FakeHttpServer::Request&) {
        return Response::json({{"rev", ++rev}, {"doc", {{"v", 2}, {"name", "Other"}}}});
    });
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(rig.sync());
    const QString folder = QString::fromStdString((rig.root / "projects" / rig.project->id()).string());
    const QStringList kept = QDir(folder).entryList({"project.conflict-*.json"}, QDir::Files);
    EXPECT_EQ(kept.size(), AccountController::kKeptConflictCopies);
    // Together with the count this shows that the oldest copies are removed, since the copy of the
    // last revision is still there.
    EXPECT_TRUE(kept.contains("project.conflict-10.json"));
}

TEST(HostileService, LogTextIsOneSafeLine) {
    const struct {
        std::string in;
        std::vector<std::string> secrets;
        std::string want;
    } cases[] = {
        {"plain words", {}, "plain words"},
        {"a\nb\r\tc\x1b", {}, "a\\nb\\r\\tc\\u001B"},
        {"Authorization: Bearer abc.def", {}, "Authorization: Bearer [redacted]"},
        {"token " + std::string(40, 'A') + " end", {}, "token [redacted] end"},
        {"echo s3cr3t-value!", {"s3cr3t-value"}, "echo [redacted]!"},
        {std::string(400, 'x') + " tail", {}, "[redacted] tail"},
        {std::string(200, 'y') + " " + std::string(200, 'z'), {}, "[redacted] [redacted]"},
    };
    for (const auto& c : cases) EXPECT_EQ(logSafeText(c.in, c.secrets), c.want) << c.in;
    // Spaces are not an unbroken run of text, so nothing is redacted and only the length limit
    // acts: "w" and nine spaces make the 10 characters, and the ellipsis is added beyond them.
    const std::string words(2000, ' ');
    EXPECT_EQ(logSafeText("w " + words, {}, 10), "w" + std::string(9, ' ') + "…");
}

}  // namespace
