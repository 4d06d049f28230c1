#include "export/pro_exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QLoggingCategory>

extern "C" {
#include <libavutil/cpu.h>
}

#include "analysis/cache.h"
#include "audio/composition_audio.h"
#include "composition/composition_builder.h"
#include "device/device_status.h"
#include "compositor/bounded_queue.h"
#include "compositor/composition_video_reader.h"
#include "export/gif_writer.h"
#include "media/engine_error.h"
#include "media/media_writer.h"
#include "overlay/overlay_provider.h"
#include "render/frame_renderer.h"

namespace kalvio {

namespace {

// The program's log keeps what this category says (which encoder an export used).
Q_LOGGING_CATEGORY(exportLog, "kalvio.export")

std::mutex& exportLock() {
    static std::mutex m;
    return m;
}

// A whole number of the request as given (reals truncated toward zero), with
// the text an error names it by; none for a real outside the range it is
// checked against, which would otherwise wrap into a different number.
struct GivenInt {
    std::optional<int64_t> value;
    std::string text;
};
GivenInt givenInt(const tk::EncodableMap& m, const char* key, int64_t fallback) {
    const tk::EncodableValue* v = m.find(key);
    if (!v || !v->isNumber()) return {fallback, std::to_string(fallback)};
    if (v->isDouble()) {
        const double d = v->asDouble();
        if (!std::isfinite(d) || std::abs(d) > 1e9) {
            char text[40];
            std::snprintf(text, sizeof text, "%g", d);
            return {std::nullopt, text};
        }
    }
    const int64_t i = v->asInt();
    return {i, std::to_string(i)};
}

constexpr int kMaxX264Threads = 12;

VideoEncoderSettings videoSettings(const ExportOutput& o, int w, int h, int fps, double duration) {
    VideoEncoderSettings s;
    s.width = w;
    s.height = h;
    s.timeBase = {1, fps};
    const bool prores = o.codec.rfind("prores", 0) == 0;
    if (o.format == "webm") {
        s.encoder = "libvpx-vp9";
        s.pixelFormat = AV_PIX_FMT_YUV420P;
        s.bitRate = o.videoBitrate(w, h, fps, duration);
        s.gopSize = 2 * fps;
        s.options = {{"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}};
        return s;
    }
    if (o.codec == "prores422" || o.codec == "prores422hq" || o.codec == "prores4444") {
        s.encoder = "prores_ks";
        const bool alpha = o.codec == "prores4444";
        s.pixelFormat = alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
        s.options = {{"profile", o.codec == "prores422" ? "2" : o.codec == "prores422hq" ? "3" : "4"},
                     {"vendor", "apl0"}};
        s.codecTag = 0;
        return s;
    }
    if (o.codec == "hevc") {
        s.encoder = "libx265";
        s.codecTag = MKTAG('h', 'v', 'c', '1');
        s.options = {{"x265-params", "log-level=error"}};
    } else {
        s.encoder = "libx264";
        if (o.codec == "h264") s.options = {{"profile", "high"}};
        // libx264's AVX-512 kernels of the macroblock-tree lookahead read
        // memory it never wrote: the same frames then encode differently
        // from one export to the next. Its AVX2 kernels are exact (every
        // AVX-512 processor has AVX2).
        if (av_get_cpu_flags() & AV_CPU_FLAG_AVX512) s.options.push_back({"x264-params", "asm=AVX2"});
        // Frames in flight follow the pipeline, not the machine: libx264 keeps
        // a padded picture and its quarter-size copies for every frame of its
        // lookahead (40 in its default preset) and a set of reference planes
        // for each of its 1.5 threads a core. A 20-frame lookahead keeps the
        // same preset and rate control, encodes as fast and takes some 140 MB
        // less at 1080p; the thread cap is libx264's own choice on 8 cores, so
        // only larger machines see it.
        s.options.push_back({"rc-lookahead", "20"});
        if (av_cpu_count() * 3 / 2 > kMaxX264Threads) s.options.push_back({"threads", std::to_string(kMaxX264Threads)});
    }
    s.pixelFormat = AV_PIX_FMT_YUV420P;
    if (!prores) {
        s.bitRate = o.videoBitrate(w, h, fps, duration);
        s.gopSize = 2 * fps;
    }
    return s;
}

// The video stream on the GPU encoder when the output may use one and it opens,
// else on the software encoder; the log says which and why.
void addVideoStream(MediaWriter& writer, const ExportOutput& o, const VideoEncoderSettings& software) {
    if (const auto name = o.hardwareEncoder()) {
        const QString wanted = QString::fromStdString(*name), fallback = QString::fromStdString(software.encoder);
        if (hardwareEncoderOpens(*name)) {
            VideoEncoderSettings hardware = software;
            hardware.encoder = *name;
            hardware.options.clear();  // the software encoder's own tuning
            if (o.codec == "h264") hardware.options = {{"profile", "high"}};
            try {
                writer.addVideo(hardware);
                qCInfo(exportLog).noquote() << "export: hardware encoder" << wanted;
                return;
            } catch (const std::exception& e) {
                qCWarning(exportLog).noquote() << QStringLiteral("export: hardware encoder %1 failed (%2); using the software encoder %3")
                                                      .arg(wanted, QString::fromUtf8(e.what()), fallback);
            }
        } else {
            qCWarning(exportLog).noquote()
                << QStringLiteral("export: no hardware encoder %1 opens; using the software encoder %2").arg(wanted, fallback);
        }
    }
    writer.addVideo(software);
}

std::string container(const std::string& format) {
    if (format == "mov") return "mov";
    if (format == "m4a") return "ipod";
    if (format == "wav") return "wav";
    if (format == "webm") return "webm";
    return "mp4";
}

AudioEncoderSettings audioSettings(const ExportOutput& o) {
    AudioEncoderSettings a;
    a.sampleRate = CompositionAudio::kSampleRate;
    a.channels = CompositionAudio::kChannels;
    if (o.format == "wav") {
        a.encoder = "pcm_s16le";
    } else if (o.format == "mov") {
        a.encoder = "pcm_s24le";
    } else if (o.format == "webm") {
        a.encoder = "libopus";
        a.bitRate = o.audioBitrate;
    } else {
        a.encoder = "aac";
        a.bitRate = o.audioBitrate;
    }
    return a;
}

// Progress of at most 0.99 in steps of at least 0.01.
class ProgressSteps {
public:
    explicit ProgressSteps(const ProExporter::Progress& f) : f_(f) {}
    void at(double seconds, double duration) {
        if (!(duration > 0) || !f_) return;
        const double p = std::min(seconds / duration, 0.99);
        if (p - last_ >= 0.01) {
            last_ = p;
            f_(p);
        }
    }

private:
    const ProExporter::Progress& f_;
    double last_ = -1.0;
};

// How much of the sound a movie export asks for at a time: after each video frame n, up to
// output time (n + 1) / fps, then up to the end, in pieces of at most 4096 frames. Each
// answer is the number of frames to ask the mix for, or nothing once the sequence is over.
class AudioRequests {
public:
    AudioRequests(int64_t frames, int fps, double duration, int64_t audioEnd)
        : frames_(frames), fps_(fps), duration_(duration), end_(audioEnd) {}
    // `got`: what the previous request gave (0 ends the sound there).
    std::optional<size_t> next(size_t got) {
        if (asked_) {
            if (got == 0) return std::nullopt;
            done_ += static_cast<int64_t>(got);
        }
        asked_ = true;
        while (true) {
            if (done_ < target_) return static_cast<size_t>(std::min<int64_t>(target_ - done_, 4096));
            if (n_ > frames_) return std::nullopt;
            const double until = n_ < frames_ ? static_cast<double>(n_ + 1) / fps_ : duration_;
            ++n_;
            target_ = std::min<int64_t>(std::llround(until * CompositionAudio::kSampleRate), end_);
        }
    }

private:
    int64_t frames_;
    int fps_;
    double duration_;
    int64_t end_;
    int64_t n_ = 0, done_ = 0, target_ = 0;
    bool asked_ = false;
};

// The mix rendered ahead on a thread of its own, asked in the very pieces the export writes,
// so the samples are the same. At a cut the mix opens the next piece's file, which took the
// encoder's feeding thread up to a tenth of a second: the encoder's threads ran dry meanwhile.
class AudioAhead {
public:
    struct Piece {
        std::vector<float> samples;
        size_t asked = 0, frames = 0;
    };
    AudioAhead(CompositionAudio& audio, AudioRequests requests) : audio_(audio), requests_(requests) {
        thread_ = std::jthread([this] { run(); });
    }
    ~AudioAhead() {
        pieces_.close();
        thread_.join();
    }
    // The next piece, in order; rethrows a failure of the mix.
    Piece next() {
        if (auto p = pieces_.pop()) return std::move(*p);
        std::lock_guard lock(errorMutex_);
        if (error_) std::rethrow_exception(error_);
        throw EngineError::readerFailed("the sound ended early");
    }

private:
    void run() {
        try {
            size_t got = 0;
            while (const auto want = requests_.next(got)) {
                Piece p;
                p.samples.resize(*want * CompositionAudio::kChannels);
                p.asked = *want;
                p.frames = got = audio_.render(p.samples.data(), *want);
                if (!pieces_.push(std::move(p))) return;
            }
        } catch (...) {
            std::lock_guard lock(errorMutex_);
            error_ = std::current_exception();
        }
        pieces_.close();
    }

    CompositionAudio& audio_;
    AudioRequests requests_;
    // About two seconds of a 30 fps export's pieces.
    BoundedQueue<Piece> pieces_{64};
    std::mutex errorMutex_;
    std::exception_ptr error_;
    std::jthread thread_;
};

}  // namespace

// Removes the output unless the export succeeded; the exporter names it meanwhile.
struct OutputGuard {
    ProExporter& owner;
    std::string path;
    bool keep = false;
    OutputGuard(ProExporter& o, std::string p) : owner(o), path(std::move(p)) {
        std::lock_guard lock(owner.partialMutex_);
        owner.partial_ = path;
    }
    ~OutputGuard() {
        if (!keep && !path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        std::lock_guard lock(owner.partialMutex_);
        owner.partial_.clear();
    }
};

std::string ProExporter::partialPath() const {
    std::lock_guard lock(partialMutex_);
    return partial_;
}

std::string reserveExportPath(const std::string& extension) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    for (int k = 1;; ++k) {
        std::string name = "export-" + std::to_string(secs) + (k > 1 ? "-" + std::to_string(k) : "") + "." + extension;
        const std::string path = cacheURL(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST || k > 10000) throw EngineError::readerFailed("cannot create " + path);
    }
}

tk::EncodableMap ProExporter::sessionOutput() {
    return tk::EncodableMap{{"format", "mp4"}, {"codec", "h264"}, {"quality", "max"}};
}

std::string ProExporter::run(const tk::EncodableMap& spec, const Progress& progress) {
    std::unique_lock lock(exportLock());
    if (cancelled) throw EngineError::readerFailed("cancelled");

    const tk::EncodableValue* outV = spec.find("output");
    const ExportOutput o = ExportOutput::parse(outV && outV->isMap() ? outV->asMap() : tk::EncodableMap{});
    if (!ExportOutput::knownFormat(o.format)) throw EngineError::readerFailed("unsupported format");
    const GivenInt givenW = givenInt(spec, "width", 1080), givenH = givenInt(spec, "height", 1920);
    const GivenInt givenFps = givenInt(spec, "fps", 30);
    const int64_t width = givenW.value.value_or(0), height = givenH.value.value_or(0);
    const int64_t fps = givenFps.value.value_or(0);
    if (!o.audioOnly()) {
        if (!givenW.value || !givenH.value || width < 16 || height < 16 || width > 8192 || height > 8192 ||
            width % 2 || height % 2)
            throw EngineError::readerFailed("invalid size " + givenW.text + "x" + givenH.text);
        if (!givenFps.value || fps < 1 || fps > 240)
            throw EngineError::readerFailed("invalid frame rate " + givenFps.text);
    }
    // Sound-only formats draw no frames: any size is kept within what a frame may be.
    const int W = static_cast<int>(std::clamp<int64_t>(width, 0, 8192));
    const int H = static_cast<int>(std::clamp<int64_t>(height, 0, 8192));
    const int F = static_cast<int>(std::clamp<int64_t>(fps, 1, 240));

    const tk::EncodableValue* ov = spec.find("overlay");
    const bool overlay = ov && ov->isBool() && ov->get<bool>() && !o.audioOnly();
    auto renderer = std::make_shared<FrameRenderer>(spec, std::max(W, 2), std::max(H, 2), overlay);
    auto box = std::make_shared<RendererBox>(renderer);
    CompositionBuilder::Built built = CompositionBuilder::build(spec, box);
    const double duration = built.composition.duration;
    CompositionAudio audio(spec, built.placements, renderer->lines(), duration);
    // Every export starts without a remembered overlay answer.
    OverlayProvider::shared().reset();

    if (o.audioOnly() && !audio.hasAudio()) throw EngineError::noAudioTrack();

    OutputGuard out(*this, reserveExportPath(o.format));
    ProgressSteps steps(progress);

    if (o.format == "gif") {
        GifWriter::write(built, W, H, o, duration, out.path, cancelled, progress);
        out.keep = true;
        return out.path;
    }

    AvOptions muxer;
    if (o.format == "mp4") muxer.push_back({"movflags", "+faststart"});
    MediaWriter writer(out.path, container(o.format), muxer);
    std::unique_ptr<CompositionVideoReader> video;
    if (!o.audioOnly()) {
        const VideoEncoderSettings vs = videoSettings(o, W, H, F, duration);
        addVideoStream(writer, o, vs);
        video = std::make_unique<CompositionVideoReader>(built.composition, built.instructions, F,
                                                         CompositionVideoReader::Target{W, H, vs.pixelFormat});
        // The overlay of the frames to come is asked for while this one is drawn.
        if (overlay) OverlayProvider::shared().askAhead(F, video->frameCount(), W, H);
    }
    const bool withAudio = audio.hasAudio();
    if (withAudio) writer.addAudio(audioSettings(o));
    writer.begin();

    const int rate = CompositionAudio::kSampleRate;
    std::vector<float> buf(static_cast<size_t>(rate) * CompositionAudio::kChannels);
    int64_t audioFrames = 0;  // written so far
    const int64_t audioEnd = std::llround(audio.end() * rate);
    // A movie's sound is mixed ahead, in the pieces asked for below.
    std::optional<AudioAhead> ahead;
    if (withAudio && video)
        ahead.emplace(audio, AudioRequests(video->frameCount(), F, duration, audioEnd));
    // Audio up to output time `until` (never past the end of its content).
    auto pumpAudio = [&](double until) {
        if (!withAudio) return;
        const int64_t target = std::min<int64_t>(std::llround(until * rate), audioEnd);
        while (audioFrames < target) {
            if (cancelled) return;
            const size_t want = static_cast<size_t>(std::min<int64_t>(target - audioFrames, 4096));
            AudioAhead::Piece piece;
            if (ahead) {
                piece = ahead->next();
                if (piece.asked != want) throw std::logic_error("the sound was mixed in other pieces");
            }
            const size_t got = ahead ? piece.frames : audio.render(buf.data(), want);
            if (got == 0) {
                audioFrames = audioEnd;
                break;
            }
            writer.writeAudio(ahead ? piece.samples.data() : buf.data(), static_cast<int>(got));
            audioFrames += static_cast<int64_t>(got);
            if (!video) steps.at(static_cast<double>(audioFrames - got) / rate, duration);
        }
    };

    if (video) {
        while (true) {
            if (cancelled) break;
            av::FramePtr frame = video->next();
            if (!frame) break;
            const int64_t n = frame->pts;
            steps.at(static_cast<double>(n) / F, duration);
            writer.writeVideoFrame(frame.get(), n);
            video->recycle(std::move(frame));
            pumpAudio(static_cast<double>(n + 1) / F);
        }
    }
    if (cancelled) {
        if (video) video->stop();
        throw EngineError::readerFailed("cancelled");
    }
    pumpAudio(duration);
    if (cancelled) throw EngineError::readerFailed("cancelled");
    // Audio files last as long as the composition: silence after the sound,
    // in buffers of at most one second.
    if (o.audioOnly() && static_cast<double>(audioFrames) / rate < duration - 0.05) {
        double cursor = static_cast<double>(audioFrames) / rate;
        std::fill(buf.begin(), buf.end(), 0.f);
        while (cursor < duration - 0.001) {
            const auto n = static_cast<int64_t>(std::min(duration - cursor, 1.0) * rate);
            if (n <= 0) break;
            writer.writeAudio(buf.data(), static_cast<int>(n));
            cursor += static_cast<double>(n) / rate;
        }
    }
    writer.finish();
    out.keep = true;
    return out.path;
}

}  // namespace kalvio
