#pragma once

// A clip whose every frame says its own number in its brightness.

#include <QString>

#include <string>

#include "support/fixtures.h"

namespace kalvio::testing {

// Grey 64x64 frames whose luma is 8 x frame number, 10 fps, key frame every 10,
// B-frames on: decoding order differs from display order.
inline std::string countingClip(double seconds) {
    return tessaro::test::Fixtures::ffmpeg(
               "counting.mp4",
               {"-f", "lavfi", "-i",
                "color=black:s=64x64:r=10:d=" + QString::number(seconds).toStdString() +
                    ",format=yuv420p,geq=lum='N*8':cb=128:cr=128",
                "-c:v", "libx264", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", "-crf", "10"})
        .string();
}

}  // namespace kalvio::testing
