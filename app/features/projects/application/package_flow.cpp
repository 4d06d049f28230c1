/*
 * Carries a package from a chosen path to an open project, and holds the state and text rules of
 * the steps around it. runPackageOpen drives the import through injected ports: a refusal ends in
 * a message, a success is stored, offered for relinking when media are missing, and then routed by
 * project stage. RelinkModel gathers pairs of missing path and replacement file, by hand or from a
 * search, until apply copies the files and builds the relinked project. The rest converts metadata
 * to form texts and back, and prepares the folder used for sharing.
 */
#include "features/projects/application/package_flow.h"

#include "core/app_dirs.h"
#include "core/app_folders.h"

#include "core/app_log.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tessaro {

// A tag without a catalogue of its own falls back to the English one.
QString formatBytes(std::int64_t bytes, const QString& localeTag) {
    const auto catalog = L10nDelegate::isSupported(localeTag) ? lookupL10n(localeTag) : lookupL10n(QStringLiteral("en"));
    return fmtBytes(bytes, *catalog);
}

// The corrupt case leaves the switch and shares the final return, so a kind not handled above also
// reads as corrupt. A too-new package that carries no version is reported as version 2.
QString packageRefusalText(const TessaroPackageException& e, const L10n& l10n) {
    switch (e.kind()) {
        case PackageError::notAPackage: return l10n.pkgErrInvalid();
        case PackageError::tooNew: return l10n.pkgErrTooNew(int(e.formatVersion().value_or(2)));
        case PackageError::corrupt: break;
    }
    return l10n.pkgErrCorrupt();
}

// The parameters are taken by value because the coroutine keeps its own copies across suspensions,
// when the caller's objects may be gone.
QCoro::Task<> runPackageOpen(std::string path, PackageOpenPorts ports, std::shared_ptr<const L10n> l10n) {
    const auto push = ports.push;  // taken first: navigation happens even once the screen is gone
    // C++ does not allow co_await inside a catch block, so the handlers only record the text and
    // the message is shown after the try.
    std::optional<QString> refusal;
    PackageImport imported;
    try {
        imported = co_await ports.importPackage(path);
    } catch (const TessaroPackageException& e) {
        AppLog::write(std::string("tessaro import refused: ") + e.what());
        refusal = packageRefusalText(e, *l10n);
    } catch (...) {
        AppLog::write("tessaro import failed: " + AppLog::describe(std::current_exception()));
        refusal = l10n->pkgErrCorrupt();
    }
    if (refusal) {
        if (ports.mounted()) {
            auto title = l10n->pkgErrTitle();
            co_await ports.message(std::move(title), *refusal);
        }
        co_return;
    }
    try {
        // The project is stored before relinking is offered, so it is kept even if the user links
        // nothing.
        co_await ports.upsert(imported.project);
        ports.addRecent(path);
        ProjectPtr project = imported.project;
        // The screen can go away during the awaits, so mounted is asked again here. Without it the
        // relink step is skipped and navigation still follows.
        if (!imported.missing.empty() && ports.mounted()) {
            ProjectPtr relinked = co_await ports.relink(project, imported.missing);
            // A null result means nothing was relinked; the imported project is opened as it is.
            if (relinked) project = relinked;
        }
        push(projectRouteOf(*project));
    } catch (...) {
        // A failure after the import is logged only: no message is shown and push is not reached
        // unless it was the call that threw.
        AppLog::write("tessaro import failed: " + AppLog::describe(std::current_exception()));
    }
}

std::string projectRouteOf(const Project& p) {
    return (p.stage() == ProjectStage::ready ? "/editor/" : "/process/") + p.id();
}

RelinkModel::RelinkModel(ProjectPtr project, std::vector<MissingMedia> missing, bool opening)
    : project_(std::move(project)), missing_(std::move(missing)), opening_(opening) {}

bool RelinkModel::isLinked(const std::string& path) const {
    return std::any_of(found_.begin(), found_.end(), [&](const auto& f) { return f.first == path; });
}

// Overwriting in place keeps one entry for each missing path, as the check in searchDone does for
// search results.
void RelinkModel::choose(const std::string& missingPath, const std::string& file) {
    for (auto& f : found_) {
        if (f.first == missingPath) {
            f.second = file;
            return;
        }
    }
    found_.emplace_back(missingPath, file);
}

std::vector<MissingMedia> RelinkModel::toSearch() const {
    std::vector<MissingMedia> out;
    for (const auto& m : missing_)
        if (!isLinked(m.path)) out.push_back(m);
    return out;
}

// A link made by hand while the search ran wins over the search result. The status is set only for
// an empty result and otherwise stays as it was.
void RelinkModel::searchDone(const std::map<std::string, std::string>& result, const QString& noneFound) {
    busy = false;
    for (const auto& [path, file] : result)
        if (!isLinked(path)) found_.emplace_back(path, file);
    if (result.empty()) status = noneFound;
}

// A running task blocks the button first, then any link at all is enough to apply. With no links,
// only the opening form offers a way on.
RelinkModel::Primary RelinkModel::primary() const {
    if (busy) return Primary::disabled;
    if (!found_.empty()) return Primary::apply;
    return opening_ ? Primary::closeEmpty : Primary::disabled;
}

QCoro::Task<ProjectPtr> RelinkModel::apply(
    std::function<QCoro::Task<std::string>(std::string, std::string)> importMedia) {
    // Not cleared here, so primary stays disabled after the task ends unless the caller resets it.
    // The model must outlive the task, which reads its members after each await.
    busy = true;
    std::map<std::string, std::string> recorded;
    // Iterates over a copy because choose or searchDone may grow found_ during an await, which
    // would invalidate the loop's iterators.
    const auto found = found_;
    for (const auto& [path, chosen] : found) {
        try {
            std::string projectId = project_->id();
            // The right side is evaluated before the map is touched, so a copy that throws leaves
            // no empty entry for its path.
            recorded[path] = co_await importMedia(std::move(projectId), chosen);
        } catch (...) {
            AppLog::write("relink copy failed " + chosen + ": " + AppLog::describe(std::current_exception()));
        }
    }
    co_return TessaroPackage::relink(project_, recorded);
}

QString isoDate(const std::optional<tk::DateTime>& date) {
    if (!date) return {};
    return QString("%1-%2-%3")
        .arg(date->year(), 4, 10, QChar('0'))
        .arg(date->month(), 2, 10, QChar('0'))
        .arg(date->day(), 2, 10, QChar('0'));
}

// "a, ,b," gives a and b. Repeated tags are kept.
std::vector<std::string> parseTags(const QString& text) {
    std::vector<std::string> out;
    for (const QString& part : text.split(',')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out.push_back(t.toStdString());
    }
    return out;
}

MetaFormTexts MetaFormTexts::of(const ProjectMeta& m) {
    MetaFormTexts t;
    t.title = QString::fromStdString(m.title);
    t.author = QString::fromStdString(m.author);
    t.description = QString::fromStdString(m.description);
    QStringList tags;
    for (const auto& s : m.tags) tags << QString::fromStdString(s);
    // parseTags splits this text again, so a tag that contains a comma comes back as two.
    t.tags = tags.join(", ");
    t.rights = QString::fromStdString(m.rights);
    t.date = isoDate(m.date);
    t.version = QString::fromStdString(m.version);
    return t;
}

// Starting from a copy of base keeps whatever the form does not show. An empty or unreadable date
// keeps the base's date, while an empty version becomes "1.0".
ProjectMeta MetaFormTexts::value(const ProjectMeta& base) const {
    ProjectMeta m = base;
    m.title = title.trimmed().toStdString();
    m.author = author.trimmed().toStdString();
    m.description = description.trimmed().toStdString();
    m.rights = rights.trimmed().toStdString();
    m.tags = parseTags(tags);
    const QString d = date.trimmed();
    if (!d.isEmpty()) {
        if (auto parsed = tk::DateTime::tryParse(d.toStdString())) m.date = *parsed;
    }
    const QString v = version.trimmed();
    m.version = v.isEmpty() ? "1.0" : v.toStdString();
    return m;
}

std::string packageSavePath(const std::string& chosen) {
    if (TessaroPackage::isPackagePath(chosen)) return chosen;
    return chosen + ".tessaro";
}

std::filesystem::path shareCacheRoot() { return AppDirs::cache(); }

std::filesystem::path prepareShareFolder(const std::filesystem::path& cacheRoot) {
    namespace fs = std::filesystem;
    fs::create_directories(cacheRoot);
    const fs::path dir = cacheRoot / "tessaro-share";
    // An existing entry is accepted for now; the checks below decide whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + dir.string());
    struct stat st {};
    // lstat describes a link itself and not its target, so a link in this place fails the folder
    // test below.
    if (::lstat(dir.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + dir.string());
    // Only a real folder of ours, closed to everyone else, is ever written or emptied.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("refusing share folder " + dir.string() + ": not a private folder");
    // Any bit for group or others triggers the change: 0755 & 0077 leaves 0055, so the folder is
    // set to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot protect " + dir.string());
    // Only entries with a package name are removed; anything else in the folder stays.
    for (const auto& e : fs::directory_iterator(dir)) {
        if (TessaroPackage::isPackagePath(e.path().filename().string())) fs::remove(e.path());  // never follows
    }
    return dir;
}

}  // namespace tessaro
