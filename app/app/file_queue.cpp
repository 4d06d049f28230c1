/*
 * Opens queued items one at a time, oldest first, through a single drain coroutine. Both queueing
 * methods append and then start drain; if it is already running, the new call returns at once and
 * the running loop picks up the item.
 */
#include "app/file_queue.h"

#include "core/app_log.h"
#include "toolkit/async/delay.h"

namespace tessaro {

FileQueue::FileQueue(tk::Router& router, Opener open, VideosOpener openVideos)
    : router_(router), open_(std::move(open)), openVideos_(std::move(openVideos)) {}

FileQueue::~FileQueue() {
    *alive_ = false;
    // Ends a wait in progress, so drain wakes and finds `alive` false.
    sleeps_.stop();
}

void FileQueue::queue(const std::string& path) {
    pending_.push_back(Item{path, {}});
    unawaited(drain());
}

void FileQueue::queueVideos(std::vector<std::string> paths) {
    // An empty list must not be queued: drain tells the two kinds of item apart by whether
    // `videos` is empty.
    if (paths.empty() || !openVideos_) return;
    pending_.push_back(Item{{}, std::move(paths)});
    unawaited(drain());
}

QCoro::Task<> FileQueue::drain() {
    if (draining_) co_return;
    draining_ = true;
    auto alive = alive_;
    const tk::StopToken stop = sleeps_.token();
    tk::Scheduler& clock = tk::Scheduler::current();
    try {
        while (*alive && !pending_.empty()) {
            // An unmatched route is treated as the splash, so items wait, checked again every 400
            // ms.
            const std::string& where = router_.current().matched() ? router_.current().path : std::string("/splash");
            if (where != "/splash" && where != "/login") {
                Item item = std::move(pending_.front());
                pending_.pop_front();
                if (!item.videos.empty()) {
                    QCoro::Task<> opening = openVideos_(std::move(item.videos));
                    co_await std::move(opening);
                } else {
                    QCoro::Task<> opening = open_(std::move(item.path));
                    co_await std::move(opening);
                }
                continue;
            }
            const tk::Millis retry(400);
            co_await tk::delay(retry, clock, stop);
        }
    } catch (...) {
        AppLog::write("open file failed: " + AppLog::describe(std::current_exception()));
    }
    // draining_ is a member, so it is written only while the queue exists.
    if (*alive) draining_ = false;
}

}  // namespace tessaro
