#pragma once
// Small file helpers for tests that set up folders by hand.

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaro::test {

// Writes `bytes` to `p`, creating its folders first.
inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace tessaro::test
