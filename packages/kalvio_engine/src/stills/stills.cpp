#include "stills/stills.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "media/engine_error.h"
#include "media/frame.h"
#include "media/media_writer.h"

namespace kalvio {

std::pair<int64_t, int64_t> Stills::fittedSize(double w0, double h0) {
    if (!(w0 > 0) || !(h0 > 0)) return {0, 0};
    const double f = std::min(3840.0 / std::max(w0, h0), 1.0);
    return {2 * static_cast<int64_t>(std::floor(w0 * f / 2)), 2 * static_cast<int64_t>(std::floor(h0 * f / 2))};
}

StillClip Stills::make(const std::optional<std::string>& imagePath, uint32_t color, int64_t width,
                       int64_t height, int64_t seconds, const std::string& out) {
    // 1. The picture, upright, or the colour.
    QImage picture;
    double w0 = 0, h0 = 0;
    const bool usePicture = imagePath && !imagePath->empty();
    if (usePicture) {
        QImageReader reader(QString::fromStdString(*imagePath));
        reader.setAutoTransform(true);
        // Big photos are decoded straight at the clip's size, so a 100-megapixel
        // picture neither hits the reader's memory limit nor costs its full size.
        const QSize stored = reader.size();
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        if (stored.isValid()) {
            const QSize shown = turned ? stored.transposed() : stored;
            const auto [fw, fh] = fittedSize(shown.width(), shown.height());
            if (fw >= 16 && fh >= 16 && (fw < shown.width() || fh < shown.height())) {
                const QSize target(static_cast<int>(fw), static_cast<int>(fh));
                reader.setScaledSize(turned ? target.transposed() : target);
            }
            w0 = shown.width();
            h0 = shown.height();
        }
        picture = reader.read();
        if (picture.isNull()) throw EngineError::readerFailed("image " + *imagePath);
        if (!stored.isValid()) {
            w0 = picture.width();
            h0 = picture.height();
        }
    } else {
        w0 = static_cast<double>(width);
        h0 = static_cast<double>(height);
    }

    // 2. Size.
    const auto [W, H] = fittedSize(w0, h0);
    if (W < 16 || H < 16) throw EngineError::readerFailed("image too small");

    // 3. The fitted picture, rendered once.
    FramePool pool(1);
    BgraFrame frame = pool.acquire(static_cast<int>(W), static_cast<int>(H));
    {
        QImage target = frame.asImage();
        target.fill(Qt::black);
        if (usePicture) {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, double(W), double(H)), picture);
        } else {
            target.fill(QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
        }
    }

    // 4. Replace whatever is at `out`.
    std::error_code ec;
    std::filesystem::remove(out, ec);

    // 10. Length.
    const int64_t L = std::min(seconds >= 3 ? seconds : 2, maxSeconds);

    constexpr int tick = 16384;
    // The movie clock must be as fine as the track clock (see the last frame).
    MediaWriter writer(out, "mov", {{"movie_timescale", std::to_string(tick)}});
    VideoEncoderSettings v;
    v.encoder = "libx264";
    v.width = static_cast<int>(W);
    v.height = static_cast<int>(H);
    v.pixelFormat = AV_PIX_FMT_YUV420P;
    v.timeBase = {1, 1};
    v.bitRate = 2 * W * H;
    v.gopSize = 1;
    v.maxBFrames = 0;
    v.options = {{"profile", "high"}, {"preset", "medium"}};
    writer.addVideo(v);
    writer.begin();

    // Every frame is the same intra picture, so two encodes (the encoder
    // alternates the IDR picture id) serve for the whole clip.
    std::vector<av::PacketPtr> packets = writer.encodeAndDrain({&frame, &frame});
    if (packets.empty()) throw EngineError::readerFailed("still clip");
    // The last frame lasts a single tick of a fine clock: every player keeps a
    // frame with a duration, while the movie still ends at L (to the tenth of a
    // millisecond, so its length reads as L * 1000 ms).
    for (int64_t i = 0; i <= L; ++i) {
        AVPacket* p = packets[static_cast<size_t>(i) % packets.size()].get();
        p->pts = p->dts = i * tick;
        p->duration = i < L ? tick : 1;
        p->flags |= AV_PKT_FLAG_KEY;
        writer.writeVideoPacket(p, {1, tick});
    }
    writer.finish();

    if (!std::filesystem::is_regular_file(out, ec)) throw EngineError::readerFailed("still clip");
    return {out, L * 1000, W, H};
}

}  // namespace kalvio
