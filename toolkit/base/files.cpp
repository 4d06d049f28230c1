/*
 * Reads whole files and replaces them through a temporary file and a rename, using POSIX calls so
 * that a failure can be reported with its errno. writeFileAtomically clears stale temporaries,
 * creates a new one in the target's folder, writes, syncs and closes it, and only then renames it;
 * syncFolder follows the rename. The naming in its loop and the test in isTempNameOf must agree,
 * or leftovers are no longer recognised. kProcessStart divides leftovers from files that may still
 * be in use.
 */
#include "toolkit/base/files.h"

#include "toolkit/base/random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tk {

namespace {

std::string describe(const std::filesystem::path& path, std::string_view action, int err) {
    std::string s(action);
    s += ' ';
    s += path.string();
    if (err != 0) {
        s += ": ";
        s += std::strerror(err);
    }
    return s;
}

// Owns one descriptor and closes it once. Copying is barred because two owners would close the
// same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Close and report the result; close can surface a deferred write error.
    int close() {
        const int r = ::close(fd_);
        // Cleared even when close fails, so the destructor does not close a number that may by
        // then belong to another file.
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Taken when the library is loaded, that is when the process starts.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 10;

// ".<name>.tmp-" followed by the ten random letters and digits that writeFileAtomically uses.
bool isTempNameOf(std::string_view candidate, const std::string& target) {
    // For the target a.txt the head is 1 + 5 + 5 = 11 characters, so a match is exactly 21 long.
    const std::size_t head = 1 + target.size() + kTempInfix.size();
    if (candidate.size() != head + kTempSuffixLength || candidate[0] != '.') return false;
    if (candidate.substr(1, target.size()) != target || candidate.substr(1 + target.size(), kTempInfix.size()) != kTempInfix) {
        return false;
    }
    for (char c : candidate.substr(head)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void removeStaleTemps(const std::filesystem::path& folder, const std::string& target) {
    removeStaleFiles(folder, [&](std::string_view name) { return isTempNameOf(name, target); });
}

void syncFolder(const std::filesystem::path& folder) {
    // Makes the rename itself durable; a failure here loses nothing already written.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

FileError::FileError(const std::filesystem::path& path, std::string_view action, int errnoValue)
    : std::runtime_error(describe(path, action, errnoValue)), path_(path), errno_(errnoValue) {}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    // A path ending in a slash has an empty filename, which leaves no name to build the temporary
    // from.
    if (path.filename().empty()) throw FileError(path, "cannot write a file named by a folder path");
    // A bare name has no parent path. The temporary has to share the target's folder, since rename
    // cannot cross file systems.
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError(folder, "cannot create folder", ec.value());

    removeStaleTemps(folder, path.filename().string());

    struct stat existing {};
    const bool hadTarget = ::stat(path.c_str(), &existing) == 0;

    std::filesystem::path temp;
    int fd = -1;
    // O_EXCL makes open fail on a name already taken; that case alone earns a new random name, for
    // up to 100 attempts. Any other error ends the loop at once, with errno still set for the
    // throw below.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name(1, '.');
        name += path.filename().string();
        name += ".tmp-";
        name += randomString(10);
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileError(path, "cannot create a temporary file to write", errno);
    Fd file(fd);

    // err is a parameter so that errno is read before unlink can change it. The throw unwinds
    // through file, which closes a descriptor that is still open.
    auto fail = [&](std::string_view action, int err) {
        ::unlink(temp.c_str());
        throw FileError(path, action, err);
    };

    // The mode given to open is cut by the umask, so an existing target's bits are put back
    // explicitly, before the rename shows the file under its final name.
    if (hadTarget) ::fchmod(file.get(), existing.st_mode & 07777);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.get(), p, left);
        if (n < 0) {
            // A signal that arrives before anything was written is not a failure. A short write
            // just moves p on and goes round again.
            if (errno == EINTR) continue;
            fail("cannot write", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    if (::fsync(file.get()) != 0) fail("cannot sync", errno);
    if (file.close() != 0) fail("cannot write", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace", errno);
    syncFolder(folder);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int removeStaleFiles(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours) {
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop never starts and the result is 0.
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!ours(name)) continue;
        std::error_code fec;
        // symlink_status looks at the link itself, so a link to a plain file does not pass as one.
        const auto status = it->symlink_status(fec);
        if (fec || !std::filesystem::is_regular_file(status)) continue;
        const auto written = it->last_write_time(fec);
        if (fec || written >= kProcessStart) continue;
        if (std::filesystem::remove(it->path(), fec)) ++removed;
    }
    return removed;
}

std::optional<std::string> tryReadFile(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(path, "cannot open", errno);
    }
    Fd file(fd);
    struct stat st {};
    // Opening a folder read-only succeeds, so it has to be caught here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw FileError(path, "cannot read a folder as a file");
    std::string out;
    // The size is just a hint for the allocation. The loop runs until read returns 0, so a file
    // that has grown or reports size 0 is still read to its end.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, "cannot read", errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    if (auto s = tryReadFile(path)) return std::move(*s);
    // An empty optional means ENOENT and nothing else, so that code is passed by hand.
    throw FileError(path, "cannot open", ENOENT);
}

}  // namespace tk
