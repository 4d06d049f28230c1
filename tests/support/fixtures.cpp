/*
 * Builds test media by running external programs or drawing with Qt, and reads media back for
 * checks. A maker turns its parameters into a description string and hands it to cached() with a
 * callback that writes the file; the hash of that string becomes part of the file name, so equal
 * parameters give the same path. One mutex covers the lookup and the writing, so a callback must
 * not call another maker. External commands go through run(), which turns a failure into a
 * FixtureError. The strip that frameMarkFilter() draws and frameIndexIn() reads depends on both
 * using the same cell count and layout.
 */
#include "support/fixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTransform>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tessaro::test {

namespace {

// Shared by the drawing and the reading side of the strip. With 12 cells the largest index is
// 4095, and frame 4096 reads as 0 again.
constexpr int kIndexBits = 12;
// The drawtext filter opens this file, so a video with frameNumber set needs the font at exactly
// this path.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Created on first use, so it is ready even if a fixture is made during static initialisation. It
// is not recursive: taking it again on the same thread is undefined behaviour.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

// Up to ten significant digits without trailing zeros: 2.0 gives "2" and 0.04 gives "0.04". The
// same text goes into cache keys and ffmpeg arguments, so values that print alike share a file and
// would have produced the same command.
std::string num(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

// Serves the command line shown in error messages, so it can be pasted into a shell; the process
// itself gets the raw arguments. An empty argument becomes '' and a'b becomes 'a'\''b'.
std::string quoteArg(const std::string& a) {
    if (!a.empty() && a.find_first_of(" '\"\\|;&$") == std::string::npos) return a;
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// 29.97 and friends as the exact NTSC fractions.
std::string rate(double fps) {
    // 29.97 * 1.001 is 29.99997, close to 30, so the result is 30000/1001. A plain 30 gives 30.03
    // and fails the first test. A small whole rate such as 5 gives 5.005 and would pass it, which
    // is why the second test rules out whole numbers.
    const double ntsc = fps * 1.001;
    if (std::abs(ntsc - std::round(ntsc)) < 0.01 && std::abs(fps - std::round(fps)) > 0.001) {
        return std::to_string(static_cast<long long>(std::round(ntsc)) * 1000) + "/1001";
    }
    return num(fps);
}

// Keeps the first 16 hex digits of the SHA-1, which is 64 bits: short enough for a file name, with
// a negligible chance that two descriptions collide.
std::string cacheKey(const std::string& description) {
    return QCryptographicHash::hash(QByteArray::fromStdString(description), QCryptographicHash::Sha1)
        .toHex()
        .left(16)
        .toStdString();
}

// ".MP4" and "mp4" both give "mp4", so spellings of one format share a cache key. The cast to
// unsigned char matters because tolower() is undefined for negative values.
std::string lowerExt(std::string ext) {
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext;
}

// The cached file for a key, made by `make` into a temporary name (same extension)
// and renamed into place, so a failed run leaves nothing that looks finished.
fs::path cached(const std::string& stem, const std::string& ext, const std::string& description,
                const std::function<void(const fs::path&)>& make) {
    const fs::path target = Fixtures::folder() / (stem + "-" + cacheKey(description) + "." + ext);
    // Held until the file is in place, so two threads that want the same fixture make it once and
    // the second finds it. Threads that want different fixtures also wait for each other.
    std::lock_guard lock(cacheMutex());
    if (fs::exists(target)) return target;
    // The real extension stays last because ffmpeg picks the output format from it.
    const fs::path temp = Fixtures::folder() / (stem + "-" + cacheKey(description) + ".part." + ext);
    std::error_code ec;
    // Clears what an interrupted run may have left. The error_code form does not throw when there
    // is nothing to remove.
    fs::remove(temp, ec);
    try {
        make(temp);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    // Catches a callback that returned normally without producing a file. The rename stays within
    // one folder, so other readers see either no target or a finished one.
    if (!fs::exists(temp)) throw FixtureError("fixture " + target.string() + " was not written");
    fs::rename(temp, target);
    return target;
}

// aevalsrc takes one expression per channel, separated by "|". Amplitude 0.5, frequency 440 and
// two channels give "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)". A channel count below 1 is treated
// as 1.
std::string sineExprs(double amplitude, double frequency, int channels) {
    const std::string one = num(amplitude) + "*sin(2*PI*" + num(frequency) + "*t)";
    std::string exprs;
    for (int c = 0; c < std::max(1, channels); ++c) exprs += (c ? "|" : "") + one;
    return exprs;
}

std::string silenceExprs(int channels) {
    std::string exprs;
    for (int c = 0; c < std::max(1, channels); ++c) exprs += c ? "|0" : "0";
    return exprs;
}

// Limiting the log to errors keeps the text quoted in a FixtureError short, -nostdin stops ffmpeg
// from reading the terminal, and -y lets it overwrite a file instead of asking.
const std::vector<std::string> kQuiet = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};

// Joins the parts in order after the quiet options. An empty part adds nothing, which tone() uses
// when there is no cover picture. Order matters to ffmpeg: options apply to the next input or
// output named after them.
std::vector<std::string> ffmpegArgs(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out = kQuiet;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string frameMarkFilter(int w, int h) {
    // An eighth of the height, at least 4 pixels: a height of 90 gives a strip of 11. It is
    // painted black first, and the white cells are drawn over it.
    const int strip = std::max(4, h / 8);
    std::string f = "drawbox=x=0:y=ih-" + std::to_string(strip) + ":w=iw:h=" + std::to_string(strip) +
                    ":color=black:t=fill";
    for (int i = 0; i < kIndexBits; ++i) {
        // Computing both edges from the index spreads the rounding, so cells meet without gaps and
        // the last ends at the right edge. At width 160 the edges are 0, 13, 26, 40 and so on.
        const int x0 = i * w / kIndexBits;
        const int x1 = (i + 1) * w / kIndexBits;
        // Cell i turns white on frames whose bit i is set: frame 5 lights cells 0 and 2. The
        // single quotes keep the commas inside the expression from being taken as separators
        // between filters.
        f += ",drawbox=x=" + std::to_string(x0) + ":y=ih-" + std::to_string(strip) + ":w=" +
             std::to_string(x1 - x0) + ":h=" + std::to_string(strip) + ":color=white:t=fill:enable='mod(floor(n/" +
             std::to_string(1 << i) + "),2)'";
    }
    // A third of the height, at least 8. Moving the text up by half the strip centres it in the
    // area above the strip.
    const int fontSize = std::max(8, h / 3);
    f += ",drawtext=fontfile=" + std::string(kFont) + ":text=%{frame_num}:fontsize=" + std::to_string(fontSize) +
         ":fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=(h-th)/2-" + std::to_string(strip / 2);
    return f;
}

// Where a displayed pixel of an EXIF-oriented image lives in the stored pixels.
QPoint storedPixel(int orientation, int x, int y, int w, int h) {
    // w and h are the displayed size. Orientations 5 to 8 swap the axes, so the stored image is h
    // wide and w high. For orientation 6 at 160x90 the displayed top-left pixel is stored at (0,
    // 159), the bottom-left corner.
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, w - 1 - x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {h - 1 - y, x};
    default: return {x, y};
    }
}

// Builds an APP1 segment holding a minimal TIFF block with a single tag. The appends give explicit
// lengths because the data contains zero bytes that would end a C string early.
QByteArray exifOrientationSegment(int orientation) {
    QByteArray tiff;
    tiff.append("MM\0\x2A", 4);                   // big-endian TIFF
    tiff.append("\0\0\0\x08", 4);                 // first IFD at 8
    tiff.append("\0\x01", 2);                     // one entry
    tiff.append("\x01\x12\0\x03\0\0\0\x01", 8);   // Orientation, SHORT, count 1
    // A SHORT fills the first two bytes of the four-byte value field, high byte first in this byte
    // order, and the remaining two are padding.
    tiff.append(char(0));
    tiff.append(char(orientation));
    tiff.append("\0\0", 2);
    tiff.append("\0\0\0\0", 4);                   // no next IFD
    QByteArray payload("Exif\0\0", 6);
    payload += tiff;
    // The JPEG segment length counts its own two bytes but not the marker: 26 bytes of TIFF and 6
    // of header give 32, so 34 is written.
    const int len = payload.size() + 2;
    QByteArray seg("\xFF\xE1", 2);
    seg.append(char((len >> 8) & 0xFF));
    seg.append(char(len & 0xFF));
    return seg + payload;
}

// Puts the EXIF segment after SOI and an APP0 (JFIF) segment when there is one.
QByteArray withExif(const QByteArray& jpeg, int orientation) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        throw FixtureError("image fixture: the JPEG writer gave no JPEG");
    }
    int at = 2;
    if (static_cast<unsigned char>(jpeg[2]) == 0xFF && static_cast<unsigned char>(jpeg[3]) == 0xE0) {
        // The APP0 length also counts its own two bytes, which start at offset 4. A length of 16
        // therefore puts the insertion point at 20, right after the segment.
        at = 4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
    }
    return jpeg.left(at) + exifOrientationSegment(orientation) + jpeg.mid(at);
}

}  // namespace

fs::path Fixtures::folder() {
    // Worked out once, on the first call, so changing the environment variable later has no
    // effect. Without the variable, the process id in the name keeps concurrent test processes
    // apart. If creating the folder throws, the next call tries again.
    static const fs::path dir = [] {
        QByteArray root = qgetenv("TESSARO_TEST_ROOT");
        fs::path p = root.isEmpty()
                         ? fs::path(QDir::tempPath().toStdString()) /
                               ("tessaro-fixtures-" + std::to_string(QCoreApplication::applicationPid()))
                         : fs::path(root.toStdString()) / "fixtures";
        fs::create_directories(p);
        return p;
    }();
    return dir;
}

std::string Fixtures::run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    std::string command = quoteArg(program);
    QStringList qargs;
    for (const auto& a : args) {
        command += ' ';
        command += quoteArg(a);
        qargs << QString::fromStdString(a);
    }
    QProcess p;
    p.setProgram(QString::fromStdString(program));
    p.setArguments(qargs);
    p.start();
    if (!p.waitForStarted(30'000)) {
        throw FixtureError("cannot start: " + command + " (" + p.errorString().toStdString() + ")");
    }
    // A program that reads standard input sees its end at once instead of waiting until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // Waiting after the kill lets the process end before the QProcess object is destroyed.
        p.kill();
        p.waitForFinished(5000);
        throw FixtureError("timed out after " + std::to_string(timeoutMs) + " ms: " + command);
    }
    // A crash counts as a failure too, whatever exit code is reported with it.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::string err = p.readAllStandardError().toStdString();
        // Keeps the last 4000 bytes, since the message that explains a failure usually comes at
        // the end.
        if (err.size() > 4000) err.erase(0, err.size() - 4000);
        throw FixtureError("failed (exit " + std::to_string(p.exitCode()) + "): " + command + "\n" + err);
    }
    return p.readAllStandardOutput().toStdString();
}

fs::path Fixtures::video(const VideoSpec& s) {
    if (s.width <= 0 || s.height <= 0 || s.fps <= 0 || s.seconds <= 0) {
        throw FixtureError("video fixture: size, rate and length must be positive");
    }
    if (s.rotation % 90 != 0) throw FixtureError("video fixture: rotation must be a multiple of 90");
    // Brings negative and large angles into 0..270: -90 becomes 270 and 450 becomes 90.
    const int rotation = ((s.rotation % 360) + 360) % 360;
    const std::string container = lowerExt(s.container);
    const bool webm = container == "webm";
    if (rotation != 0 && container != "mp4" && container != "mov") {
        throw FixtureError("video fixture: rotation needs an mp4 or mov container");
    }
    const std::string vcodec = !s.videoCodec.empty() ? s.videoCodec : (webm ? "libvpx-vp9" : "libx264");
    // The default applies when the codec is also the default. A codec named by the caller without
    // a pixel format leaves this empty, and ffmpeg then picks a format itself.
    const std::string pixfmt = !s.pixelFormat.empty() ? s.pixelFormat
                               : s.videoCodec.empty() ? "yuv420p"
                                                      : "";
    const std::string acodec = !s.audioCodec.empty() ? s.audioCodec : (webm ? "libopus" : "aac");
    const bool withAudio = s.audio || !s.speech.empty();

    std::ostringstream d;
    // Whatever changes the output has to appear here, or two different specs would get the same
    // file. Codecs and container go in after defaults and lower-casing are applied.
    d << "v1|" << s.width << "x" << s.height << "|" << rate(s.fps) << "|" << num(s.seconds) << "|" << withAudio
      << "|" << rotation << "|" << container << "|" << vcodec << "|" << pixfmt << "|" << acodec << "|"
      << s.keyframeInterval << "|" << num(s.audioFrequency) << "|" << s.sampleRate << "|" << s.channels << "|"
      << s.speech << "|" << s.frameNumber;

    // Made before taking the cache lock, which speech() takes too.
    fs::path speechFile;
    if (!s.speech.empty()) speechFile = speech({.text = s.speech, .sampleRate = s.sampleRate, .format = "wav"});

    const std::string stem = "video-" + std::to_string(s.width) + "x" + std::to_string(s.height);
    return cached(stem, container, d.str(), [&](const fs::path& out) {
        std::vector<std::string> args = kQuiet;
        auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
        // Becomes input 0, and the audio source, when there is one, becomes input 1. The -map
        // options below rely on that order.
        add({"-f", "lavfi", "-i",
             "testsrc2=size=" + std::to_string(s.width) + "x" + std::to_string(s.height) + ":rate=" + rate(s.fps) +
                 ":duration=" + num(s.seconds)});
        if (!speechFile.empty()) {
            add({"-i", speechFile.string()});
        } else if (withAudio) {
            add({"-f", "lavfi", "-i",
                 "aevalsrc=" + sineExprs(0.5, s.audioFrequency, s.channels) + ":s=" + std::to_string(s.sampleRate) +
                     ":d=" + num(s.seconds)});
        }
        add({"-map", "0:v"});
        if (withAudio) add({"-map", "1:a"});
        if (s.frameNumber) add({"-vf", frameMarkFilter(s.width, s.height)});
        add({"-c:v", vcodec});
        if (!pixfmt.empty()) add({"-pix_fmt", pixfmt});
        if (vcodec == "libx264" || vcodec == "libx265") add({"-preset", "ultrafast"});
        if (vcodec == "libvpx-vp9") add({"-deadline", "realtime", "-cpu-used", "8", "-b:v", "0", "-crf", "40"});
        if (s.keyframeInterval > 0) {
            add({"-g", std::to_string(s.keyframeInterval)});
            // -g sets just the longest distance between key frames; x264 would also insert one at
            // a scene change, which this turns off.
            if (vcodec == "libx264") add({"-sc_threshold", "0"});
        }
        if (withAudio) {
            add({"-c:a", acodec, "-ar", std::to_string(s.sampleRate), "-ac", std::to_string(std::max(1, s.channels))});
            // Pads the speech with endless silence so that short speech still fills the video. The
            // -t below is what ends the output, so the two belong together.
            if (!speechFile.empty()) add({"-af", "apad"});
        }
        add({"-t", num(s.seconds)});
        if (rotation == 0) {
            args.push_back(out.string());
            run("ffmpeg", args);
            return;
        }
        // ffmpeg 5.1 sets a display matrix only when remuxing with a "rotate" tag, which
        // it reads as counter-clockwise degrees.
        const fs::path plain = out.parent_path() / (out.stem().string() + ".norot." + container);
        args.push_back(plain.string());
        run("ffmpeg", args);
        try {
            // Copies the streams without encoding again. A clockwise rotation of 90 is passed as
            // 270. The intermediate file is removed here on success and on failure, because
            // cached() knows nothing about it.
            run("ffmpeg", ffmpegArgs({{"-i", plain.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0",
                                       "rotate=" + std::to_string((360 - rotation) % 360), out.string()}}));
        } catch (...) {
            fs::remove(plain);
            throw;
        }
        fs::remove(plain);
    });
}

fs::path Fixtures::tone(const ToneSpec& s) {
    if (s.seconds <= 0 || s.sampleRate <= 0) throw FixtureError("tone fixture: length and rate must be positive");
    std::ostringstream d;
    d << "t1|" << num(s.frequency) << "|" << num(s.seconds) << "|" << num(s.amplitude) << "|" << s.sampleRate << "|"
      << s.channels << "|" << lowerExt(s.format) << (s.coverPicture ? "|cover" : "");
    return cached("tone-" + num(s.frequency), lowerExt(s.format), d.str(), [&](const fs::path& out) {
        // The tone is input 0 and the picture input 1, marked as an attached picture rather than a
        // normal video track. At the colour source's default 25 frames per second, 0.04 s is a
        // single frame.
        const std::vector<std::string> cover =
            s.coverPicture ? std::vector<std::string>{"-f", "lavfi", "-i", "color=red:s=64x64:d=0.04", "-map", "0",
                                                      "-map", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic"}
                           : std::vector<std::string>{};
        run("ffmpeg", ffmpegArgs({{"-f", "lavfi", "-i",
                                   "aevalsrc=" + sineExprs(s.amplitude, s.frequency, s.channels) +
                                       ":s=" + std::to_string(s.sampleRate) + ":d=" + num(s.seconds)},
                                  cover,
                                  {"-t", num(s.seconds), out.string()}}));
    });
}

fs::path Fixtures::ffmpeg(const std::string& name, const std::vector<std::string>& args) {
    const fs::path n(name);
    // The key holds the argument text, not the contents of files it names, so an input rewritten
    // under the same path still yields the earlier result.
    std::string d = "f1|" + name;
    for (const auto& a : args) d += "|" + a;
    return cached(n.stem().string(), lowerExt(n.extension().string()), d, [&](const fs::path& out) {
        run("ffmpeg", ffmpegArgs({args, {out.string()}}));
    });
}

fs::path Fixtures::silence(const SilenceSpec& s) {
    if (s.seconds <= 0 || s.sampleRate <= 0) throw FixtureError("silence fixture: length and rate must be positive");
    std::ostringstream d;
    d << "s1|" << num(s.seconds) << "|" << s.sampleRate << "|" << s.channels << "|" << lowerExt(s.format);
    return cached("silence", lowerExt(s.format), d.str(), [&](const fs::path& out) {
        run("ffmpeg", ffmpegArgs({{"-f", "lavfi", "-i",
                                   "aevalsrc=" + silenceExprs(s.channels) + ":s=" + std::to_string(s.sampleRate) +
                                       ":d=" + num(s.seconds)},
                                  {"-t", num(s.seconds), out.string()}}));
    });
}

fs::path Fixtures::speech(const SpeechSpec& s) {
    if (s.text.empty()) throw FixtureError("speech fixture: no text");
    std::ostringstream d;
    d << "p1|" << s.text << "|" << s.wordsPerMinute << "|" << s.voice << "|" << s.sampleRate << "|"
      << lowerExt(s.format);
    return cached("speech", lowerExt(s.format), d.str(), [&](const fs::path& out) {
        const fs::path textFile = out.parent_path() / (out.stem().string() + ".txt");
        const fs::path raw = out.parent_path() / (out.stem().string() + ".espeak.wav");
        {
            // The inner scope closes the file, and so flushes it, before espeak-ng reads it.
            QFile f(QString::fromStdString(textFile.string()));
            if (!f.open(QIODevice::WriteOnly)) throw FixtureError("speech fixture: cannot write " + textFile.string());
            f.write(QByteArray::fromStdString(s.text));
        }
        // The destructor removes both helper files even when one of the commands below throws. It
        // uses the error_code form because a file may not exist yet and a destructor must not
        // throw.
        struct Cleanup {
            fs::path a, b;
            ~Cleanup() {
                std::error_code ec;
                fs::remove(a, ec);
                fs::remove(b, ec);
            }
        } cleanup{textFile, raw};
        run("espeak-ng", {"-v", s.voice, "-s", std::to_string(s.wordsPerMinute), "-w", raw.string(), "-f",
                          textFile.string()});
        // espeak-ng writes its WAV at a rate of its own, so this step brings it to the requested
        // rate, one channel and the requested format.
        run("ffmpeg", ffmpegArgs({{"-i", raw.string(), "-ar", std::to_string(s.sampleRate), "-ac", "1", out.string()}}));
    });
}

// Takes fractions of the width and height. Exactly 0.5 belongs to the right or bottom half.
QColor Fixtures::expectedCornerColor(double fx, double fy) {
    if (fy < 0.5) return fx < 0.5 ? QColor(255, 0, 0) : QColor(0, 255, 0);
    return fx < 0.5 ? QColor(0, 0, 255) : QColor(255, 255, 255);
}

fs::path Fixtures::image(const ImageSpec& s) {
    if (s.width <= 0 || s.height <= 0) throw FixtureError("image fixture: size must be positive");
    std::string ext = lowerExt(s.format);
    // Done before the key and the EXIF check, so both spellings share a file and both allow an
    // orientation.
    if (ext == "jpeg") ext = "jpg";
    if (s.exifOrientation != 0 && ext != "jpg") throw FixtureError("image fixture: EXIF orientation needs jpg");
    if (s.exifOrientation < 0 || s.exifOrientation > 8) throw FixtureError("image fixture: orientation is 1..8");
    std::ostringstream d;
    d << "i1|" << s.width << "x" << s.height << "|" << ext << "|" << s.solidColor << "|" << s.translucent << "|"
      << s.exifOrientation << "|" << s.quality;
    const std::string stem = "image-" + std::to_string(s.width) + "x" + std::to_string(s.height);
    return cached(stem, ext, d.str(), [&](const fs::path& out) {
        QImage shown(s.width, s.height, QImage::Format_ARGB32);
        if (!s.solidColor.empty()) {
            const QColor c(QString::fromStdString(s.solidColor));
            if (!c.isValid()) throw FixtureError("image fixture: bad colour " + s.solidColor);
            shown.fill(c);
        } else {
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    // Samples at the pixel centre: in a picture 160 wide, x = 79 gives 0.497 and
                    // is left, while x = 80 gives 0.503 and is right.
                    QColor c = expectedCornerColor((x + 0.5) / s.width, (y + 0.5) / s.height);
                    if (s.translucent && x * 2 >= s.width && y * 2 >= s.height) c.setAlpha(128);
                    shown.setPixelColor(x, y, c);
                }
            }
        }
        QImage stored = shown;
        if (s.exifOrientation >= 5) stored = QImage(s.height, s.width, QImage::Format_ARGB32);
        if (s.exifOrientation > 1) {
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    const QPoint p = storedPixel(s.exifOrientation, x, y, s.width, s.height);
                    // The mapping is one to one, so each stored pixel gets a value and the new
                    // image for 5 to 8 needs no fill first. Orientation 1 skips the loop but still
                    // gets its tag below.
                    stored.setPixel(p, shown.pixel(x, y));
                }
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, ext == "jpg" ? QByteArray("jpeg") : QByteArray::fromStdString(ext));
        writer.setQuality(s.quality);
        // JPEG has no alpha channel, so the image is converted to an opaque format first.
        if (!writer.write(ext == "jpg" ? stored.convertToFormat(QImage::Format_RGB32) : stored)) {
            throw FixtureError("image fixture: cannot write " + ext + ": " + writer.errorString().toStdString());
        }
        if (s.exifOrientation != 0) bytes = withExif(bytes, s.exifOrientation);
        QFile f(QString::fromStdString(out.string()));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            throw FixtureError("image fixture: cannot write " + out.string());
        }
    });
}

int Fixtures::frameIndexIn(const QImage& frame) {
    // Fewer pixels across than cells could not tell the bits apart. The caller gets -1 rather than
    // an exception.
    if (frame.isNull() || frame.width() < kIndexBits || frame.height() < 8) return -1;
    // The strip is h/8 of the source height; sample the middle of its lower half so a
    // scaled or slightly blurred frame still reads.
    const int y = frame.height() - std::max(1, frame.height() / 32) - 1;
    int index = 0;
    for (int i = 0; i < kIndexBits; ++i) {
        const int x = static_cast<int>((i + 0.5) * frame.width() / kIndexBits);
        int sum = 0, n = 0;
        // Averages a 3x3 block around the cell centre to even out compression noise, clamped so
        // that it stays inside the picture.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = std::clamp(x + dx, 0, frame.width() - 1);
                const int py = std::clamp(y + dy, 0, frame.height() - 1);
                sum += qGray(frame.pixel(px, py));
                ++n;
            }
        }
        const int luma = sum / n;
        // A mid-grey cell means there is no readable strip. Up to 64 counts as black and from 192
        // as white. An all-black bottom edge is a valid index 0, so a black picture reads as frame
        // 0.
        if (luma > 64 && luma < 192) return -1;
        if (luma >= 192) index |= 1 << i;
    }
    return index;
}

nlohmann::json Fixtures::probe(const fs::path& media) {
    // Starting ffprobe costs more than reading the file: remember answers for files
    // that have not changed since.
    static std::mutex mutex;
    static std::map<std::string, std::pair<std::string, nlohmann::json>> known;
    std::error_code ec;
    // Modification time and size together tell whether the file changed. Errors are not thrown
    // here; a missing file is left for ffprobe to report. The stamp is taken before the probe, so
    // a change made meanwhile causes a mismatch next time.
    const auto stamp = std::to_string(fs::last_write_time(media, ec).time_since_epoch().count()) + "/" +
                       std::to_string(fs::file_size(media, ec));
    {
        // Released before ffprobe starts, so probes of different files can run side by side. Two
        // threads may probe the same file at once; the later result replaces the earlier.
        std::lock_guard lock(mutex);
        auto it = known.find(media.string());
        if (it != known.end() && it->second.first == stamp) return it->second.second;
    }
    const std::string out =
        run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", media.string()});
    nlohmann::json result;
    try {
        result = nlohmann::json::parse(out);
    } catch (const std::exception& e) {
        throw FixtureError("ffprobe gave no JSON for " + media.string() + ": " + e.what());
    }
    std::lock_guard lock(mutex);
    known[media.string()] = {stamp, result};
    return result;
}

QImage Fixtures::extractFrame(const fs::path& media, double seconds) {
    // Placing -ss before -i seeks in the input instead of decoding everything up to that time. The
    // final "-" sends the PNG to standard output, which run() returns byte for byte.
    const std::string png = run("ffmpeg", ffmpegArgs({{"-ss", num(seconds), "-i", media.string(), "-frames:v", "1",
                                                       "-f", "image2pipe", "-c:v", "png", "-"}}));
    QImage img = QImage::fromData(QByteArray::fromStdString(png), "PNG");
    // A time past the end can leave ffmpeg with success but no picture, so the empty result is
    // checked here.
    if (img.isNull()) throw FixtureError("no frame at " + num(seconds) + " s in " + media.string());
    return img;
}

}  // namespace tessaro::test
