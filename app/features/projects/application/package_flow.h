// What the package screens decide: byte-size texts, the package-open steps over injected
// ports, the relink sheet's state, the metadata form's texts and the export's file places.
#pragma once

#include "features/projects/data/tessaro_package.h"
#include "model/project.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

class L10n;

// "1.5 KB" (en), "1,5 Ko" (fr): divided by 1024 while at least 1000, up to TB.
QString formatBytes(std::int64_t bytes, const QString& localeTag);

// What opening a package needs from the program; every port is required.
struct PackageOpenPorts {
    // The import itself (the caller shows its busy overlay around it).
    std::function<QCoro::Task<PackageImport>(std::string)> importPackage;
    std::function<QCoro::Task<>(ProjectPtr)> upsert;
    std::function<void(const std::string&)> addRecent;
    // Whether the calling screen is still there.
    std::function<bool()> mounted;
    std::function<QCoro::Task<>(QString title, QString text)> message;
    // The relink sheet in its opening form; the relinked project or none.
    std::function<QCoro::Task<ProjectPtr>(ProjectPtr, std::vector<MissingMedia>)> relink;
    // Taken before anything else: the final navigation happens even without the screen.
    std::function<void(const std::string&)> push;
};

// Import, refusals shown, upsert, recent files, relink when media are missing, then the
// editor (ready) or processing. Never throws.
QCoro::Task<> runPackageOpen(std::string path, PackageOpenPorts ports, std::shared_ptr<const L10n> l10n);

// "/editor/<id>" when ready, else "/process/<id>".
std::string projectRouteOf(const Project& project);

// The refusal text for a package error.
QString packageRefusalText(const TessaroPackageException& e, const L10n& l10n);

class RelinkModel {
public:
    enum class Primary { disabled, closeEmpty, apply };

    RelinkModel(ProjectPtr project, std::vector<MissingMedia> missing, bool opening);

    const ProjectPtr& project() const { return project_; }
    const std::vector<MissingMedia>& missing() const { return missing_; }
    bool opening() const { return opening_; }
    const std::vector<std::pair<std::string, std::string>>& found() const { return found_; }
    bool isLinked(const std::string& path) const;

    bool busy = false;
    std::optional<QString> status;

    // A file chosen by hand replaces an earlier choice.
    void choose(const std::string& missingPath, const std::string& file);
    // The media a folder search still looks for, in list order.
    std::vector<MissingMedia> toSearch() const;
    // Adds what a search found (never over a link that exists); none found sets the status.
    void searchDone(const std::map<std::string, std::string>& result, const QString& noneFound);
    Primary primary() const;

    // Copies every chosen file into the project's media folder (a failed copy is logged and
    // leaves its medium missing) and gives the relinked project.
    QCoro::Task<ProjectPtr> apply(std::function<QCoro::Task<std::string>(std::string id, std::string source)> importMedia);

private:
    ProjectPtr project_;
    std::vector<MissingMedia> missing_;
    bool opening_;
    std::vector<std::pair<std::string, std::string>> found_;
};

// The seven texts of the metadata form.
struct MetaFormTexts {
    QString title, author, description, tags, rights, date, version;
    static MetaFormTexts of(const ProjectMeta& meta);
    // The metadata the texts describe, over the one the form was built from.
    ProjectMeta value(const ProjectMeta& base) const;
};
// "2025-03-04" from the date's own fields; "" for none.
QString isoDate(const std::optional<tk::DateTime>& date);
// Split at ",", trimmed, empty parts dropped.
std::vector<std::string> parseTags(const QString& text);

// The chosen save path with ".tessaro" appended when it lacks the package extension.
std::string packageSavePath(const std::string& chosen);

// The private folder shares are written to: <cache>/tessaro-share, 0700, never a link.
// Empties it of the packages an earlier share left (links removed, never followed) and
// gives it; throws when the folder cannot be made private.
std::filesystem::path prepareShareFolder(const std::filesystem::path& cacheRoot);
// The cache root: $XDG_CACHE_HOME/Tessaro, else ~/.cache/Tessaro, under TESSARO_HOME in tests.
std::filesystem::path shareCacheRoot();

}  // namespace tessaro
