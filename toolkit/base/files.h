#pragma once
// Whole-file reads and crash-safe whole-file replacement.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tk {

class FileError : public std::runtime_error {
public:
    // what(): "<action> <path>: <system message>" (the system message only when errnoValue != 0).
    FileError(const std::filesystem::path& path, std::string_view action, int errnoValue = 0);
    const std::filesystem::path& path() const { return path_; }
    int errnoValue() const { return errno_; }

private:
    std::filesystem::path path_;
    int errno_;
};

// Replaces the file with the given bytes so that a reader (or a crash) sees either the
// old contents or the new ones, never a mix: the bytes go to a uniquely named temporary
// file beside the target, are flushed and synced to disk, and the temporary file is then
// renamed over the target. Missing parent folders are created. An existing target keeps
// its permission bits. On failure the temporary file is removed, the target is left as
// it was, and FileError is thrown. Temporary files of the same target that writers
// killed in an earlier run left behind are removed.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Removes the plain files (never links or folders) directly inside `folder` whose names
// `ours` accepts and that were last written before this process started: temporary
// files that a writer killed in an earlier run left behind. Files of a writer still at
// work (this process's, or another one's started earlier) are newer and stay. Failures
// are ignored; returns how many files were removed.
int removeStaleFiles(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours);

// The whole file; throws FileError when it is missing or unreadable.
std::string readFile(const std::filesystem::path& path);
// Nothing when the file does not exist; throws FileError for any other failure.
std::optional<std::string> tryReadFile(const std::filesystem::path& path);

}  // namespace tk
