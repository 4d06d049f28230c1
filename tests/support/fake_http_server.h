#pragma once
// An HTTP server on 127.0.0.1 with a port the system picks, for tests of web clients.
// It records every request and answers from a script: handlers per route first, then
// a queue of canned responses, else 404. It serves on its own threads from construction
// to destruction.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::test {

class FakeHttpServer {
public:
    struct Part {  // one field of a multipart/form-data body
        std::string name, filename, contentType, content;
    };

    struct Request {
        std::string method;
        std::string path;    // without the query
        std::string target;  // as sent: path and query
        std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
        std::vector<std::pair<std::string, std::string>> headers;  // names as sent
        std::string body;
        std::vector<Part> parts;

        // First value of a header (any case) or of a query parameter; "" when absent.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
        std::string queryValue(const std::string& name) const;
        const Part* part(const std::string& name) const;
        // The body as JSON; a test failure (thrown) when it is not JSON.
        nlohmann::json json() const;
    };

    struct Response {
        int status = 200;
        std::string body{};
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers{};
        std::chrono::milliseconds delay{0};  // before the answer starts
        // When not empty the body is sent as these chunks (chunked transfer), with
        // chunkDelay before each one; `body` is then ignored.
        std::vector<std::string> chunks{};
        std::chrono::milliseconds chunkDelay{0};
        // Announces the whole `body` (Content-Length) but sends only its first bytes, then
        // closes the connection: a transfer that breaks off.
        std::optional<std::size_t> cutBodyAfter{};
        // The head never comes: the request is held until the server goes away.
        bool neverAnswer = false;
        // A body made as it is sent: `fill` bytes of filler announced with Content-Length, or,
        // with `endless`, chunks of `fillChunk` filler bytes for ever (chunkDelay before each),
        // until the client goes away. `body` and `chunks` are then ignored.
        std::optional<std::uint64_t> fill{};
        bool endless = false;
        std::size_t fillChunk = 64 * 1024;



        static Response json(const nlohmann::json& body, int status = 200);
        static Response text(std::string body, int status = 200, std::string contentType = "text/plain");
    };

    using Handler = std::function<Response(const Request&)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }

    // method "*" matches any method; a path ending in "*" matches by prefix. A later
    // route for the same method and path replaces the earlier one.
    void route(const std::string& method, const std::string& path, Handler handler);
    void route(const std::string& method, const std::string& path, Response fixed);
    // Answers, in order, requests that no route takes.
    void enqueue(Response response);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    Request lastRequest() const;  // throws when there was none
    // Requests for one method and path (exact), in arrival order.
    std::vector<Request> requestsTo(const std::string& method, const std::string& path) const;
    // Waits until at least n requests have arrived; false on timeout.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

    // Requests being answered right now, and the most there ever were at once (from the
    // request's arrival to the end of its handler and delay).
    std::size_t inFlight() const;
    std::size_t maxInFlight() const;
    // Filler bytes the server has handed to its sockets (fill and endless bodies).
    std::uint64_t fillerSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace tessaro::test
