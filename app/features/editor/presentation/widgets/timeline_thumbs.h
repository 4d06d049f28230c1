// Filmstrip pictures for the timeline's clip tiles: decoded on a worker at
// 180 px wide into a small LRU cache; the view repaints when one arrives.
#pragma once

#include <QImage>

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace tessaro {

class TimelineThumbs {
public:
    explicit TimelineThumbs(std::size_t capacity = 800);
    ~TimelineThumbs();

    // The decoded picture, or null while it loads (a load is started) or
    // when the file could not be read.
    const QImage* get(const std::string& path);
    // Runs on the UI thread whenever a picture has arrived.
    void setOnReady(std::function<void()> fn) { onReady_ = std::move(fn); }

private:
    struct Shared;
    void store(const std::string& path, QImage image);
    std::shared_ptr<Shared> shared_;
    std::size_t capacity_;
    std::list<std::string> order_;
    std::unordered_map<std::string, std::pair<QImage, std::list<std::string>::iterator>> images_;
    std::set<std::string> pending_;
    std::set<std::string> failed_;
    std::function<void()> onReady_;
};

}  // namespace tessaro
