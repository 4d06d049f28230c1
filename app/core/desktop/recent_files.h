// The packages opened successfully, newest first, for the host's status panel. Stored as
// a list of texts under "desktop.recentFiles" in the key-value store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/prefs/key_value_store.h"
#include "toolkit/state/notifier.h"

namespace tessaro {

class RecentFiles {
public:
    static constexpr std::size_t kMax = 6;

    explicit RecentFiles(std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());

    // The process's list, created on first use.
    static RecentFiles& shared();

    // Most recent first; empty until load.
    tk::Notifier<std::vector<std::string>>& paths() { return paths_; }

    // Reads the stored list once per run; a stored value that is not a list of texts is empty.
    void load();
    // Moves (or puts) the path to the front, keeps six, stores the list. An empty path does
    // nothing; a failure to store leaves the list in memory changed.
    void add(const std::string& path);

private:
    std::shared_ptr<KeyValueStore> store_;
    tk::Notifier<std::vector<std::string>> paths_{{}};
    bool loaded_ = false;
};

}  // namespace tessaro
