#include "app/file_queue.h"

#include "core/app_log.h"
#include "toolkit/async/delay.h"

namespace tessaro {

FileQueue::FileQueue(tk::Router& router, Opener open) : router_(router), open_(std::move(open)) {}

FileQueue::~FileQueue() { *alive_ = false; }

void FileQueue::queue(const std::string& path) {
    pending_.push_back(path);
    unawaited(drain());
}

QCoro::Task<> FileQueue::drain() {
    if (draining_) co_return;
    draining_ = true;
    auto alive = alive_;
    try {
        while (*alive && !pending_.empty()) {
            const std::string& where = router_.current().matched() ? router_.current().path : std::string("/splash");
            if (where != "/splash" && where != "/login") {
                std::string path = pending_.front();
                pending_.pop_front();
                co_await open_(std::move(path));
                continue;
            }
            const tk::Millis retry(400);
            co_await tk::delay(retry);
        }
    } catch (...) {
        AppLog::write("open file failed: " + AppLog::describe(std::current_exception()));
    }
    if (*alive) draining_ = false;
}

}  // namespace tessaro
