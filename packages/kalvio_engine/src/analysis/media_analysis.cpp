/*
 * Answers questions about a media file and takes still frames from it. A FrameGrabber holds one
 * decoder and yields scaled, upright images by time; thumbnail asks it for one frame and keeps the
 * JPEG in the cache folder. Errors met while opening are held back by the grabber until a frame is
 * requested, so callers that loop over frames meet them inside imageAt.
 */
#include "analysis/media_analysis.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QImageReader>
#include <QTransform>

#include "analysis/cache.h"
#include "graphics/kv_graphics.h"
#include "media/engine_error.h"
#include "media/frame_converter.h"
#include "media/video_decoder.h"

namespace kalvio {

ProbeResult MediaAnalysis::probe(const std::string& path) {
    std::unique_ptr<MediaSource> src;
    try {
        src = MediaSource::open(path);
    } catch (const MediaError&) {
        // An unreadable file has no tracks at all.
        throw EngineError::noVideoTrack();
    }
    ProbeResult r;
    const double duration = src->duration();
    // Casting NaN or infinity to an integer is undefined, so such a duration becomes 0.
    r.durationMs = std::isfinite(duration) ? static_cast<int64_t>(duration * 1000) : 0;
    r.hasAudio = src->audioStreamCount() > 0;
    if (src->hasVideo()) {
        const OrientedSize o = src->orientedSize();
        r.width = static_cast<int64_t>(o.width);
        r.height = static_cast<int64_t>(o.height);
        r.rotation = o.rotation;
        r.fps = static_cast<float>(src->nominalFrameRate());
        return r;
    }
    if (!r.hasAudio) throw EngineError::noVideoTrack();
    r.audioOnly = true;
    return r;
}

// The exception is stored for imageAt to rethrow. The duration is then tried again without a
// decoder, so a file that opens but cannot be decoded still reports its length.
FrameGrabber::FrameGrabber(const std::string& path, double maxSide) : path_(path), maxSide_(maxSide) {
    try {
        decoder_ = std::make_unique<VideoDecoder>(path);
        duration_ = decoder_->source().duration();
    } catch (...) {
        error_ = std::current_exception();
        try {
            duration_ = MediaSource::open(path)->duration();
        } catch (...) {
            duration_ = 0;
        }
    }
}

// Defined here because destroying the unique_ptr needs the full VideoDecoder type, which the
// header only declares.
FrameGrabber::~FrameGrabber() = default;

QImage FrameGrabber::imageAt(double t) {
    if (error_) std::rethrow_exception(error_);
    const AVFrame* frame = decoder_->frameAt(t);
    if (decoder_->atEnd()) {
        // Past the last frame the file gave (a file cut short): no frame
        // here, rather than the last one again.
        const double fps = decoder_->source().nominalFrameRate();
        // One frame's length, taken as 1/30 s when the rate is unknown. At 25 fps with a last
        // frame at 9.96 s, requests up to about 10.10 s still get that frame and later ones throw.
        const double span = fps > 0 ? 1.0 / fps : 1.0 / 30;
        if (t > decoder_->frameTime() + span + 0.1)
            throw MediaError("No frame at " + std::to_string(t) + " s in " + path_);
    }
    const OrientedSize shown = decoder_->source().orientedSize();
    double scale = 1.0;
    if (maxSide_ > 0 && shown.width > 0 && shown.height > 0) {
        // The 1.0 keeps small pictures from being enlarged. A 1920x1080 file stored sideways is
        // shown as 1080x1920; with maxSide 64 the scale is 1/30, so it is converted at 64x36 and
        // then turned to 36x64.
        scale = std::min({1.0, maxSide_ / shown.width, maxSide_ / shown.height});
    }
    // Size before the turn: the natural size scaled like the shown one.
    const double natW = decoder_->source().naturalWidth(), natH = decoder_->source().naturalHeight();
    const int w = std::max(1, static_cast<int>(std::lround(natW * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(natH * scale)));
    FramePool pool(1);
    FrameConverter converter;
    BgraFrame bgra = converter.toBgra(frame, w, h, pool);
    QImage img = bgra.asImage().convertToFormat(QImage::Format_RGB32);
    if (shown.rotation != 0) {
        img = img.transformed(QTransform().rotate(shown.rotation), Qt::SmoothTransformation);
    }
    return img;
}

std::unique_ptr<FrameGrabber> MediaAnalysis::generator(const std::string& path, double maxSide) {
    return std::make_unique<FrameGrabber>(path, maxSide);
}

namespace {

// A cache file only counts when it is complete: an empty or undecodable one
// (a write cut short) is made again.
bool usableImage(const std::string& file) {
    std::error_code ec;
    // The size is read before ec is tested, so an error from file_size is caught as well.
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) == 0 || ec) {
        return false;
    }
    // Decodes the whole picture, since a truncated file can still have a good header.
    QImageReader reader(QString::fromStdString(file));
    return !reader.read().isNull();
}

}  // namespace

std::string MediaAnalysis::thumbnail(const std::string& path, int64_t atMs, int64_t maxSide) {
    // Everything that shapes the picture is in the name, so different sizes or times never share a
    // file.
    const std::string name =
        "thumb-" + fileKey(path) + "-" + std::to_string(maxSide) + "-" + std::to_string(atMs) + ".jpg";
    const std::string file = cacheURL(name);
    if (usableImage(file)) return file;

    auto grabber = generator(path, static_cast<double>(maxSide));
    // Stays 0.1 s short of the end, where a frame is likelier to exist: 12000 ms in a 10 s file
    // becomes 9.9 s. An unreadable file has duration 0, and imageAt then throws the stored error.
    const double t = std::min(std::max(grabber->duration() - 0.1, 0.0), atMs / 1000.0);
    // Media times are built with a timescale of 600.
    const double t600 = std::round(std::max(t, 0.0) * 600) / 600;
    QImage image = grabber->imageAt(t600);
    KVGraphics::writeJPEG(image, file, 0.8);
    return file;
}

}  // namespace kalvio
