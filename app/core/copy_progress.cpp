/*
 * Tracks running file copies under one mutex and does the copying itself. A CopyProgressScope
 * registers a copy, passes on its byte counts and removes it when it goes out of scope; summary
 * folds the remaining entries into one figure for display. copyFileReporting knows nothing of the
 * registry: its callback is what connects the two.
 */
#include "core/copy_progress.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

int CopyProgress::Summary::percent() const {
    // An unknown or zero total shows 0 and avoids a division by zero. Fractions are dropped: 2 of
    // 3 bytes give 66.
    if (total <= 0) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

CopyProgress& CopyProgress::shared() {
    static CopyProgress* progress = new CopyProgress;
    return *progress;
}

int CopyProgress::begin(std::string name, std::int64_t totalBytes, Clock::time_point now) {
    std::function<void()> notify;
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        entries_[id] = Entry{std::move(name), 0, std::max<std::int64_t>(totalBytes, 0), now};
        // Copied under the lock but posted after it is released, to run later on the application
        // object's thread. Without an application object nothing is posted.
        notify = onBegin_;
    }
    if (notify && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), notify, Qt::QueuedConnection);
    return id;
}

void CopyProgress::advance(int id, std::int64_t doneBytes) {
    std::lock_guard lock(mutex_);
    // The count is the total so far, not an increment. An id that has already ended is ignored.
    if (auto it = entries_.find(id); it != entries_.end()) it->second.done = std::max<std::int64_t>(doneBytes, 0);
}

void CopyProgress::end(int id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

CopyProgress::Summary CopyProgress::summary() const {
    std::lock_guard lock(mutex_);
    Summary s;
    for (const auto& [id, e] : entries_) {
        // The strict comparison keeps the lower id when two copies started at the same moment.
        if (s.count == 0 || e.started < s.started) {
            s.started = e.started;
            s.name = e.name;
        }
        ++s.count;
        // Capped per copy, so a file that grew meanwhile (120 of 100 bytes) cannot hide what
        // another one still lacks.
        s.done += std::min(e.done, e.total);
        s.total += e.total;
    }
    return s;
}

void CopyProgress::setOnBegin(std::function<void()> onBegin) {
    std::lock_guard lock(mutex_);
    onBegin_ = std::move(onBegin);
}

bool CopyProgress::shows(const Summary& s, Clock::time_point now) {
    // The count is tested first because an empty summary has a default start time, which would
    // look long past.
    return s.count > 0 && now - s.started >= kShowAfter;
}

CopyProgressScope::CopyProgressScope(std::string name, std::int64_t totalBytes)
    : id_(CopyProgress::shared().begin(std::move(name), totalBytes)) {}

// Runs also when the copy throws, so a failed copy does not stay in the summary.
CopyProgressScope::~CopyProgressScope() { CopyProgress::shared().end(id_); }

void CopyProgressScope::advance(std::int64_t doneBytes) { CopyProgress::shared().advance(id_, doneBytes); }

namespace {

// Closes a descriptor when the copy leaves, however it leaves.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void copyFileReporting(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::function<void(std::int64_t)>& onProgress) {
    auto fail = [](const std::string& what) { throw std::system_error(errno, std::generic_category(), what); };
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) fail("open " + from.string());
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) fail("stat " + from.string());
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777)};
    if (out.fd < 0) fail("create " + to.string());
    // Large chunks keep the copy as fast as one call; each one reports.
    constexpr std::size_t kChunk = 8u << 20;
    std::int64_t done = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            // Null offsets make the call use and advance both files' own positions, so each round
            // continues where the last one ended.
            n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, kChunk, 0);
            // These errors mean that the kernel cannot copy between these two files. Switching to
            // read and write is allowed only before the first byte; later the same errors count as
            // failures.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) && done == 0) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(1u << 20);
            n = ::read(in.fd, buffer.data(), buffer.size());
            // write may take fewer bytes than offered, so the rest is offered again. After a
            // failed read or at the end of the file the loop is skipped and the checks below
            // decide.
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    fail("write " + to.string());
                }
                written += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("copy " + from.string());
        }
        // Zero means the end of the file. An empty source ends here at once, without a progress
        // call.
        if (n == 0) break;
        done += n;
        if (onProgress) onProgress(done);
    }
    // The umask may have removed bits at creation (0666 becomes 0644 under 022), and a target that
    // already existed kept its old mode.
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) fail("permissions " + to.string());
}

}  // namespace tessaro
