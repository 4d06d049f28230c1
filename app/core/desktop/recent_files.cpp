/*
 * Keeps a newest-first list of paths in memory behind a notifier and writes the whole list to the
 * key-value store after an addition. Adding loads first, so the stored paths are merged in and not
 * overwritten.
 */
#include "core/desktop/recent_files.h"

#include "core/app_log.h"
#include "core/prefs/pref.h"

namespace tessaro {

RecentFiles::RecentFiles(std::shared_ptr<KeyValueStore> store) : store_(std::move(store)) {}

RecentFiles& RecentFiles::shared() {
    static RecentFiles* recent = new RecentFiles;  // lives for the whole run
    return *recent;
}

void RecentFiles::load() {
    if (loaded_) return;
    loaded_ = true;
    if (auto stored = store_->getStringList(plainKeys::recentFiles)) {
        if (stored->size() > kMax) stored->resize(kMax);
        paths_.setState(std::move(*stored));
    }
}

void RecentFiles::add(const std::string& path) {
    if (path.empty()) return;
    load();
    std::vector<std::string> next{path};
    // A listed path is skipped, so moving it to the front adds no entry; a new path on a full list
    // pushes the oldest one out.
    for (const std::string& p : paths_.state()) {
        if (next.size() == kMax) break;
        if (p != path) next.push_back(p);
    }
    paths_.setState(next);
    try {
        store_->setStringList(plainKeys::recentFiles, std::move(next));
    } catch (const std::exception& e) {
        AppLog::write(std::string("recent files: not stored (") + e.what() + ")");
    }
}

}  // namespace tessaro
