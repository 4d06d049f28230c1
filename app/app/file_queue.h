// Files to open (launch arguments, the host's "open" calls, the automation's "pkg"), opened
// one after another, and only while the route is neither the splash nor the sign-in screen.
#pragma once

#include <QCoro/QCoroTask>
#include <deque>
#include <vector>
#include <memory>
#include <string>

#include "toolkit/async/delay.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

namespace tessaro {

class FileQueue {
public:
    using Opener = std::function<QCoro::Task<>(std::string)>;
    using VideosOpener = std::function<QCoro::Task<>(std::vector<std::string>)>;
    FileQueue(tk::Router& router, Opener open, VideosOpener openVideos = {});
    ~FileQueue();

    void queue(const std::string& path);
    // Video files that arrived together: one item, opened together, in turn with packages.
    void queueVideos(std::vector<std::string> paths);
    std::size_t pending() const { return pending_.size(); }

private:
    QCoro::Task<> drain();

    tk::Router& router_;
    Opener open_;
    VideosOpener openVideos_;
    struct Item {
        std::string path;
        std::vector<std::string> videos;
    };
    std::deque<Item> pending_;
    bool draining_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::StopSource sleeps_;  // wakes the wait for a route that opens files when the queue goes
};

}  // namespace tessaro
