/*
 * Stores projects as JSON documents in one folder per project and moves their media and thumbnails
 * along. Coroutines on the repository work out paths from its members, hand the slow file work to
 * free functions on Qt's thread pool, and turn the returned outcome into a result or an exception.
 * Paths are absolute in memory and relative to the projects folder on disk; toStored and
 * fromStored convert between the two. Saves pass through one queue per project id, drained by a
 * single coroutine, and the destructor finishes what that queue still holds.
 */
#include "features/projects/data/file_project_repository.h"

#include "core/app_dirs.h"
#include "core/app_log.h"
#include "core/copy_progress.h"
#include "features/projects/domain/project_paths.h"
#include "toolkit/base/date_time.h"
#include "toolkit/base/files.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace tessaro {

// Named, not unnamed: the repository's coroutine frames hold these types.
namespace file_project_repository_impl {

// Guards the ids that become folder names: dirOf() calls this before joining, so a malformed id
// cannot lead a write or a recursive delete to another folder.
void requireId(const std::string& id) {
    if (!isValidProjectId(id)) throw InvalidProjectId(id);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A stored relative path made absolute under the projects folder. "../" parts never take
// it out of that folder: a document (one from a package, say) could otherwise name any
// file of this machine, which a later export would pack.
std::string underRoot(const std::string& root, const std::string& relative) {
    // Worked examples: "a/b.mp4" holds no ".." and is simply joined to the root. "../../x/b.mp4"
    // loses its two leading ".." parts and becomes root/x/b.mp4, and "a/../../b.mp4" is first
    // normalised to "../b.mp4" and ends as root/b.mp4.
    const fs::path rel(relative);
    bool climbs = false;
    for (const auto& part : rel) climbs = climbs || part == "..";
    if (!climbs) return root + "/" + relative;
    fs::path kept;
    for (const auto& part : rel.lexically_normal()) {
        if (part == ".." || (kept.empty() && part.empty())) continue;
        kept /= part;
    }
    std::string rest = kept.string();
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest.empty() ? root : root + "/" + rest;
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Copies to a temporary name beside the target and renames, so a cut-short copy never
// appears under the final name.
void copyFileWhole(const fs::path& from, const fs::path& to) {
    if (!isRegularFile(from)) throw std::runtime_error("copy " + from.string() + ": not a regular file");
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and replaces an existing target in one step.
    fs::path part = to;
    part += ".part";
    std::error_code ec;
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, to, ec);
    if (ec) {
        // The clean-up has its own error code; reusing `ec` would overwrite the failure that is
        // about to be reported.
        std::error_code ignored;
        fs::remove(part, ignored);
        throw std::system_error(ec, "copy " + from.string() + " to " + to.string());
    }
}

// A copy into the program, as copyFileWhole, that reports its progress while it runs (a large
// file takes seconds).
void copyFileIn(const fs::path& from, const fs::path& to, const std::string& name) {
    if (!isRegularFile(from)) throw std::runtime_error("copy " + from.string() + ": not a regular file");
    std::error_code ec;
    const auto size = fs::file_size(from, ec);
    // An unknown size is passed as 0 and does not stop the copy. The scope is declared outside the
    // try block, so it lives through both the copy and the clean-up.
    CopyProgressScope progress(name, ec ? 0 : static_cast<std::int64_t>(size));
    fs::path part = to;
    part += ".part";
    try {
        copyFileReporting(from, part, [&progress](std::int64_t done) { progress.advance(done); });
        fs::rename(part, to);
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
}

// A hard link when the file system allows it, else a copy.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // Creating a hard link fails when the name exists, so an old target goes first. Errors up to
    // here are not examined, because the link, or the copy after it, fails by itself if the folder
    // is unusable.
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) copyFileWhole(from, to);
}

// A save as the worker sees it: the snapshot itself, serialised there so an edit on a large
// project never waits for its JSON.
struct SaveJob {
    fs::path dir;
    std::string root;
    ProjectPtr project;
};

// Runs on a worker, or directly in the destructor, and uses nothing but the job, so it needs no
// access to the repository. A failure comes back as text and an empty optional means the document
// is on disk.
std::optional<std::string> runSave(SaveJob job) {
    try {
        std::error_code ec;
        fs::create_directories(job.dir, ec);
        if (ec) throw tk::FileError(job.dir, "create folder", ec.value());
        ProjectPtr project = std::move(job.project);
        const auto& thumb = project->thumbnailPath();
        // A thumbnail from outside the projects folder is copied in as thumb.jpg, so the stored
        // project does not depend on a file elsewhere. One that is missing, or already inside,
        // keeps its path.
        if (thumb && !startsWith(*thumb, job.root) && isRegularFile(*thumb)) {
            copyFileWhole(fs::path(*thumb), job.dir / "thumb.jpg");
            // The snapshot's own date is passed along so that adopting the thumbnail does not
            // count as an edit. Just the stored document gets the new path; the caller's project
            // object is left as it was.
            project = project->copyWith(
                {.thumbnailPath = (job.dir / "thumb.jpg").string(), .updatedAt = project->updatedAt()});
        }
        const std::string document = FileProjectRepository::toStored(project, job.root)->toJson().dump();
        tk::writeFileAtomically(job.dir / "project.json", document);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

ProjectPtr readProjectFile(const fs::path& file, const std::string& root) {
    const std::string text = tk::readFile(file);
    Json doc = json::parseDocument(text);
    if (!doc.is_object()) throw FormatError("project.json is not a JSON object");
    return FileProjectRepository::fromStored(Project::fromJson(doc), root);
}

// What the worker hands back from listing the projects folder.
struct Listing {
    std::vector<ProjectPtr> projects;
    std::vector<std::string> skipped;  // lines for the log
    std::exception_ptr error;          // the folder could not be read
};

// The function-level try also covers a folder that cannot be opened or read further, which is
// returned in `error`. Trouble with one project stays in the inner try and leaves out that project
// alone.
Listing runList(fs::path root) try {
    Listing out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory(ec)) continue;
        const fs::path file = entry.path() / "project.json";
        if (!fs::exists(file, ec)) continue;
        const std::string folder = entry.path().filename().string();
        try {
            ProjectPtr p = readProjectFile(file, root.string());
            if (p->id() != folder || !isValidProjectId(folder)) {
                // Removing such a project would delete another project's folder.
                out.skipped.push_back("projects: skipped folder " + folder + " holding project \"" + p->id() + "\"");
                continue;
            }
            out.projects.push_back(std::move(p));
        } catch (const std::exception&) {
            continue;
        }
    }
    // Newest first; the stable sort keeps projects with equal times in the order the folder listed
    // them.
    std::stable_sort(out.projects.begin(), out.projects.end(), [](const ProjectPtr& a, const ProjectPtr& b) {
        return a->updatedAt().microsecondsSinceEpoch() > b->updatedAt().microsecondsSinceEpoch();
    });
    return out;
} catch (...) {
    return {{}, {}, std::current_exception()};
}

// One project read on a worker; a failure travels back as it was thrown.
struct Loaded {
    ProjectPtr project;
    std::exception_ptr error;
};

Loaded runGet(fs::path file, std::string root) {
    try {
        std::error_code ec;
        // A missing file gives a Loaded with neither project nor error, which get() turns into a
        // null project and not an exception.
        if (!fs::exists(file, ec)) return {};
        return {readProjectFile(file, root), nullptr};
    } catch (...) {
        return {nullptr, std::current_exception()};
    }
}

// What copying a project's files hands back: the copies made, or the failure.
struct AdoptOutcome {
    std::vector<std::pair<std::string, std::string>> done;
    std::optional<std::string> error;
};

}  // namespace file_project_repository_impl

using namespace file_project_repository_impl;

FileProjectRepository::FileProjectRepository(AfterLoad afterLoad, RootFn root)
    : afterLoad_(std::move(afterLoad)), root_(root ? std::move(root) : RootFn([] { return AppDirs::support(); })) {}

// Clears the flag first, so a drain() resumed later stops before it reaches for members. For each
// queue it waits for the write under way, since that older snapshot could otherwise land after the
// newer one, and then writes the pending snapshot on this thread. Callers of the write under way
// are answered by drain(), whose frame holds their completers.
FileProjectRepository::~FileProjectRepository() {
    *alive_ = false;
    for (auto& [id, q] : saves_) {
        if (q.work.isValid()) q.work.waitForFinished();
        if (!q.pending) continue;
        std::optional<std::string> error;
        try {
            error = runSave(SaveJob{dirOf(id), projectsDir().string(), std::exchange(q.pending, nullptr)});
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error) AppLog::write("save " + id + " on close: " + *error);
        for (auto& w : q.waiters) {
            if (error) w.completeError(std::make_exception_ptr(std::runtime_error("save " + id + ": " + *error)));
            else w.complete(true);
        }
        for (auto& c : q.idle) c.complete(true);
    }
}

fs::path FileProjectRepository::projectsDir() {
    if (!projectsDir_) projectsDir_ = root_() / "projects";
    std::error_code ec;
    if (!fs::is_directory(*projectsDir_, ec)) {
        fs::create_directories(*projectsDir_, ec);
        if (ec) throw tk::FileError(*projectsDir_, "create folder", ec.value());
    }
    return *projectsDir_;
}

fs::path FileProjectRepository::dirOf(const std::string& id) {
    requireId(id);
    return projectsDir() / id;
}

ProjectPtr FileProjectRepository::toStored(const ProjectPtr& project, const std::string& root) {
    // The slash in the prefix matters: with root /r/projects, "/r/projects/ID/media/a.mp4" becomes
    // "ID/media/a.mp4", while "/r/projects-old/a.mp4" stays absolute. A path that is just the
    // prefix is kept too, as it would be stored empty.
    const std::string prefix = root + "/";
    return mapProjectPaths(project, [&](const std::string& p) {
        return startsWith(p, prefix) && p.size() > prefix.size() ? p.substr(prefix.size()) : p;
    });
}

ProjectPtr FileProjectRepository::fromStored(const ProjectPtr& project, const std::string& root) {
    return mapProjectPaths(project, [&](const std::string& p) -> std::string {
        if (!startsWith(p, "/")) return underRoot(root, p);
        // A path into another machine's (or an older install's) projects folder is moved
        // under ours only when it plainly names a project's file and that file is here;
        // anything else (a drive that is not mounted) stays as it was.
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
        const auto at = p.rfind("/projects/");
        if (at == std::string::npos) return p;
        // 10 is the length of "/projects/". What follows must be an 18-character id, a slash and
        // at least one more character, so 20 or more in total. The length is tested first, which
        // makes reading rest[18] valid.
        const std::string rest = p.substr(at + 10);
        if (rest.size() <= 19 || rest[18] != '/' || !isValidProjectId(std::string_view(rest).substr(0, 18))) return p;
        const std::string rebased = root + "/" + rest;
        return fs::exists(rebased, ec) ? rebased : p;
    });
}

// Reading and parsing run on a worker: a home screen of many large projects must not stall.
QCoro::Task<std::vector<ProjectPtr>> FileProjectRepository::list() {
    // The folder is resolved before the worker starts, because projectsDir() reads and fills
    // members. Nothing after the await uses the repository, so this needs no check of the flag.
    const fs::path root = projectsDir();
    QFuture<Listing> work = QtConcurrent::run(runList, root);
    Listing listing = co_await work;
    if (listing.error) std::rethrow_exception(listing.error);
    for (const std::string& line : listing.skipped) AppLog::write(line);
    co_return std::move(listing.projects);
}

QCoro::Task<ProjectPtr> FileProjectRepository::get(std::string id) {
    const fs::path file = dirOf(id) / "project.json";
    const std::string root = projectsDir().string();
    QFuture<Loaded> work = QtConcurrent::run(runGet, file, root);
    // The flag is copied before the await because afterLoad_ is a member: if the repository is
    // gone by then, calling it would use freed memory.
    const std::shared_ptr<bool> alive = alive_;
    Loaded loaded = co_await work;
    if (loaded.error) std::rethrow_exception(loaded.error);
    if (!*alive) throw std::runtime_error("project " + id + ": the project store was closed while it was read");
    ProjectPtr project = std::move(loaded.project);
    if (!project) co_return ProjectPtr{};
    // The folder name and the id in the document must agree, or a later save of this project would
    // write to another folder.
    if (project->id() != id) throw FormatError("project " + id + " holds a document of project " + project->id());
    if (afterLoad_) co_await afterLoad_(project);
    co_return project;
}

QCoro::Task<> FileProjectRepository::save(ProjectPtr project) {
    // Checked before the map is touched, so a bad id throws here and leaves no queue entry behind.
    requireId(project->id());
    tk::Completer<bool> done;
    SaveQueue& q = saves_[project->id()];
    // Overwrites a snapshot still waiting but keeps its waiter. With A being written, saving B and
    // then C leaves C pending and both callers waiting; the one write of C answers them both.
    q.pending = std::move(project);
    q.waiters.push_back(done);
    if (!q.writing) {
        q.writing = true;
        // One drain() per id keeps two workers from writing the same project.json at once. It gets
        // its own copy of the id, as the pending project is moved away.
        unawaited(drain(q.pending->id()));
    }
    tk::Future<bool> f = done.future();
    co_await f;
}

QCoro::Task<> FileProjectRepository::drain(std::string id) {
    const std::shared_ptr<bool> alive = alive_;
    for (;;) {
        SaveQueue& q = saves_[id];
        if (!q.pending) {
            // The waiters are moved out before the erase destroys the queue that `q` refers to.
            // They are told after the erase, so whoever resumes finds no entry for this id and can
            // start a new one.
            auto idle = std::move(q.idle);
            saves_.erase(id);
            for (auto& c : idle) c.complete(true);
            co_return;
        }
        // Taking the snapshot and its waiters together ties them to this write; callers arriving
        // during it join the next round.
        ProjectPtr project = std::exchange(q.pending, nullptr);
        std::vector<tk::Completer<bool>> waiters = std::exchange(q.waiters, {});
        std::optional<std::string> error;
        try {
            SaveJob job{dirOf(id), projectsDir().string(), std::move(project)};
            QFuture<std::optional<std::string>> work = QtConcurrent::run(runSave, std::move(job));
            // Kept in the queue so that the destructor can wait for this write.
            q.work = work;
            error = co_await work;
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A failed write is reported to its own callers, and the loop goes on with whatever is
        // queued next. `q` is not used after the await, as the map may be gone.
        for (auto& w : waiters) {
            if (error) w.completeError(std::make_exception_ptr(std::runtime_error("save " + id + ": " + *error)));
            else w.complete(true);
        }
        // The repository went meanwhile; its destructor wrote what was still queued.
        if (!*alive) co_return;
    }
}

QCoro::Task<> FileProjectRepository::remove(std::string id) {
    // Built first because dirOf() rejects an invalid id, before the recursive delete below gets a
    // path.
    const fs::path dir = dirOf(id);
    // An entry in the map means a drain() is still running for this id. The iterator is not used
    // again after the await, since drain() erases the entry.
    if (auto it = saves_.find(id); it != saves_.end()) {
        tk::Completer<bool> idle;
        it->second.idle.push_back(idle);
        tk::Future<bool> drained = idle.future();
        co_await drained;
    }
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        fs::remove_all(dir, ec);
        if (ec) throw tk::FileError(dir, "delete", ec.value());
    }
    co_return;
}

QCoro::Task<std::string> FileProjectRepository::importMediaDir(std::string id) {
    const fs::path media = dirOf(id) / "media";
    std::error_code ec;
    fs::create_directories(media, ec);
    if (ec) throw tk::FileError(media, "create folder", ec.value());
    co_return media.string();
}

QCoro::Task<std::string> FileProjectRepository::importMedia(std::string id, std::string source) {
    const std::string media = co_await importMediaDir(id);
    const auto slash = source.rfind('/');
    const std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
    // The microsecond prefix keeps two imports of the same file name apart: clip.mp4 is stored as
    // "<microseconds>_clip.mp4".
    const std::string target =
        media + "/" + std::to_string(tk::DateTime::now().microsecondsSinceEpoch()) + "_" + base;
    std::function<std::optional<std::string>()> work = [source, target, base]() -> std::optional<std::string> {
        try {
            copyFileIn(source, target, base);
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    QFuture<std::optional<std::string>> copied = QtConcurrent::run(std::move(work));
    const std::optional<std::string> error = co_await copied;
    if (error) throw std::runtime_error("import media: " + *error);
    co_return target;
}

QCoro::Task<ProjectPtr> FileProjectRepository::adoptFiles(ProjectPtr project, std::string fromId) {
    const fs::path from = dirOf(fromId);
    const fs::path to = dirOf(project->id());
    const std::string prefix = from.string() + "/";
    std::vector<std::pair<std::string, std::string>> copies;
    // Used here just to visit the paths: the lambda returns them unchanged and collects those
    // inside the source's folder. A file elsewhere is shared by both projects and is not copied.
    mapProjectPaths(project, [&](const std::string& p) {
        if (startsWith(p, prefix) && p.size() > prefix.size()) copies.emplace_back(p, (to / p.substr(prefix.size())).string());
        return p;
    });
    if (copies.empty()) co_return project;

    std::function<AdoptOutcome()> work = [copies = std::move(copies)]() -> AdoptOutcome {
        AdoptOutcome o;
        try {
            for (const auto& [src, dst] : copies) {
                std::error_code ec;
                // A target that already exists is recorded and not copied again, which also covers
                // a file the project names twice. A missing source is skipped, so its path is left
                // as it was.
                if (!fs::exists(dst, ec)) {
                    if (!isRegularFile(src)) continue;
                    linkOrCopy(src, dst);
                }
                o.done.emplace_back(src, dst);
            }
        } catch (const std::exception& e) {
            o.error = e.what();
        }
        return o;
    };
    QFuture<AdoptOutcome> future = QtConcurrent::run(std::move(work));
    AdoptOutcome outcome = co_await future;
    if (outcome.error) {
        std::error_code ec;
        // Takes away the new project's whole folder, so a half-made copy leaves no files behind.
        fs::remove_all(to, ec);
        throw std::runtime_error("copy project files: " + *outcome.error);
    }
    std::map<std::string, std::string> moved(outcome.done.begin(), outcome.done.end());
    // The paths are rewritten only now, from the copies that really exist.
    co_return mapProjectPaths(project, [&](const std::string& p) {
        auto it = moved.find(p);
        return it == moved.end() ? p : it->second;
    });
}

}  // namespace tessaro
