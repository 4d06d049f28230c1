#pragma once
// For benchmarks that measure against the ffmpeg command: the timed ffmpeg run, the clip
// length setting and the generated test clips.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaro::bench {

// Wall-clock seconds of one ffmpeg run; its errors go to stderr so a broken comparison shows.
inline double runFfmpeg(const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0) std::fprintf(stderr, "ffmpeg: %s\n", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

// Clip length from KALVIO_BENCH_SECONDS, else `fallback`.
inline int benchSeconds(int fallback) {
    const char* s = std::getenv("KALVIO_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : fallback;
}

// A 30 fps H.264 clip of a lavfi `pattern` at `size` ("WxH") with a stereo tone at `freq` Hz.
inline std::string toneClip(const std::string& out, const char* pattern, const char* size, int freq, int seconds) {
    const QString d = QString::number(seconds);
    runFfmpeg({"-f", "lavfi", "-i", QString("%1=size=%2:rate=30:duration=%3").arg(pattern, size, d), "-f", "lavfi",
               "-i", QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(freq).arg(d), "-ac", "2", "-c:v",
               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
               QString::fromStdString(out)});
    return out;
}

}  // namespace tessaro::bench
