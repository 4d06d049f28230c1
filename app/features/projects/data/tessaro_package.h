// The ".tessaro" exchange package: a zip holding "mimetype" (stored, first), "manifest.json",
// "project.json", "meta.json", an optional thumbnail and, when embedded, the media under
// "media/". Writing, reading into a new project, missing media and relinking.
#pragma once

#include "model/project.h"
#include "features/projects/domain/project_repository.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class PackageMode { embedded, linked };

struct PackageMedia {
    // Embedded: the entry name ("media/…"); otherwise the file's absolute path.
    std::string ref;
    // The file's base name, unsanitized.
    std::string name;
    std::optional<std::int64_t> size{};
    std::optional<std::string> hash{};
    bool embedded = false;

    Json toJson() const;
    static PackageMedia fromJson(const Json& obj);
    bool operator==(const PackageMedia&) const = default;
};

struct PackageEstimate {
    std::int64_t mediaBytes = 0;
    std::int64_t missingCount = 0;
    std::int64_t overheadBytes = 0;
};

enum class PackageError { notAPackage, tooNew, corrupt };

class TessaroPackageException : public std::exception {
public:
    TessaroPackageException(PackageError kind, std::optional<std::int64_t> formatVersion = {},
                            std::exception_ptr cause = nullptr);
    PackageError kind() const { return kind_; }
    const std::optional<std::int64_t>& formatVersion() const { return formatVersion_; }
    const std::exception_ptr& cause() const { return cause_; }
    // "TessaroPackageException(PackageError.tooNew v2)", with ": <cause>" when there is one.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    PackageError kind_;
    std::optional<std::int64_t> formatVersion_;
    std::exception_ptr cause_;
    std::string text_;
};

struct PackageInfo {
    std::int64_t formatVersion = 1;
    ProjectMeta meta;
    std::vector<PackageMedia> media;
    Json manifest = Json::object();
};

struct MissingMedia {
    std::string path;
    std::string name;
    std::optional<std::int64_t> size{};
    bool operator==(const MissingMedia&) const = default;
};

struct PackageImport {
    ProjectPtr project;
    std::vector<MissingMedia> missing;
};

class TessaroPackage {
public:
    static constexpr std::string_view kMimetype = "application/x-tessaro";
    static constexpr std::string_view kFormat = "tessaro-package";
    static constexpr std::string_view kExtension = ".tessaro";
    static constexpr std::int64_t kFormatVersion = 1;
    static constexpr std::string_view kGeneratorVersion = "0.6.7";
    // The most entries a folder search looks at.
    static constexpr std::size_t kSearchLimit = 50'000;

    // Writes the package on a worker; gives the media paths whose files did not exist, in
    // media-table order. An existing file at outPath is replaced only once the new package
    // is complete.
    static QCoro::Task<std::vector<std::string>> exportPackage(ProjectPtr project, std::string outPath,
                                                               PackageMode mode);
    static QCoro::Task<PackageEstimate> estimate(ProjectPtr project);
    static std::string fileNameFor(const ProjectPtr& project, const std::string& fallback);
    static bool isPackagePath(std::string_view path);
    static std::string sanitize(std::string_view name);
    // "q1:" + SHA-1 of the length text, ":" and at most the first and last 64 KiB.
    static std::string pkgFingerprint(const std::filesystem::path& path);

    // Reads a package into a new project of the store (reading and extraction on a worker).
    // Throws TessaroPackageException; the new project's folder is removed on every failure.
    static QCoro::Task<PackageImport> importPackage(std::string packagePath, std::shared_ptr<ProjectRepository> store);
    static std::vector<MissingMedia> missingMedia(const ProjectPtr& project,
                                                  const std::map<std::string, PackageMedia>& info = {});
    // Looks for the missing files below a folder (on a worker); gives missing path -> found file.
    static QCoro::Task<std::map<std::string, std::string>> searchFolder(std::string folder,
                                                                        std::vector<MissingMedia> missing);
    static ProjectPtr relink(const ProjectPtr& project, const std::map<std::string, std::string>& map);
};

}  // namespace tessaro
