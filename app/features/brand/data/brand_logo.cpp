/*
 * Turns an image file into a flat run of RGBA bytes at a fixed width and hands it to
 * brandFromPixels, which picks the colours. decodeLogo runs on a thread pool thread and reports
 * failure as the string alternative of its variant rather than by throwing. The coroutine awaits
 * that result and only then raises the string as an exception, so callers see one kind of failure
 * for both decoding paths.
 */
#include "features/brand/data/brand_logo.h"

#include "features/brand/domain/brand_palette.h"
#include "features/layers/render/layer_image_cache.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrent>

#include <cmath>
#include <stdexcept>
#include <variant>
#include <vector>

namespace tessaro {

namespace {

constexpr int kLogoWidth = 256;

// Needs a width above zero, which callers check first. A 1000x500 logo becomes 256x128; a 5000x4
// strip would round to height 0, so the height is held at 1.
QSize logoScaledSize(QSize original) {
    const int h = std::max(1, static_cast<int>(std::lround(double(original.height()) * kLogoWidth / original.width())));
    return {kLogoWidth, h};
}

// Straight RGBA bytes of the first frame at the logo width, or the reason it failed.
std::variant<std::vector<std::uint8_t>, std::string> decodeLogo(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QString suffix = QFileInfo(file).suffix().toLower();
    QImage image;
    if (suffix == "heic" || suffix == "heif" || suffix == "hif") {
        image = decodeHeifImage(path);
        if (!image.isNull() && image.width() > 0) {
            image = image.scaled(logoScaledSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    } else {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0) reader.setScaledSize(logoScaledSize(size));
        image = reader.read();
        if (image.isNull()) return "cannot decode " + path + ": " + reader.errorString().toStdString();
        // The reader could not tell the size in advance, so the scaling it would have done while
        // reading happens here instead.
        if (!size.isValid() && image.width() > 0) {
            image = image.scaled(logoScaledSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    if (image.isNull()) return "cannot decode " + path;
    // Fixes the byte order to red, green, blue, alpha without premultiplying, which is how
    // brandFromPixels indexes each pixel.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        bytes.insert(bytes.end(), line, line + image.width() * 4);
    }
    return bytes;
}

}  // namespace

QCoro::Task<BrandSpec> brandFromLogoFile(std::string path) {
    QFuture<std::variant<std::vector<std::uint8_t>, std::string>> work = QtConcurrent::run(decodeLogo, path);
    auto decoded = co_await work;
    if (auto* error = std::get_if<std::string>(&decoded)) throw std::runtime_error(*error);
    co_return brandFromPixels(std::get<std::vector<std::uint8_t>>(decoded), path);
}

}  // namespace tessaro
