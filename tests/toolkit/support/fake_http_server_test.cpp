/*
 * Drives FakeHttpServer over real local connections, with cpp-httplib and with Qt's network
 * classes. Each test starts its own server, sets up answers, sends requests and compares what the
 * client received with what the server recorded. A matching route answers first, then the next
 * queued response, and failing both a 404; the request is recorded in each of these cases. The
 * blocking client calls get their answers while the test thread waits, so the server has to work
 * on another thread.
 */
#include "support/fake_http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <thread>

using namespace std::chrono_literals;
using tessaro::test::FakeHttpServer;
using Response = FakeHttpServer::Response;

namespace {

TEST(FakeHttpServer, RecordsRequestsAndAnswersFromRoutesThenTheQueue) {
    FakeHttpServer server;
    EXPECT_GT(server.port(), 0);
    // Routes match on the path without its query, so the POST with "?x=1&y=a%20b" ends up here.
    server.route("POST", "/v2/items", [](const FakeHttpServer::Request& r) {
        return Response::json({{"echo", r.json()["name"]}, {"auth", r.header("authorization")}}, 201);
    });
    // The trailing star covers several segments, as in /files/a/b.png; a star as the method
    // accepts any method.
    server.route("GET", "/files/*", Response::text("file", 200));
    server.route("*", "/any", Response::text("any"));
    // Each request that no route takes uses up one queued answer, in order: /other gets "first",
    // then the 503, then the 404.
    server.enqueue(Response::text("first"));
    server.enqueue(Response::json({{"n", 2}}, 503));

    httplib::Client client("127.0.0.1", server.port());
    const auto posted = client.Post("/v2/items?x=1&y=a%20b", {{"Authorization", "Bearer t"}, {"X-Trace", "7"}},
                                    R"({"name":"Trip"})", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    EXPECT_EQ(nlohmann::json::parse(posted->body), (nlohmann::json{{"echo", "Trip"}, {"auth", "Bearer t"}}));
    EXPECT_EQ(posted->get_header_value("Content-Type"), "application/json");

    const auto r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v2/items");
    // target keeps the query as sent, path drops it, and queryValue() decodes it. Header names are
    // looked up without regard to case.
    EXPECT_EQ(r.target, "/v2/items?x=1&y=a%20b");
    EXPECT_EQ(r.queryValue("y"), "a b");
    EXPECT_EQ(r.header("x-trace"), "7");
    EXPECT_TRUE(r.hasHeader("AUTHORIZATION"));
    EXPECT_FALSE(r.hasHeader("cookie"));
    EXPECT_EQ(r.body, R"({"name":"Trip"})");

    EXPECT_EQ(client.Get("/files/a/b.png")->body, "file");
    EXPECT_EQ(client.Delete("/any")->body, "any");
    EXPECT_EQ(client.Get("/other")->body, "first");
    EXPECT_EQ(client.Put("/other", "", "text/plain")->status, 503);
    const auto none = client.Get("/other?z=1");
    EXPECT_EQ(none->status, 404);
    // The 404 body names the method and target, which shows in a failing test which request had no
    // answer.
    EXPECT_NE(none->body.find("GET /other?z=1"), std::string::npos);

    // The unanswered request counts too: one POST, one DELETE, one PUT and three GETs.
    EXPECT_EQ(server.requestCount(), 6u);
    EXPECT_EQ(server.requestsTo("GET", "/other").size(), 2u);
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_THROW(server.lastRequest(), std::runtime_error);
}

TEST(FakeHttpServer, LaterRoutesReplaceEarlierOnesAndThrowingHandlersAnswer500) {
    FakeHttpServer server;
    server.route("GET", "/a", Response::text("old"));
    server.route("GET", "/a", Response::text("new"));
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    server.route("GET", "/boom", [](const FakeHttpServer::Request&) -> Response { throw std::runtime_error("bad"); });
    httplib::Client client("127.0.0.1", server.port());
    EXPECT_EQ(client.Get("/a")->body, "new");
    const auto boom = client.Get("/boom");
    EXPECT_EQ(boom->status, 500);
    EXPECT_NE(boom->body.find("bad"), std::string::npos);
}

TEST(FakeHttpServer, DelaysAndStreamsChunkedBodies) {
    FakeHttpServer server;
    Response slow = Response::text("late");
    slow.delay = 200ms;
    server.route("GET", "/slow", slow);
    Response stream = Response::text("", 200, "application/octet-stream");
    // Setting chunks makes the server stream the body piece by piece, with chunkDelay in between.
    stream.chunks = {"ab", "cd", "ef"};
    stream.chunkDelay = 20ms;
    server.route("GET", "/stream", stream);

    httplib::Client client("127.0.0.1", server.port());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.Get("/slow")->body, "late");
    // Slightly below the 200 ms delay, to leave room for timer rounding.
    EXPECT_GE(clock.elapsed(), 190);

    std::vector<std::string> received;
    const auto res = client.Get("/stream", [&](const char* data, std::size_t n) {
        received.emplace_back(data, n);
        // Returning false here would cancel the download.
        return true;
    });
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    // The client may receive the data in other portions than were sent, so only the joined text is
    // compared.
    std::string all;
    for (const auto& c : received) all += c;
    EXPECT_EQ(all, "abcdef");
}

TEST(FakeHttpServer, RecordsMultipartFields) {
    FakeHttpServer server;
    httplib::Client client("127.0.0.1", server.port());
    // Each item holds name, content, file name and content type. The explicit length 6 keeps the
    // zero byte, where a plain literal would end after "RIFF".
    const httplib::MultipartFormDataItems items = {
        {"model", "base", "", ""},
        {"file", std::string("RIFF\0\1", 6), "clip.wav", "audio/wav"},
    };
    // No route is set, so this checks only that some response came back; the upload is recorded
    // all the same.
    ASSERT_TRUE(client.Post("/upload", items));
    const auto r = server.lastRequest();
    ASSERT_NE(r.part("file"), nullptr);
    EXPECT_EQ(r.part("file")->filename, "clip.wav");
    EXPECT_EQ(r.part("file")->contentType, "audio/wav");
    EXPECT_EQ(r.part("file")->content, std::string("RIFF\0\1", 6));
    ASSERT_NE(r.part("model"), nullptr);
    EXPECT_EQ(r.part("model")->content, "base");
    // A missing part gives a null pointer, which is why the others are checked before use.
    EXPECT_EQ(r.part("none"), nullptr);
}

TEST(FakeHttpServer, ServesQtClientsAndWaitsForRequestsFromOtherThreads) {
    FakeHttpServer server;
    server.route("PATCH", "/v1/me", [](const FakeHttpServer::Request& r) {
        return Response::json({{"ok", true}, {"got", r.json()}});
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QString::fromStdString(server.url("/v1/me"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.sendCustomRequest(request, "PATCH", R"({"a":1})");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply makes progress only while this thread runs an event loop; finished ends it.
    loop.exec();
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(nlohmann::json::parse(reply->readAll().toStdString())["got"]["a"], 1);
    reply->deleteLater();

    // The count includes earlier requests. Only the PATCH has arrived, so waiting for two runs
    // into the timeout.
    EXPECT_FALSE(server.waitForRequests(2, 50ms));
    std::thread later([&] {
        // The pause lets the wait below begin before /ping arrives as the second request.
        std::this_thread::sleep_for(50ms);
        httplib::Client("127.0.0.1", server.port()).Get("/ping");
    });
    EXPECT_TRUE(server.waitForRequests(2, 5s));
    // The thread uses server by reference, so it must end before the server is destroyed.
    later.join();
}

TEST(FakeHttpServer, StopsListeningWhenDestroyed) {
    int port = 0;
    {
        FakeHttpServer server;
        port = server.port();
        httplib::Client client("127.0.0.1", port);
        // Any response will do, even a 404: it proves the port was open before the server went
        // away.
        ASSERT_TRUE(client.Get("/"));
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    // An empty result means that no response came at all, unlike an error status.
    EXPECT_FALSE(client.Get("/"));
}

}  // namespace
