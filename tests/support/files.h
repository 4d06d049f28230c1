#pragma once
// Small file helpers for tests that set up folders by hand.

#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaro::test {

// Writes `bytes` to `p`, creating its folders first.
inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The path of `name` inside a test's own temporary folder.
inline std::string pathIn(const QTemporaryDir& dir, const QString& name) {
    return (dir.path() + "/" + name).toStdString();
}

}  // namespace tessaro::test
