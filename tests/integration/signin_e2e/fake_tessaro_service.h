// A stand-in for both web services on 127.0.0.1, enough for a whole run of the program: the
// password and code sign-ins, the account pages, one generation job that runs until the test
// lets it finish, and the finished project with a video made by ffmpeg at test time.
#pragma once

#include "support/fake_http_server.h"
#include "support/fixtures.h"
#include "toolkit/base/files.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace tessaro::test {

// The constructor registers the sign-in, account and job routes, while `serveProject` adds the
// project and its files and has to be called before a client fetches them. The test steers the job
// through `jobDone`: polls report it as running until the flag is set, then hand out `kProject`.
// The job handler keeps `this`, so the object must stay in place while the server answers.
struct FakeTessaroService {
    using Request = FakeHttpServer::Request;
    using Response = FakeHttpServer::Response;

    static constexpr const char* kEmail = "ann@example.com";
    static constexpr const char* kPassword = "right-password-1";
    // The id is both returned by the generate route and built into the polled path, so a client
    // following the answer reaches the job. `kProject` links the finished job to the project route
    // in the same way.
    static constexpr const char* kJob = "job42";
    static constexpr const char* kProject = "prj_fakejob0000042";

    FakeHttpServer server;
    // Atomic, so the test can set it while a handler reads it on another thread.
    std::atomic<bool> jobDone{false};
    std::atomic<int> polls{0};

    FakeTessaroService() {
        const nlohmann::json user{{"id", "u1"}, {"email", kEmail}, {"name", "Ann Lee"}, {"emailVerified", true}};
        const nlohmann::json tokens{{"access_token", "acc-1"}, {"refresh_token", "ref-1"}, {"expires_in", 3600},
                                    {"user", user}};
        // `tokens` is captured by value because the local is gone once the constructor returns. A
        // missing field reads as an empty string and ends in the 401 answer.
        server.route("POST", "/auth/password", [tokens](const Request& r) {
            const nlohmann::json body = r.json();
            if (body.value("email", "") == kEmail && body.value("password", "") == kPassword)
                return Response::json(tokens);
            return Response::json({{"error", "invalid_credentials"}}, 401);
        });
        // The body is searched as plain text: `code=code-7` or the word `refresh_token` anywhere
        // in it is enough, and the refresh token's value is not compared. Both cases receive the
        // same `acc-1` and `ref-1`.
        server.route("POST", "/token", [tokens](const Request& r) {
            // The code exchange and the refresh both answer a fresh pair.
            if (r.body.find("code=code-7") == std::string::npos && r.body.find("refresh_token") == std::string::npos)
                return Response::json({{"error", "invalid_grant"}}, 400);
            return Response::json(tokens);
        });
        server.route("POST", "/revoke", Response::json({{"ok", true}}));
        server.route("GET", "/v1/me", Response::json({{"user", user}}));
        server.route("GET", "/v2/me/profile",
                     Response::json({{"user", {{"has_password", true}, {"providers", {"google"}},
                                               {"created_at", "2024-01-05T10:00:00Z"}}}}));
        // Two sessions that differ in shape: `f1` is marked current and has no `last_seen`, while
        // `f2` has a `last_seen` and no `current` field.
        server.route("GET", "/v2/me/sessions",
                     Response::json({{"sessions",
                                      {{{"family", "f1"}, {"model", "ThinkPad X1"}, {"platform", "linux"},
                                        {"app_version", "1.0.0"}, {"current", true}},
                                       {{"family", "f2"}, {"model", "iPhone 15"}, {"platform", "ios"},
                                        {"app_version", "1.0.0"}, {"last_seen", "2026-01-02T10:00:00Z"}}}}}));
        server.route("GET", "/v2/voices", Response::json({{"voices", nlohmann::json::array()}}));
        server.route("GET", "/v2/ai/jobs", Response::json({{"jobs", nlohmann::json::array()}}));
        server.route("POST", "/v2/ai/generate", Response::json({{"job_id", kJob}}));
        // Progress grows by 0.2 with each poll and is capped: the first gives 0.2, the fourth 0.8,
        // and from the fifth on it stays at 0.9, so a running job never reports completion.
        server.route("GET", std::string("/v2/ai/jobs/") + kJob, [this](const Request&) {
            const int n = ++polls;
            if (jobDone) return Response::json({{"status", "done"}, {"project_id", kProject}});
            return Response::json({{"status", "running"}, {"progress", std::min(0.9, 0.2 * n)}, {"message", "voice"}});
        });
    }

    // The finished project: one 4 s video and a poster, fetched from this server.
    void serveProject() {
        // Size and length must agree with `w`, `h` and `durationMs` in the document below: 180,
        // 320 and 4000.
        const std::filesystem::path clip = Fixtures::video({.width = 180, .height = 320, .seconds = 4});
        const std::filesystem::path poster = Fixtures::image({.width = 180, .height = 320, .solidColor = "#34506e"});
        // The file contents are read here, at registration, and served from memory afterwards.
        server.route("GET", "/files/clip.mp4",
                     Response::text(tk::readFile(clip), 200, "video/mp4"));
        server.route("GET", "/files/poster.png", Response::text(tk::readFile(poster), 200, "image/png"));
        // The document names its media only by asset id, `a-clip` and `a-poster`. The `media` list
        // below maps those ids to URLs on this server, so an id changed in one place must be
        // changed in the other.
        const nlohmann::json doc{
            {"v", 2},
            {"name", "Lisbon at night"},
            {"poster", "a-poster"},
            {"sources", {{{"id", "src_1"}, {"asset", "a-clip"}, {"durationMs", 4000}, {"w", 180}, {"h", 320}, {"rot", 0}}}},
            {"timeline", {{{"src", "src_1"}, {"s", 0}, {"e", 4000}, {"on", true}}}},
            {"captions", nlohmann::json::array()},
            {"settings", nlohmann::json::object()},
            {"layers", nlohmann::json::array()}};
        const nlohmann::json media{{{"id", "a-clip"}, {"url", server.url("/files/clip.mp4")}, {"name", "clip.mp4"}},
                                   {{"id", "a-poster"}, {"url", server.url("/files/poster.png")}, {"name", "poster.png"}}};
        server.route("GET", std::string("/v1/projects/") + kProject,
                     Response::json({{"rev", 1}, {"doc", doc}, {"media", media}}));
    }
};

}  // namespace tessaro::test
