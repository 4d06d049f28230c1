#pragma once

// A clip cut off in the middle, as a copy interrupted or a download that
// stopped leaves it: the index (at the start) promises more than the data holds.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fixtures.h"

namespace kalvio::testing {

// 4 s of moving 160x90 pictures with a tone, index first, cut at half its size.
inline std::string truncatedMp4() {
    using tessaro::test::Fixtures;
    const std::filesystem::path whole = Fixtures::ffmpeg(
        "whole-faststart.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=4", "-f", "lavfi", "-i",
                                "sine=f=440:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "30", "-c:a",
                                "aac", "-movflags", "+faststart", "-shortest"});
    const std::filesystem::path cut = Fixtures::folder() / "truncated-half.mp4";
    if (!std::filesystem::exists(cut)) {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    return cut.string();
}

}  // namespace kalvio::testing
