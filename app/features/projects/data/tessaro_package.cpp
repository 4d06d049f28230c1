/*
 * Writes a project into a zip package, reads one back as a new project, and helps to find media
 * that are missing afterwards. An export scans the project's files, replaces their paths in the
 * document with package references, and writes the archive beside the target before renaming it.
 * An import checks versions and sizes, extracts into a new project's media folder, and points the
 * paths it cannot resolve at placeholders there. File work for both runs on workers, which hand
 * results or exceptions back to the coroutines. Searching a folder and relinking are separate
 * steps that connect through a map from old path to new path.
 */
#include "features/projects/data/tessaro_package.h"

#include "core/app_log.h"
#include "core/native_pickers.h"
#include "features/projects/domain/project_id.h"
#include "features/projects/domain/project_paths.h"
#include "toolkit/base/date_time.h"
#include "toolkit/base/digest.h"
#include "toolkit/base/files.h"

#include <QCoro/QCoroFuture>
#include <QString>
#include <QtConcurrent>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tessaro {

// Named, not unnamed: the package coroutines' frames hold these types.
namespace tessaro_package_impl {

// Documents inside a package are read whole; anything larger is not one of ours.
constexpr zip_uint64_t kMaxDocumentBytes = 64ull << 20;
// Media are stored, not deflated, and media data hardly deflates: an entry that claims to
// grow more than this from its compressed bytes is a decompression bomb.
constexpr zip_uint64_t kMaxDeflateRatio = 200;
// Entries of up to 1 MiB skip the ratio test, because a small, repetitive file can shrink far more
// than that without doing harm.
constexpr zip_uint64_t kDeflateSlackBytes = 1ull << 20;
// The buffer size for streaming media, so memory use does not grow with the file.
constexpr std::size_t kChunk = 1 << 20;

const char* kindName(PackageError k) {
    switch (k) {
        case PackageError::notAPackage: return "notAPackage";
        case PackageError::tooNew: return "tooNew";
        case PackageError::corrupt: return "corrupt";
    }
    return "corrupt";
}

// Rethrowing is the way to get at the type inside an exception_ptr. The pointer must not be null,
// which the caller tests first.
std::string describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

[[noreturn]] void fail(PackageError kind, std::exception_ptr cause = nullptr) {
    throw TessaroPackageException(kind, std::nullopt, std::move(cause));
}

// Wraps the reason in an exception so that it travels as the cause and shows up in the final
// message.
[[noreturn]] void failCorrupt(const std::string& why) {
    fail(PackageError::corrupt, std::make_exception_ptr(std::runtime_error(why)));
}

// Returns a copy, because the text libzip hands out belongs to the archive and goes away with it.
std::string zipErrorText(zip_t* za) { return zip_strerror(za); }

// "-n" before the last "." (when it is not the first character), else at the end.
std::string numbered(const std::string& name, int n) {
    // Examples with n = 2: "clip.mp4" becomes "clip-2.mp4", "a.tar.gz" becomes "a.tar-2.gz", and
    // ".hidden" becomes ".hidden-2".
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1) return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
    return name + "-" + std::to_string(n);
}

// The next free name for `wanted` among names already taken. Each wanted name keeps the
// counter it reached, so a package of thousands of same-named files is numbered in
// linear time; skipped candidates stay taken, so the result is still the lowest free one.
class NameCounter {
public:
    // `make` turns a raw name into its final form and `taken` tests that final form. The caller
    // must record the result as taken, since this class remembers counters and not names.
    // Different raw names can meet: if "a:b" and "a?b" both become "a_b", the second finds it
    // taken and gets "a_b-2".
    template <class Taken, class Make>
    std::string next(const std::string& wanted, Taken&& taken, Make&& make) {
        auto [it, fresh] = counters_.try_emplace(wanted, 2);
        std::string candidate = fresh ? make(wanted) : make(numbered(wanted, it->second++));
        while (taken(candidate)) candidate = make(numbered(wanted, it->second++));
        return candidate;
    }

private:
    // The next number to try for each wanted name; numbering starts at 2 because the plain name
    // counts as the first.
    std::unordered_map<std::string, int> counters_;
};

// The kinds of file a project takes in: audio, video, pictures and fonts. Nothing else
// of this machine ever goes into a package.
bool isPackableName(const std::string& name) {
    if (isMediaFileName(name)) return true;
    const auto dot = name.rfind('.');
    // A name without a dot, or with just a leading one such as ".ttf", has no extension.
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    // The parameter is an unsigned char because tolower() is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "woff" || ext == "woff2";
}

// A regular file (not a link, folder or device) of a packable kind. Missing files are no;
// other failures to look (a folder that cannot be searched) are reported.
bool isPackableFile(const std::string& path) {
    // lstat looks at the link itself; stat would follow it and accept a link to some other file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw std::system_error(errno, std::generic_category(), "test " + path);
    }
    return S_ISREG(st.st_mode) && isPackableName(pathBaseName(path));
}

// Existence that reports real failures (a folder that cannot be searched) instead of "no".
bool existsOrThrow(const fs::path& p) {
    std::error_code ec;
    const bool e = fs::exists(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        throw std::system_error(ec, "test " + p.string());
    }
    return e;
}

// Accepts a number in whichever form the JSON holds it: 3 and 3.0 both give 3, and 2.9 is cut to
// 2. Text, null and other types give the fallback.
std::int64_t int64Of(const Json& v, std::int64_t fallback) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
    return fallback;
}

// ---------- writing ----------

struct MediaScan {
    // Holds one record per scanned path, in order, whether or not the file could be packed.
    std::vector<PackageMedia> media;
    std::map<std::string, std::string> refs;       // path -> ref
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::string>> embeds;  // file -> entry name
};

// Decides for each path what the package will call it. In embedded mode a packable file gets a
// unique entry name as its reference; otherwise the reference is the path itself. Size and
// fingerprint are read from disk here, so a file that exists but cannot be read ends the export
// with an exception.
MediaScan scanMedia(const std::vector<std::string>& paths, PackageMode mode) {
    MediaScan s;
    std::unordered_set<std::string> used;
    NameCounter counter;
    for (const auto& path : paths) {
        // Anything but a plain media file counts as missing: the package neither holds nor
        // describes it (a project may name any path of this machine).
        const bool exists = isPackableFile(path);
        if (!exists) s.missing.push_back(path);
        const std::string name = pathBaseName(path);
        PackageMedia m;
        m.name = name;
        if (mode == PackageMode::embedded && exists) {
            // Two files named clip.mp4 in different folders become media/clip.mp4 and
            // media/clip-2.mp4. The name is cleaned after numbering, and the test for a free name
            // sees the complete entry name.
            const std::string entry = counter.next(
                name, [&](const std::string& e) { return used.count(e) > 0; },
                [](const std::string& n) { return "media/" + TessaroPackage::sanitize(n); });
            used.insert(entry);
            m.ref = entry;
            m.size = static_cast<std::int64_t>(fs::file_size(path));
            m.hash = TessaroPackage::pkgFingerprint(path);
            m.embedded = true;
            s.embeds.emplace_back(path, entry);
        } else {
            // A missing file still gets a record with its path and name, but without size or hash,
            // which tells the importer what to list.
            m.ref = path;
            if (exists) {
                m.size = static_cast<std::int64_t>(fs::file_size(path));
                m.hash = TessaroPackage::pkgFingerprint(path);
            }
        }
        s.refs[path] = m.ref;
        s.media.push_back(std::move(m));
    }
    return s;
}

struct WriteJob {
    // The texts are serialised before the job is made, so the worker needs no access to the
    // project.
    std::string outPath;
    std::string manifest, document, meta;
    std::optional<std::pair<std::string, std::string>> thumbnail;  // file, entry name
    std::vector<std::pair<std::string, std::string>> embeds;
};

// Owns a libzip archive being built. Adding entries just registers them; the data are read when
// close() runs, so added files must still exist then. An object destroyed without a successful
// close() discards the archive.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) {
        int err = 0;
        za_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            // The text is copied before zip_error_fini() releases what it points to.
            std::string text = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw std::runtime_error("create " + path + ": " + text);
        }
    }
    ~ZipWriter() {
        if (za_) zip_discard(za_);
    }

    void addBytes(const std::string& name, std::string bytes, bool deflate) {
        // libzip keeps a pointer to these bytes and does not copy them. A vector would move its
        // strings when it grows, and a short string stores its characters inside the object, so
        // the pointer would go stale.
        buffers_.push_back(std::move(bytes));
        const std::string& b = buffers_.back();
        // The last argument, 0, leaves ownership of the bytes with this class.
        zip_source_t* src = zip_source_buffer(za_, b.data(), b.size(), 0);
        if (!src) throw std::runtime_error("add " + name + ": " + zipErrorText(za_));
        const zip_int64_t idx = add(name, src);
        setCompression(idx, deflate);
        setTimeAndMode(idx, std::time(nullptr), 0644);
    }

    // A file, streamed from disk when the archive is written, stored as it is, with its own
    // modification time and permission bits.
    void addFile(const std::string& path, const std::string& name) {
        // Looked at again, since the file may have been replaced after the scan. Its time and mode
        // are taken from here as well.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + path);
        if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file");
        // Start 0 and length 0 mean the whole file.
        zip_source_t* src = zip_source_file(za_, path.c_str(), 0, 0);
        if (!src) throw std::runtime_error("add " + path + ": " + zipErrorText(za_));
        const zip_int64_t idx = add(name, src);
        setCompression(idx, false);
        setTimeAndMode(idx, st.st_mtim.tv_sec, st.st_mode & 07777);
    }

    void close() {
        // When this fails the archive is still open, so za_ keeps its value and the destructor
        // discards it. After success the handle is no longer valid and is cleared.
        if (zip_close(za_) != 0) throw std::runtime_error("write package: " + zipErrorText(za_));
        za_ = nullptr;
    }

private:
    zip_int64_t add(const std::string& name, zip_source_t* src) {
        const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // The archive takes over the source only when adding succeeds; after a failure it has
            // to be freed here.
            zip_source_free(src);
            throw std::runtime_error("add " + name + ": " + zipErrorText(za_));
        }
        return idx;
    }
    void setCompression(zip_int64_t idx, bool deflate) {
        const int rc = deflate ? zip_set_file_compression(za_, idx, ZIP_CM_DEFLATE, 6)
                               : zip_set_file_compression(za_, idx, ZIP_CM_STORE, 0);
        if (rc != 0) throw std::runtime_error("set compression: " + zipErrorText(za_));
    }
    // Zip keeps a Unix mode in the upper 16 bits of the external attributes. A regular file with
    // mode 0644 is 0100644 in octal, or 0x81A4, and is stored as 0x81A40000.
    // ZipReader::isPlainFile reads the file type back from the same bits.
    void setTimeAndMode(zip_int64_t idx, time_t mtime, unsigned mode) {
        if (zip_file_set_mtime(za_, idx, mtime, 0) != 0 ||
            zip_file_set_external_attributes(za_, idx, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | mode) << 16) != 0) {
            throw std::runtime_error("set entry attributes: " + zipErrorText(za_));
        }
    }

    zip_t* za_ = nullptr;
    std::list<std::string> buffers_;  // stable addresses until the archive is written
};

// "<name>.tessaro.part-<pid>-<n>", the partial packages written below, and
// "<that>.XXXXXX", the temporary file libzip writes the archive into before renaming it
// to the part name (left behind when the program is killed while the archive is written).
bool isPackagePartName(std::string_view name) {
    // For "trip.tessaro.part-812-140" the part before the marker must be a package name and
    // "812-140" is the tail. The match is strict because writePackage() passes this test to the
    // removal of stale files.
    const auto at = name.rfind(".part-");
    if (at == std::string_view::npos || !TessaroPackage::isPackagePath(name.substr(0, at))) return false;
    // 6 is the length of ".part-".
    std::string_view tail = name.substr(at + 6);
    if (const auto dot = tail.find('.'); dot != std::string_view::npos) {
        const std::string_view temp = tail.substr(dot + 1);
        if (temp.size() != 6 ||
            !std::all_of(temp.begin(), temp.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            return false;
        // Drops the six-character suffix, so "812-140.aB3xYz" goes through the same number test as
        // "812-140".
        tail = tail.substr(0, dot);
    }
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return false;
    // Digits with exactly one dash between them pass; "812-" and "812-1-4" do not.
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) &&
           tail.find('-', dash + 1) == std::string_view::npos;
}

void writePackage(const WriteJob& job) {
    // Partial packages of exports killed in an earlier run go first.
    const fs::path folder = fs::path(job.outPath).parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    tk::removeStaleFiles(folder.empty() ? fs::path(".") : folder, isPackagePartName);
    // Written beside the target and renamed over it only when complete, so a failure
    // never costs the package that was there before.
    const std::string part = job.outPath + ".part-" + std::to_string(::getpid()) + "-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&job));
    // The part name holds the process id and the address of the job, both in decimal, so exports
    // running at the same time write to different files and isPackagePartName() recognises the
    // result.
    try {
        {
            ZipWriter w(part);
            // Must stay first and uncompressed, because startsLikePackage() looks for it at the
            // very start of the file.
            w.addBytes("mimetype", std::string(TessaroPackage::kMimetype), false);
            w.addBytes("manifest.json", job.manifest, true);
            w.addBytes("project.json", job.document, true);
            w.addBytes("meta.json", job.meta, true);
            if (job.thumbnail) w.addFile(job.thumbnail->first, job.thumbnail->second);
            for (const auto& [file, entry] : job.embeds) w.addFile(file, entry);
            // Nearly all the writing happens here. Calling it explicitly turns a failure into an
            // exception; the destructor would just throw the archive away and the rename would go
            // on without it.
            w.close();
        }
        // Both names are in one folder, so the rename swaps the finished package in as a single
        // step.
        fs::rename(part, job.outPath);
    } catch (...) {
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
}

// ---------- reading ----------

// The writer puts "mimetype" first and stored, so a package of ours starts with that
// entry's local header, its name and the mime type text, even when its end is cut off.
bool startsLikePackage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The fixed part of a zip local file header is 30 bytes; a shorter file fails the read and is
    // no package.
    unsigned char h[30];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    if (h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4) return false;
    // The name length is at bytes 26 and 27 and the extra field length at 28 and 29, low byte
    // first. "mimetype" has 8 characters, so another length ends the test.
    const unsigned nameLength = h[26] | (h[27] << 8);
    const unsigned extraLength = h[28] | (h[29] << 8);
    if (nameLength != 8) return false;
    std::string name(8, '\0');
    if (!in.read(name.data(), 8) || name != "mimetype") return false;
    // The entry's data begin after the extra field, which may be empty.
    in.seekg(extraLength, std::ios::cur);
    std::string type(TessaroPackage::kMimetype.size(), '\0');
    return in.read(type.data(), static_cast<std::streamsize>(type.size())) && type == TessaroPackage::kMimetype;
}

// Owns an archive opened for reading and turns libzip failures into package errors. A text file
// fails to open and does not start like a package, so it is notAPackage. A package cut short has
// lost the directory at its end and fails the same way, but its first entry still identifies it,
// so it is corrupt.
class ZipReader {
public:
    explicit ZipReader(const std::string& path) {
        int err = 0;
        za_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!za_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            std::string text = zip_error_strerror(&e);
            zip_error_fini(&e);
            // A file that cannot be read at all is damaged; one that reads but is no zip is
            // not a package.
            // A package of ours whose end is missing (a download or copy cut short) is damaged.
            const bool unreadable = err == ZIP_ER_OPEN || err == ZIP_ER_READ || err == ZIP_ER_MEMORY ||
                                    (err != ZIP_ER_NOENT && startsLikePackage(path));
            fail(unreadable ? PackageError::corrupt : PackageError::notAPackage,
                 std::make_exception_ptr(std::runtime_error("open " + path + ": " + text)));
        }
    }
    ~ZipReader() {
        // Discarding closes the archive without writing anything back.
        if (za_) zip_discard(za_);
    }
    zip_t* get() const { return za_; }

    std::optional<zip_uint64_t> find(const std::string& name) const {
        const zip_int64_t idx = zip_name_locate(za_, name.c_str(), 0);
        if (idx < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(idx);
    }

    bool isPlainFile(zip_uint64_t idx) const {
        const char* n = zip_get_name(za_, idx, 0);
        // A name ending in "/" is a folder entry.
        if (!n || !*n || n[std::strlen(n) - 1] == '/') return false;
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(za_, idx, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const unsigned type = (attr >> 16) & S_IFMT;
            // Type 0 is accepted because an archive may leave the file type unset. Entries from
            // other systems carry no Unix mode and count as plain files.
            if (type != 0 && type != S_IFREG) return false;  // links and devices are never honoured
        }
        return true;
    }

    std::string readAll(zip_uint64_t idx, const std::string& name) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, idx, 0, &st) != 0) failCorrupt("stat " + name + ": " + zipErrorText(za_));
        if (!(st.valid & ZIP_STAT_SIZE) || st.size == 0) failCorrupt(name + " is empty");
        // Checked before the buffer is allocated, so a huge declared size costs no memory.
        if (st.size > kMaxDocumentBytes) failCorrupt(name + " is too large");
        std::string out(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za_, idx, 0);
        if (!f) failCorrupt("open " + name + ": " + zipErrorText(za_));
        zip_uint64_t got = 0;
        while (got < st.size) {
            // One call may return fewer bytes than asked for, so reading goes on until the
            // declared size is reached.
            const zip_int64_t n = zip_fread(f, out.data() + got, st.size - got);
            if (n <= 0) {
                // The text is fetched before zip_fclose(), which frees the error along with the
                // file.
                const std::string why = n < 0 ? zip_error_strerror(zip_file_get_error(f)) : "unexpected end";
                zip_fclose(f);
                failCorrupt("read " + name + ": " + why);
            }
            got += static_cast<zip_uint64_t>(n);
        }
        // Tries to read one byte past the declared end. Reaching the end is what makes libzip
        // compare the checksum, and a byte that does arrive means the entry is longer than it
        // declares.
        char extra;
        const zip_int64_t tail = zip_fread(f, &extra, 1);
        const std::string why = tail < 0 ? zip_error_strerror(zip_file_get_error(f)) : "";
        zip_fclose(f);
        if (tail != 0) failCorrupt("read " + name + ": " + (why.empty() ? "size mismatch" : why));
        return out;
    }

    // The entry's declared uncompressed size, and whether that size is believable: a
    // deflated entry may not claim to grow beyond kMaxDeflateRatio times its compressed bytes.
    zip_uint64_t declaredSize(zip_uint64_t idx, const std::string& name) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, idx, 0, &st) != 0) failCorrupt("stat " + name + ": " + zipErrorText(za_));
        // Without both sizes the growth of the entry cannot be judged, so it is refused.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) failCorrupt(name + " has no size");
        const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        // With 1 MiB compressed, a claim of 200 MiB passes, as 200 MiB / 200 is not more than 1
        // MiB, while 300 MiB gives 1.5 MiB and fails. Dividing the size, and not multiplying the
        // compressed one, avoids overflow. Stored entries do not grow and are exempt.
        if (!stored && st.size > kDeflateSlackBytes && st.size / kMaxDeflateRatio > st.comp_size) {
            failCorrupt(name + " expands too far");
        }
        return st.size;
    }

    // Streams one entry into a new file, never more than its declared size; the file is
    // removed again when anything fails.
    void extractTo(zip_uint64_t idx, const std::string& name, const std::string& target) const {
        const zip_uint64_t limit = declaredSize(idx, name);
        zip_uint64_t written = 0;
        // O_EXCL makes the call fail if the name exists, so an extraction cannot overwrite a file
        // or write through a link. This failure is thrown before the clean-up below, which would
        // otherwise delete a file that is not ours.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + target);
        zip_file_t* f = zip_fopen_index(za_, idx, 0);
        std::string error;
        if (!f) {
            error = "open " + name + ": " + zipErrorText(za_);
        } else {
            std::vector<char> buf(kChunk);
            for (;;) {
                const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
                if (n < 0) {
                    error = "read " + name + ": " + zip_error_strerror(zip_file_get_error(f));
                    break;
                }
                if (n == 0) break;
                written += static_cast<zip_uint64_t>(n);
                // Tested before the chunk is written, so no more than the declared size reaches
                // the disk and the sum of sizes checked in advance holds.
                if (written > limit) {
                    error = name + " is larger than it declares";
                    break;
                }
                const char* p = buf.data();
                zip_int64_t left = n;
                // write() may take just part of the chunk; the loop continues with the rest and
                // repeats a call that a signal interrupted.
                while (left > 0) {
                    const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        error = "write " + target + ": " + std::strerror(errno);
                        break;
                    }
                    p += w;
                    left -= w;
                }
                // The break after a failed write leaves just the inner loop, so the error ends the
                // outer one here.
                if (!error.empty()) break;
            }
            zip_fclose(f);
        }
        // Some file systems report a failed write only on close. An earlier error is kept, as it
        // is the real cause.
        if (::close(fd) != 0 && error.empty()) error = "write " + target + ": " + std::strerror(errno);
        if (!error.empty()) {
            ::unlink(target.c_str());
            failCorrupt(error);
        }
    }

private:
    zip_t* za_ = nullptr;
};

// Reads an entry that has to be there: absence, unreadable data, bad JSON and a value that is not
// an object all end as corrupt. For an optional entry the caller looks for it first.
Json entryJson(const ZipReader& zip, const std::string& name) {
    const auto idx = zip.find(name);
    if (!idx) failCorrupt("no entry " + name);
    const std::string text = zip.readAll(*idx, name);
    Json v;
    try {
        v = json::parseDocument(text);
    } catch (...) {
        fail(PackageError::corrupt, std::current_exception());
    }
    if (!v.is_object()) failCorrupt(name + " is not a JSON object");
    return v;
}

struct Extracted {
    Json document;
    PackageInfo info;
    // Maps a package reference, either an entry name or the path of a linked file, to the file now
    // lying in the media folder.
    std::map<std::string, std::string> local;
};

// Hands out file names that are free in one folder. A name counts as used once handed out, even if
// no file follows, so the class serves for placeholders as well as for real files.
class TargetNames {
public:
    explicit TargetNames(fs::path dir) : dir_(std::move(dir)) {}
    std::string next(const std::string& wanted) {
        const std::string candidate = counter_.next(
            wanted, [&](const std::string& c) { return used_.count(c) > 0 || existsOrThrow(dir_ / c); },
            [](const std::string& n) { return TessaroPackage::sanitize(n); });
        used_.insert(candidate);
        return (dir_ / candidate).string();
    }

private:
    fs::path dir_;
    std::unordered_set<std::string> used_;
    NameCounter counter_;
};

// Copies a file of this machine that a package names, only when the path itself is a
// regular file: a symbolic link (to a key, say) is never followed.
void copyRegularFileNoFollow(const std::string& from, const std::string& to) {
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer.
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) throw std::system_error(errno, std::generic_category(), "open " + from);
    struct stat st {};
    // Checks the file that is already open, so what is tested is what gets read, even if the path
    // is replaced meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        throw std::runtime_error(from + " is not a regular file");
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        // close() may change errno, so the reason is kept first.
        const int e = errno;
        ::close(in);
        throw std::system_error(e, std::generic_category(), "create " + to);
    }
    std::vector<char> buf(kChunk);
    std::string error;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "read " + from + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        const char* p = buf.data();
        ssize_t left = n;
        while (left > 0) {
            const ssize_t w = ::write(out, p, static_cast<size_t>(left));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = "write " + to + ": " + std::strerror(errno);
                break;
            }
            p += w;
            left -= w;
        }
        if (!error.empty()) break;
    }
    ::close(in);
    // The close of the output counts as part of the writing, as in extractTo(). The file is
    // removed on failure, so a target left behind is a complete copy.
    if (::close(out) != 0 && error.empty()) error = "write " + to + ": " + std::strerror(errno);
    if (!error.empty()) {
        ::unlink(to.c_str());
        throw std::runtime_error(error);
    }
}

// Bytes that may still be written below `dir`.
zip_uint64_t freeBytes(const std::string& dir) {
    struct statvfs vfs {};
    if (::statvfs(dir.c_str(), &vfs) != 0) throw std::system_error(errno, std::generic_category(), "measure " + dir);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000 blocks of
    // 4,096 bytes give 4,096,000. The cast makes the multiplication 64 bits wide.
    return static_cast<zip_uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Works from cheap checks to costly ones: format, versions and documents come first, then the
// total size, and only then are files written. A package that is refused early therefore leaves no
// media behind. Every exception goes to importPackage(), which also removes the folder.
Extracted readAndExtract(const std::string& packagePath, const std::string& mediaDir) {
    ZipReader zip(packagePath);
    // Asked separately because entryJson() would call a missing manifest corrupt, while an
    // ordinary zip is simply not a package.
    if (!zip.find("manifest.json")) fail(PackageError::notAPackage);
    Extracted x;
    const Json manifest = entryJson(zip, "manifest.json");
    if (!manifest.contains("format") || manifest["format"] != std::string(TessaroPackage::kFormat)) {
        fail(PackageError::notAPackage);
    }
    const std::int64_t formatVersion = manifest.contains("formatVersion") ? int64Of(manifest["formatVersion"], 1) : 1;
    // minReader lets a newer package stay readable: format 3 with minReader 1 opens in a version 1
    // reader. Without the field the format version itself is required.
    const std::int64_t minReader =
        manifest.contains("minReader") ? int64Of(manifest["minReader"], formatVersion) : formatVersion;
    if (minReader > TessaroPackage::kFormatVersion) {
        throw TessaroPackageException(PackageError::tooNew, formatVersion);
    }
    x.info.formatVersion = formatVersion;
    x.info.manifest = manifest;

    const std::string metaName =
        manifest.contains("meta") && manifest["meta"].is_string() ? manifest["meta"].get<std::string>() : "meta.json";
    if (manifest.contains("meta") && !manifest["meta"].is_string()) failCorrupt("manifest meta is not a string");
    // A package without this entry is accepted; ProjectMeta then gets a null value to build from.
    x.info.meta = ProjectMeta::fromJson(zip.find(metaName) ? entryJson(zip, metaName) : Json());

    if (manifest.contains("media") && manifest["media"].is_array()) {
        for (const auto& m : manifest["media"]) {
            if (m.is_object()) x.info.media.push_back(PackageMedia::fromJson(m));
        }
    }

    if (manifest.contains("project") && !manifest["project"].is_string()) failCorrupt("manifest project is not a string");
    const std::string docName = manifest.contains("project") ? manifest["project"].get<std::string>() : "project.json";
    x.document = entryJson(zip, docName);
    const std::int64_t v = x.document.contains("v") ? int64Of(x.document["v"], 1) : 1;
    // The document has its own version, apart from the package's. Checking it here refuses a newer
    // project before its media are extracted.
    if (v > UnsupportedProjectVersion::kSupported) throw TessaroPackageException(PackageError::tooNew, formatVersion);

    std::error_code ec;
    fs::create_directories(mediaDir, ec);
    if (ec) throw std::system_error(ec, "create " + mediaDir);
    TargetNames names(mediaDir);

    // The entries to extract; an entry name given twice is taken once, as the reader finds
    // entries by name (the first), so no second copy lies in the folder unreferenced.
    std::vector<std::pair<zip_uint64_t, std::string>> entries;
    std::unordered_set<std::string> seen;
    zip_uint64_t needed = 0;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip.get(), idx, 0);
        if (!raw) continue;
        const std::string name = raw;
        // The name is recorded as seen only after the other two tests have passed.
        if (name.rfind("media/", 0) != 0 || !zip.isPlainFile(idx) || !seen.insert(name).second) continue;
        const zip_uint64_t size = zip.declaredSize(idx, name);
        // Compares against the room left in the type, because a sum that wrapped around would look
        // small and pass the test for free space.
        if (size > std::numeric_limits<zip_uint64_t>::max() - needed) failCorrupt("media sizes overflow");
        needed += size;
        entries.emplace_back(idx, name);
    }
    // Everything the package holds must fit before anything is written.
    if (needed > freeBytes(mediaDir)) failCorrupt("media need " + std::to_string(needed) + " bytes, more than is free");

    for (const auto& [idx, name] : entries) {
        // Only the base name is used: a single sanitized name inside the media folder,
        // whatever "../" or absolute parts the entry name holds.
        const std::string target = names.next(pathBaseName(name));
        zip.extractTo(idx, name, target);
        // Keyed by the entry name as written in the package, since that is what the document's
        // paths contain.
        x.local[name] = target;
    }

    // Linked files found on this machine are copied in, so the project no longer depends
    // on the exporting machine's paths. The package alone names these paths: only media
    // files of the kinds the program opens are taken, never any other file of this machine.
    for (const PackageMedia& m : x.info.media) {
        if (m.embedded || m.ref.empty() || x.local.count(m.ref) || !isFilePath(m.ref)) continue;
        std::string target;
        try {
            if (!fs::path(m.ref).is_absolute() || !isMediaFileName(pathBaseName(m.ref))) continue;
            std::error_code lec;
            // symlink_status describes the link itself, so a link is not a regular file here and
            // is skipped.
            if (!fs::is_regular_file(fs::symlink_status(m.ref, lec))) continue;
            target = names.next(m.name.empty() ? pathBaseName(m.ref) : m.name);
            copyRegularFileNoFollow(m.ref, target);
            x.local[m.ref] = target;
        } catch (...) {
            // A file that cannot be copied stays where it is and is listed for relinking.
            std::error_code ec;
            // Removes a copy that did not get as far as being recorded, so no unreferenced file
            // stays in the media folder.
            if (!target.empty() && !x.local.count(m.ref)) fs::remove(target, ec);
        }
    }

    // A package names a document thumbnail only through its own entry; a "thumb" path in
    // the document would make the store copy a file of this machine into the project.
    x.document.erase("thumb");
    if (manifest.contains("thumbnail") && manifest["thumbnail"].is_string()) {
        const std::string entry = manifest["thumbnail"].get<std::string>();
        const auto idx = zip.find(entry);
        if (idx && zip.isPlainFile(*idx)) {
            const bool png = entry.size() >= 4 && entry.compare(entry.size() - 4, 4, ".png") == 0;
            // Goes through the same name list, so an extracted medium that is already called
            // thumbnail.jpg is not overwritten.
            const std::string target = names.next(png ? "thumbnail.png" : "thumbnail.jpg");
            zip.extractTo(*idx, entry, target);
            x.document["thumb"] = target;
        }
    }
    return x;
}

// Errors are ignored because the callers are already reporting another failure.
void removeFolder(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// What the workers hand back to the coroutines.
struct ScanOutcome {
    MediaScan scan;
    std::optional<std::string> thumbnail;
    // Carries the exception from the worker unchanged, so the coroutine can rethrow it with its
    // type.
    std::exception_ptr error;
};

struct ImportOutcome {
    std::optional<Extracted> extracted;
    std::exception_ptr error;
};

// A missing file looked for by name (lower case) and, when known, size.
struct WantedFile {
    std::string path, name;
    std::optional<std::int64_t> size;
};

}  // namespace tessaro_package_impl

using namespace tessaro_package_impl;

// ---------- records ----------

Json PackageMedia::toJson() const {
    Json o = Json::object();
    o["ref"] = ref;
    o["name"] = name;
    // Size and hash are left out when unknown, so that a reader can tell "unknown" from 0.
    if (size) o["size"] = *size;
    if (hash) o["hash"] = *hash;
    o["embedded"] = embedded;
    return o;
}

// Strict about `ref` and `name`, which decide what a path resolves to: text, null or absence is
// accepted, anything else throws. The remaining fields are optional hints, and a wrong type simply
// counts as not given.
PackageMedia PackageMedia::fromJson(const Json& obj) {
    PackageMedia m;
    auto str = [&](const char* key) {
        if (!obj.contains(key) || obj[key].is_null()) return std::string();
        if (!obj[key].is_string()) throw FormatError(std::string("media entry \"") + key + "\" is not a string");
        return obj[key].get<std::string>();
    };
    m.ref = str("ref");
    m.name = str("name");
    if (obj.contains("size") && obj["size"].is_number()) m.size = int64Of(obj["size"], 0);
    if (obj.contains("hash") && obj["hash"].is_string()) m.hash = obj["hash"].get<std::string>();
    m.embedded = obj.contains("embedded") && obj["embedded"].is_boolean() && obj["embedded"].get<bool>();
    return m;
}

TessaroPackageException::TessaroPackageException(PackageError kind, std::optional<std::int64_t> formatVersion,
                                                 std::exception_ptr cause)
    : kind_(kind), formatVersion_(formatVersion), cause_(std::move(cause)) {
    // The message is put together once, for example "TessaroPackageException(PackageError.tooNew
    // v3)", with the text of the cause after a colon when there is one.
    text_ = std::string("TessaroPackageException(PackageError.") + kindName(kind_);
    if (formatVersion_) text_ += " v" + std::to_string(*formatVersion_);
    if (cause_) text_ += ": " + describe(cause_);
    text_ += ")";
}

// ---------- helpers ----------

bool TessaroPackage::isPackagePath(std::string_view path) {
    // A path shorter than the extension would make the subtraction below wrap around.
    if (path.size() < kExtension.size()) return false;
    std::string tail(path.substr(path.size() - kExtension.size()));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == kExtension;
}

// Turns a name into a single path component. "..\evil?.mp4" first becomes ".._evil_.mp4" and then,
// without its leading dots, "_evil_.mp4". The dots go last, so a result of "." or ".." cannot
// occur. A name with nothing left, such as "...", becomes "media".
std::string TessaroPackage::sanitize(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and count as
        // control characters, which would ruin UTF-8 names.
        const bool bad = static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr;
        out.push_back(bad ? '_' : c);
    }
    const auto first = out.find_first_not_of('.');
    out = first == std::string::npos ? std::string() : out.substr(first);
    return out.empty() ? "media" : out;
}

// Hashes the length, the first 64 KiB and the last 64 KiB, so large videos are identified quickly.
// Files of equal length that differ only in between get the same fingerprint, so it is no proof of
// equal content.
std::string TessaroPackage::pkgFingerprint(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    in.seekg(0, std::ios::end);
    const std::int64_t length = in.tellg();
    if (length < 0) throw std::runtime_error("measure " + path.string());
    in.seekg(0);
    constexpr std::int64_t kPart = 65'536;
    std::string data = std::to_string(length) + ":";
    const std::int64_t head = std::min(length, kPart);
    std::string buf(static_cast<std::size_t>(head), '\0');
    // An empty file has nothing to read and is hashed as the text "0:".
    if (head > 0 && !in.read(buf.data(), head)) throw std::runtime_error("read " + path.string());
    data += buf;
    if (length > kPart) {
        // Keeps the two parts from overlapping. A file of 100,000 bytes continues at 65,536 and is
        // covered whole; one of 200,000 bytes continues at 134,464, which leaves 68,928 bytes in
        // the middle unread.
        const std::int64_t from = length <= 2 * kPart ? kPart : length - kPart;
        std::string tail(static_cast<std::size_t>(length - from), '\0');
        in.seekg(from);
        if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) {
            throw std::runtime_error("read " + path.string());
        }
        data += tail;
    }
    return "q1:" + tk::sha1Hex(data);
}

std::string TessaroPackage::fileNameFor(const ProjectPtr& project, const std::string& fallback) {
    // Example: "  Trip: day 1 " is trimmed and cleaned to "Trip_ day 1" before the extension is
    // added.
    std::string title = project->meta().title;
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!title.empty() && isSpace(title.back())) title.pop_back();
    std::size_t start = 0;
    while (start < title.size() && isSpace(title[start])) ++start;
    std::string name = sanitize(title.substr(start));
    // sanitize() answers "media" for an empty title, so that result selects the fallback. A
    // project really titled "media" gets the fallback too.
    if (name == "media") name = fallback;
    return name + std::string(kExtension);
}

// ---------- export ----------

QCoro::Task<std::vector<std::string>> TessaroPackage::exportPackage(ProjectPtr project, std::string outPath,
                                                                   PackageMode mode) {
    // Export runs in two worker steps with the documents built in between: the scan settles the
    // references, the JSON is made from them, and then the archive is written. Missing files do
    // not stop it; their paths are the result.
    const std::vector<std::string> paths = projectMediaPaths(project);
    // Typed callables rather than lambdas: this coroutine's frame may hold only named types.
    std::function<ScanOutcome()> scanWork = [paths, mode, thumb = project->thumbnailPath()]() -> ScanOutcome {
        ScanOutcome o;
        try {
            o.scan = scanMedia(paths, mode);
            // isPackableFile() also lets fonts through, so the media test is needed to keep a font
            // from becoming the thumbnail.
            if (thumb && !thumb->empty() && isPackableFile(*thumb) && isMediaFileName(pathBaseName(*thumb))) {
                o.thumbnail = *thumb;
            }
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    };
    QFuture<ScanOutcome> scanning = QtConcurrent::run(std::move(scanWork));
    ScanOutcome scanned = co_await scanning;
    if (scanned.error) std::rethrow_exception(scanned.error);

    const auto& refs = scanned.scan.refs;
    // Replaces each path by the reference the scan chose, so document and manifest use the same
    // keys. The caller's project is not changed.
    Json document = mapProjectPaths(
                        project,
                        [&](const std::string& p) {
                            auto it = refs.find(p);
                            return it == refs.end() ? p : it->second;
                        },
                        false)
                        ->toJson();
    // The thumbnail path belongs to this machine; the manifest names the packed picture instead.
    document.erase("thumb");

    std::optional<std::pair<std::string, std::string>> thumbnail;
    if (scanned.thumbnail) {
        std::string lower = *scanned.thumbnail;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        thumbnail.emplace(*scanned.thumbnail, lower.ends_with(".png") ? "thumbnail.png" : "thumbnail.jpg");
    }

    Json manifest = Json::object();
    manifest["format"] = kFormat;
    manifest["formatVersion"] = kFormatVersion;
    manifest["minReader"] = 1;
    manifest["generator"] = Json{{"app", "Tessaro"}, {"version", kGeneratorVersion}};
    manifest["mode"] = mode == PackageMode::embedded ? "embedded" : "linked";
    manifest["createdAt"] = tk::DateTime::nowUtc().toIso8601String();
    manifest["project"] = "project.json";
    manifest["projectFormat"] = UnsupportedProjectVersion::kSupported;
    manifest["meta"] = "meta.json";
    if (thumbnail) manifest["thumbnail"] = thumbnail->second;
    Json media = Json::array();
    for (const auto& m : scanned.scan.media) media.push_back(m.toJson());
    manifest["media"] = std::move(media);

    // Filled by position, so the order must match the fields of WriteJob.
    WriteJob job{std::move(outPath),
                 manifest.dump(2),
                 document.dump(),
                 project->meta().toJson().dump(2),
                 std::move(thumbnail),
                 std::move(scanned.scan.embeds)};
    std::function<std::exception_ptr()> writeWork = [job = std::move(job)]() -> std::exception_ptr {
        try {
            writePackage(job);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<std::exception_ptr> writing = QtConcurrent::run(std::move(writeWork));
    const std::exception_ptr error = co_await writing;
    if (error) std::rethrow_exception(error);
    co_return scanned.scan.missing;
}

QCoro::Task<PackageEstimate> TessaroPackage::estimate(ProjectPtr project) {
    PackageEstimate e;
    for (const auto& p : projectMediaPaths(project)) {
        // As the export counts them: what it would not pack is missing.
        if (isPackableFile(p)) {
            // Only sizes are read, so this is cheaper than the scan, which also computes
            // fingerprints. The work is done in the coroutine itself and not on a worker.
            e.mediaBytes += static_cast<std::int64_t>(fs::file_size(p));
        } else {
            ++e.missingCount;
        }
    }
    std::int64_t thumb = 0;
    if (const auto& t = project->thumbnailPath(); t && !t->empty() && existsOrThrow(*t)) {
        thumb = static_cast<std::int64_t>(fs::file_size(*t));
    }
    const auto units = QString::fromStdString(project->toJson().dump()).size();
    // A rough figure: a third of the JSON length, counted in UTF-16 units, plus the thumbnail and
    // a fixed 2,048 bytes. With 90,000 units and a 30,000-byte thumbnail it comes to 62,048.
    e.overheadBytes = thumb + units / 3 + 2048;
    co_return e;
}

// ---------- import ----------

QCoro::Task<PackageImport> TessaroPackage::importPackage(std::string packagePath,
                                                         std::shared_ptr<ProjectRepository> store) {
    // The project gets a new id, so importing a package twice gives two projects and does not
    // replace one already here.
    const std::string id = newProjectId();
    const std::string mediaDir = co_await store->importMediaDir(id);
    // The media folder lies directly in the project's folder, so removing the parent undoes the
    // whole import.
    const fs::path projectDir = fs::path(mediaDir).parent_path();

    std::function<ImportOutcome()> work = [packagePath, mediaDir]() -> ImportOutcome {
        ImportOutcome o;
        try {
            o.extracted = readAndExtract(packagePath, mediaDir);
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    };
    QFuture<ImportOutcome> reading = QtConcurrent::run(std::move(work));
    ImportOutcome outcome = co_await reading;
    if (outcome.error) {
        removeFolder(projectDir);
        try {
            // Rethrown to sort it by type: a package error keeps its kind, anything else, such as
            // a failed write, is reported as corrupt with the original as its cause.
            std::rethrow_exception(outcome.error);
        } catch (const TessaroPackageException&) {
            throw;
        } catch (...) {
            fail(PackageError::corrupt, std::current_exception());
        }
    }
    Extracted x = std::move(*outcome.extracted);

    ProjectPtr project;
    std::map<std::string, MissingMedia> droppedInfo;
    try {
        Json& doc = x.document;
        doc["id"] = id;
        // The original creation date is kept if the document has one; the update date is the time
        // of the import.
        if (!doc.contains("createdAt")) doc["createdAt"] = tk::DateTime::now().toIso8601String();
        doc["updatedAt"] = tk::DateTime::now().toIso8601String();
        try {
            project = Project::fromJson(doc);
        } catch (const UnsupportedProjectVersion&) {
            throw TessaroPackageException(PackageError::tooNew, x.info.formatVersion);
        } catch (const TessaroPackageException&) {
            throw;
        } catch (...) {
            fail(PackageError::corrupt, std::current_exception());
        }
        // The new project refers only to the files this import wrote into its media folder.
        // Every other path the package names (a linked file that was not copied in, an
        // entry that is not there, "../" or absolute paths of any field) would point at
        // whatever this machine holds there, and a later export would pack it: it becomes
        // a missing file in the media folder, listed for relinking under its recorded name.
        const auto& local = x.local;
        // Paths that already point at an extracted file are recognised here and passed through
        // unchanged.
        std::unordered_set<std::string> written;
        for (const auto& [name, target] : local) written.insert(target);
        std::map<std::string, const PackageMedia*> byRef;
        for (const auto& m : x.info.media) byRef.emplace(m.ref, &m);
        // Checks the media folder as it is now, so a placeholder cannot take the name of an
        // extracted file and make a missing medium look present.
        TargetNames placeholders(mediaDir);
        // Remembers each replaced path, so a file used in several places gets one placeholder and
        // is listed once for relinking.
        std::map<std::string, std::string> dropped;
        project = mapProjectPaths(
            project,
            [&](const std::string& p) -> std::string {
                if (auto it = local.find(p); it != local.end()) return it->second;
                if (written.count(p)) return p;
                if (auto it = dropped.find(p); it != dropped.end()) return it->second;
                const auto m = byRef.find(p);
                const std::string name = m != byRef.end() ? m->second->name : pathBaseName(p);
                // Example: "/videos/clip.mp4" was not copied in, but another clip.mp4 was
                // extracted. The placeholder becomes clip-2.mp4 in the media folder, while
                // droppedInfo keeps "clip.mp4" as the name to search for.
                const std::string placeholder = placeholders.next(name.empty() ? pathBaseName(p) : name);
                dropped.emplace(p, placeholder);
                droppedInfo[placeholder] = {placeholder, name,
                                            m != byRef.end() ? m->second->size : std::optional<std::int64_t>{}};
                return placeholder;
            },
            false);
        // Applied only when the manifest names the entry; otherwise the document's own metadata
        // stay.
        if (x.info.manifest.contains("meta")) project = project->withMeta(x.info.meta);
        co_await store->save(project);
    } catch (...) {
        // Nothing of a failed import stays behind, extracted media included.
        removeFolder(projectDir);
        throw;
    }
    // Read back through the store so the caller gets the project as a normal load would give it.
    // If the store finds none, the one built here is returned.
    if (ProjectPtr loaded = co_await store->get(id)) project = loaded;

    std::map<std::string, PackageMedia> lookup;
    for (const auto& m : x.info.media) lookup[m.name] = m;
    // References are entered after the names, so where a name equals another record's reference,
    // the reference wins.
    for (const auto& m : x.info.media) lookup[m.ref] = m;
    PackageImport result{project, missingMedia(project, lookup)};
    for (auto& m : result.missing) {
        // The lookup may know a placeholder just by its numbered file name, so the recorded name
        // and size replace what it found.
        if (auto it = droppedInfo.find(m.path); it != droppedInfo.end()) m = it->second;
    }
    co_return result;
}

std::vector<MissingMedia> TessaroPackage::missingMedia(const ProjectPtr& project,
                                                       const std::map<std::string, PackageMedia>& info) {
    std::vector<MissingMedia> out;
    for (const auto& path : projectMediaPaths(project)) {
        std::error_code ec;
        // A path that cannot be examined also counts as missing, because exists() answers false on
        // an error.
        if (fs::exists(path, ec)) continue;
        const std::string base = pathBaseName(path);
        auto it = info.find(path);
        // The full path is tried first, as a base name can belong to several files.
        if (it == info.end()) it = info.find(base);
        if (it != info.end()) {
            out.push_back({path, it->second.name, it->second.size});
        } else {
            out.push_back({path, base, std::nullopt});
        }
    }
    return out;
}

QCoro::Task<std::map<std::string, std::string>> TessaroPackage::searchFolder(std::string folder,
                                                                            std::vector<MissingMedia> missing) {
    std::vector<WantedFile> wanted;
    for (const auto& m : missing) {
        // Qt lowers non-ASCII letters as well. File names found on disk go through the same
        // conversion below, so the two can be compared.
        QString lower = QString::fromStdString(m.name).toLower();
        wanted.push_back({m.path, lower.toStdString(), m.size});
    }
    std::function<std::map<std::string, std::string>()> work = [folder, wanted]() {
        std::unordered_set<std::string> names;
        for (const auto& w : wanted) names.insert(w.name);
        std::unordered_map<std::string, std::vector<fs::path>> candidates;
        try {
            std::size_t seen = 0;
            std::error_code ec;
            // Subfolders that may not be opened are skipped. If the start folder itself cannot be
            // opened, `ec` is set, the loop does not run and the result is empty.
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // Counts every entry visited, folders and unrelated files included, so the time is
                // bounded even in a huge tree.
                if (++seen > TessaroPackage::kSearchLimit) break;
                std::error_code sec;
                if (!it->is_symlink(sec) && it->is_regular_file(sec)) {
                    const std::string base =
                        QString::fromStdString(it->path().filename().string()).toLower().toStdString();
                    // Keeps just files with a wanted name, so memory does not grow with the tree.
                    if (names.count(base)) candidates[base].push_back(it->path());
                }
            }
        } catch (...) {
            // Whatever was indexed before the failure still counts.
        }
        std::map<std::string, std::string> found;
        for (const auto& w : wanted) {
            auto c = candidates.find(w.name);
            if (c == candidates.end() || c->second.empty()) continue;
            // The first hit is the default and a file of the recorded size is preferred. If 500
            // bytes are wanted and the hits have 300 and 500, the second is taken; if none has
            // 500, the first is still returned, so a match by name alone is possible.
            fs::path chosen = c->second.front();
            if (w.size) {
                for (const auto& p : c->second) {
                    std::error_code ec;
                    const auto len = fs::file_size(p, ec);
                    if (!ec && static_cast<std::int64_t>(len) == *w.size) {
                        chosen = p;
                        break;
                    }
                }
            }
            found[w.path] = chosen.string();
        }
        return found;
    };
    QFuture<std::map<std::string, std::string>> searching = QtConcurrent::run(std::move(work));
    co_return co_await searching;
}

// Takes a map such as searchFolder() returns, from missing path to found file. Paths not in the
// map stay as they are. The result is a project in memory; storing it is up to the caller.
ProjectPtr TessaroPackage::relink(const ProjectPtr& project, const std::map<std::string, std::string>& map) {
    return mapProjectPaths(
        project,
        [&](const std::string& p) {
            auto it = map.find(p);
            return it == map.end() ? p : it->second;
        },
        false);
}

}  // namespace tessaro
