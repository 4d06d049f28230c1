#pragma once

// A clip cut off in the middle, as a copy interrupted or a download that
// stopped leaves it: the index (at the start) promises more than the data holds.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fixtures.h"

namespace kalvio::testing {

// 4 s of moving 160x90 pictures with a tone, index first.
inline std::filesystem::path wholeMp4() {
    return tessaro::test::Fixtures::ffmpeg(
        "whole-faststart.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=4", "-f", "lavfi", "-i",
                                "sine=f=440:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "30", "-c:a",
                                "aac", "-movflags", "+faststart", "-shortest"});
}

// That clip cut at half its size.
inline std::string truncatedMp4() {
    using tessaro::test::Fixtures;
    const std::filesystem::path whole = wholeMp4();
    const std::filesystem::path cut = Fixtures::folder() / "truncated-half.mp4";
    if (!std::filesystem::exists(cut)) {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    return cut.string();
}

// The same clip whole in length, with bytes in the middle of its data
// overwritten: some frames fail to decode, the ones after them decode again.
inline std::string corruptedMp4() {
    using tessaro::test::Fixtures;
    const std::filesystem::path whole = wholeMp4();
    const std::filesystem::path bad = Fixtures::folder() / "corrupted-middle.mp4";
    if (!std::filesystem::exists(bad)) {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000 && i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131) & 0xff);
        std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return bad.string();
}

}  // namespace kalvio::testing
