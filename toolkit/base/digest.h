#pragma once
// SHA-1 and SHA-256 digests, raw or as lower-case hex text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

std::vector<std::uint8_t> sha1(std::string_view data);
std::vector<std::uint8_t> sha256(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

// Digest of a file's contents, read in chunks; throws FileError when it cannot be read.
std::string sha1HexOfFile(const std::filesystem::path& path);
std::string sha256HexOfFile(const std::filesystem::path& path);

std::string toHex(const std::uint8_t* data, std::size_t n);
inline std::string toHex(const std::vector<std::uint8_t>& v) { return toHex(v.data(), v.size()); }

}  // namespace tk
