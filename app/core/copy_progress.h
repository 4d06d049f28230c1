// Files being copied into the program (media imports), so that a copy that takes long shows
// its progress. Workers report; the UI thread reads a summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tessaro {

class CopyProgress {
public:
    using Clock = std::chrono::steady_clock;
    // A copy shorter than this shows nothing.
    static constexpr std::chrono::milliseconds kShowAfter{500};

    struct Summary {
        int count = 0;             // copies running
        std::string name;          // the file name of the oldest one
        std::int64_t done = 0;     // bytes, all running copies
        std::int64_t total = 0;
        Clock::time_point started{};  // the oldest one's start
        int percent() const;
    };

    static CopyProgress& shared();

    // Thread-safe. `begin` answers the copy's id.
    int begin(std::string name, std::int64_t totalBytes, Clock::time_point now = Clock::now());
    void advance(int id, std::int64_t doneBytes);
    void end(int id);
    Summary summary() const;

    // Runs on the UI thread each time a copy begins (the view starts watching then).
    void setOnBegin(std::function<void()> onBegin);

    // Whether progress is shown: a copy is running and the oldest has run kShowAfter.
    static bool shows(const Summary& s, Clock::time_point now);

private:
    struct Entry {
        std::string name;
        std::int64_t done = 0;
        std::int64_t total = 0;
        Clock::time_point started;
    };
    mutable std::mutex mutex_;
    std::map<int, Entry> entries_;
    int next_ = 1;
    std::function<void()> onBegin_;
};

// Reports one copy to CopyProgress::shared() for as long as it lives.
class CopyProgressScope {
public:
    CopyProgressScope(std::string name, std::int64_t totalBytes);
    ~CopyProgressScope();
    CopyProgressScope(const CopyProgressScope&) = delete;
    CopyProgressScope& operator=(const CopyProgressScope&) = delete;
    void advance(std::int64_t doneBytes);

private:
    int id_;
};

// Copies the regular file `from` to `to` (created or truncated, with `from`'s permissions) in
// chunks, calling `onProgress` with the bytes copied so far after each one. Throws
// std::system_error on a failure; what was written stays for the caller to remove.
void copyFileReporting(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::function<void(std::int64_t)>& onProgress);

}  // namespace tessaro
