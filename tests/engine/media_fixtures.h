#pragma once

// Test media made with the ffmpeg command into a private temporary folder.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace kalvio::testing {

class MediaFixtures {
public:
    MediaFixtures() : dir_(QDir::tempPath() + "/kalvio-media-XXXXXX") {}

    std::string path(const QString& name) const { return (dir_.path() + "/" + name).toStdString(); }

    // Runs ffmpeg with `args` writing `name`; returns its path. Throws on failure.
    std::string make(const QString& name, QStringList args) const {
        const QString out = dir_.path() + "/" + name;
        args.prepend("error");
        args.prepend("-v");
        args.prepend("-y");
        args.append(out);
        QProcess p;
        p.start("ffmpeg", args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            throw std::runtime_error("ffmpeg failed for " + name.toStdString() + ": " +
                                     p.readAllStandardError().toStdString());
        }
        return out.toStdString();
    }

    // 160x90 test pattern with a 440 Hz tone.
    std::string plainClip(double seconds = 2) const {
        const QString d = QString::number(seconds);
        return make("plain.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=" + d, "-f",
                                  "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }

    // Grey frames whose luma is 8 x frame number, 10 fps, key frame every 10,
    // B-frames on: decoding order differs from display order.
    std::string countingClip(double seconds = 3) const {
        return make("counting.mp4",
                    {"-f", "lavfi", "-i",
                     "color=black:s=64x64:r=10:d=" + QString::number(seconds) + ",format=yuv420p,geq=lum='N*8':cb=128:cr=128",
                     "-c:v", "libx264", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", "-crf", "10"});
    }

    // Same stream as `source`, marked with a display rotation (ffmpeg's legacy
    // "rotate" tag; 270 stores the portrait-phone matrix).
    std::string rotatedClip(const std::string& source, int rotateTag, const QString& name) const {
        return make(name, {"-i", QString::fromStdString(source), "-c", "copy", "-metadata:s:v:0",
                           "rotate=" + QString::number(rotateTag)});
    }

    // One second of tone in MP3 with a cover picture.
    std::string audioWithCover() const {
        return make("cover.mp3", {"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i", "color=red:s=64x64:d=0.04",
                                  "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                                  "-disposition:v", "attached_pic"});
    }

    std::string stillJpeg(const QString& size = "64x48") const {
        return make("still.jpg", {"-f", "lavfi", "-i", "color=blue:s=" + size, "-frames:v", "1"});
    }

private:
    QTemporaryDir dir_;
};

}  // namespace kalvio::testing
