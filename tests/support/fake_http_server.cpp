/*
 * Runs a real HTTP server on a loopback port and answers from a script. Each request is recorded
 * under one mutex, then answered by the newest matching route, else by the next queued response,
 * else by a 404. The answer's fields decide how it goes out: late, held back, as filler, cut
 * short, in chunks or whole. Server threads and the test share the routes, queue, record and
 * counters, so these are touched under the mutex or are atomic. Shutdown must release held answers
 * before it joins the server thread.
 */
#include "support/fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace tessaro::test {

namespace {

// Compares header names without regard to case, as HTTP does: "Content-Type" equals
// "content-type".
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which a byte
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Route {
    std::string method, path;
    FakeHttpServer::Handler handler;

    bool matches(const FakeHttpServer::Request& r) const {
        if (method != "*" && method != r.method) return false;
        if (!path.empty() && path.back() == '*') return r.path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
        return path == r.path;
    }
};

}  // namespace

// The httplib handlers run on the server's worker threads, so several handle calls can overlap.
struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Route> routes;
    std::deque<Response> queue;
    std::vector<Request> requests;
    // Counts requests from arrival until their delay or hold is over; sending the body is not
    // included.
    std::size_t inFlight = 0, maxInFlight = 0;
    bool stopping = false;
    std::condition_variable stopped;
    std::atomic<std::uint64_t> filler{0};
    // Set together with `stopping`. That one is the condition waited on under the mutex; this one
    // lets the body providers check for shutdown without taking it.
    std::atomic<bool> stopFlag{false};

    void handle(const httplib::Request& in, httplib::Response& out) {
        Request r;
        r.method = in.method;
        r.path = in.path;
        r.target = in.target;
        // httplib keeps the parameters in a multimap, so `query` is ordered by name; `target`
        // still has the query string as it was sent.
        for (const auto& [k, v] : in.params) r.query.emplace_back(k, v);
        for (const auto& [k, v] : in.headers) r.headers.emplace_back(k, v);
        r.body = in.body;
        for (const auto& [name, f] : in.files) r.parts.push_back({f.name, f.filename, f.content_type, f.content});

        std::optional<Response> answer;
        Handler handler;
        {
            // Recording, counting and choosing happen under one lock, so concurrent requests take
            // queued responses in the order they are recorded.
            std::lock_guard lock(mutex);
            requests.push_back(r);
            maxInFlight = std::max(maxInFlight, ++inFlight);
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->matches(r)) {
                    handler = it->handler;
                    break;
                }
            }
            // A request that a route handles leaves the queue untouched.
            if (!handler && !queue.empty()) {
                answer = std::move(queue.front());
                queue.pop_front();
            }
        }
        arrived.notify_all();
        // Called without the lock, so a handler may itself use route() or requests(), which would
        // otherwise deadlock, and a slow one does not block other requests.
        if (handler) {
            try {
                answer = handler(r);
            } catch (const std::exception& e) {
                answer = Response::text(std::string("fake server handler threw: ") + e.what(), 500);
            }
        }
        if (!answer) answer = Response::text("no scripted response for " + r.method + " " + r.target, 404);

        if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
        if (answer->neverAnswer) {
            // The wait tests `stopping` first, so an answer that gets here after shutdown began
            // does not hang. Until then the request stays in flight.
            std::unique_lock lock(mutex);
            stopped.wait(lock, [this] { return stopping; });
        }
        {
            std::lock_guard lock(mutex);
            --inFlight;
        }
        out.status = answer->status;
        for (const auto& [k, v] : answer->headers) out.set_header(k, v);
        if (answer->fill || answer->endless) {
            // At least one byte, because an empty block would never move the body forward.
            const std::size_t piece = std::max<std::size_t>(1, answer->fillChunk);
            // Shared, since httplib calls the provider after this function has returned and its
            // locals are gone.
            auto block = std::make_shared<std::string>(piece, ' ');
            const auto pause = answer->chunkDelay;
            // Sleeps in short steps, so a server going away is never held up by a trickle.
            auto wait = [this, pause] {
                // A pause of 25 ms sleeps 10, 10 and 5.
                for (auto left = pause; left.count() > 0 && !stopFlag; left -= std::chrono::milliseconds(10)) {
                    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
                }
            };
            if (answer->fill) {
                const std::uint64_t total = *answer->fill;
                // `fill` wins over `endless` and announces its full length. A total of 10 with
                // blocks of 4 goes out as 4, 4 and 2.
                out.set_content_provider(total, answer->contentType,
                                         [this, block, total, wait](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (stopFlag) return false;
                                             wait();
                                             const std::size_t n = std::min<std::uint64_t>(block->size(), total - offset);
                                             if (!sink.write(block->data(), n)) return false;
                                             filler += n;
                                             return true;
                                         });
            } else {
                // Never calls done(), so the body ends only when a write fails or the server
                // stops.
                out.set_chunked_content_provider(answer->contentType,
                                                 [this, block, wait](std::size_t, httplib::DataSink& sink) {
                                                     if (stopFlag) return false;
                                                     wait();
                                                     if (!sink.write(block->data(), block->size())) return false;
                                                     filler += block->size();
                                                     return true;
                                                 });
            }
            return;
        }
        if (answer->cutBodyAfter) {
            auto body = std::make_shared<std::string>(std::move(answer->body));
            // The full length is announced but only `cut` bytes are sent: with a body of 100 and a
            // cut of 40, the second call finds offset 40 and fails. A cut beyond the body is
            // lowered to its size, and the whole body arrives.
            const std::size_t cut = std::min(*answer->cutBodyAfter, body->size());
            out.set_content_provider(body->size(), answer->contentType,
                                     [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < cut) return sink.write(body->data() + offset, cut - offset);
                                         return false;  // closes the connection mid-body
                                     });
            return;
        }
        if (answer->chunks.empty()) {
            out.set_content(answer->body, answer->contentType);
            return;
        }
        auto chunks = std::make_shared<std::vector<std::string>>(std::move(answer->chunks));
        const auto pause = answer->chunkDelay;
        // The index lives in the lambda and moves one chunk per call; the call after the last
        // chunk ends the body.
        out.set_chunked_content_provider(answer->contentType, [chunks, pause, i = std::size_t(0)](
                                                                  std::size_t, httplib::DataSink& sink) mutable {
            if (i < chunks->size()) {
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
                const std::string& c = (*chunks)[i++];
                return sink.write(c.data(), c.size());
            }
            sink.done();
            return true;
        });
    }
};

// Gives the first match, or an empty string when there is none; hasHeader tells a missing header
// from an empty one.
std::string FakeHttpServer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (sameName(k, name)) return v;
    }
    return {};
}

bool FakeHttpServer::Request::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

std::string FakeHttpServer::Request::queryValue(const std::string& name) const {
    for (const auto& [k, v] : query) {
        if (k == name) return v;
    }
    return {};
}

// The pointer leads into this Request, so keep the Request alive: one taken from the temporary
// that lastRequest() returns dangles after that statement.
const FakeHttpServer::Part* FakeHttpServer::Request::part(const std::string& name) const {
    for (const auto& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// The error names the request. Thrown inside a route handler, it reaches the client as the text of
// a 500.
nlohmann::json FakeHttpServer::Request::json() const {
    try {
        return nlohmann::json::parse(body);
    } catch (const std::exception& e) {
        throw std::runtime_error("request body of " + method + " " + target + " is not JSON: " + e.what());
    }
}

FakeHttpServer::Response FakeHttpServer::Response::json(const nlohmann::json& body, int status) {
    Response r;
    r.status = status;
    r.body = body.dump();
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::text(std::string body, int status, std::string contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    auto h = [this](const httplib::Request& in, httplib::Response& out) { impl_->handle(in, out); };
    impl_->server.Get(".*", h);
    impl_->server.Post(".*", h);
    impl_->server.Put(".*", h);
    impl_->server.Patch(".*", h);
    impl_->server.Delete(".*", h);
    impl_->server.Options(".*", h);
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts, as the destructor does not run for a half-built object and
    // destroying a joinable std::thread ends the program.
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    // The socket already listens, so requests made before the thread runs wait in the backlog.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

FakeHttpServer::~FakeHttpServer() {
    {
        // Set under the mutex so that a held answer cannot test the flag, miss the notify and then
        // sleep on.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->stopFlag = true;
    }
    impl_->stopped.notify_all();
    // stop() does nothing before the loop runs, which would then run for ever.
    for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Makes the listen loop return, which the join below waits for.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    auto& routes = impl_->routes;
    // A route with the same method and path is replaced, and the new one goes to the end, where it
    // is tried first.
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [&](const Route& r) { return r.method == method && r.path == path; }),
                 routes.end());
    routes.push_back({method, path, std::move(handler)});
}

// Each request gets its own copy, so this answer never runs out, while an enqueued one serves
// once.
void FakeHttpServer::route(const std::string& method, const std::string& path, Response fixed) {
    route(method, path, [fixed = std::move(fixed)](const Request&) { return fixed; });
}

void FakeHttpServer::enqueue(Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(response));
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t FakeHttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

FakeHttpServer::Request FakeHttpServer::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->requests.empty()) throw std::runtime_error("fake server: no request arrived");
    return impl_->requests.back();
}

// Compares exactly: '*' has no special meaning here, and the path is without the query string.
std::vector<FakeHttpServer::Request> FakeHttpServer::requestsTo(const std::string& method,
                                                                const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Request> out;
    for (const auto& r : impl_->requests) {
        if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
}

// Counts what is recorded since the last clearRequests and returns at once if that is enough. True
// means the requests arrived, not that they were answered.
bool FakeHttpServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

std::size_t FakeHttpServer::inFlight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->inFlight;
}

std::uint64_t FakeHttpServer::fillerSent() const { return impl_->filler.load(); }

std::size_t FakeHttpServer::maxInFlight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxInFlight;
}

// Forgets only the recorded requests; routes, queued responses and the in-flight peak stay.
void FakeHttpServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace tessaro::test
