/*
 * Keeps decoded pictures by path within a memory limit, so that painting can ask for one without
 * waiting. A miss in get starts load, which decodes on a worker, then returns to the application
 * object's thread to store the result, evict old entries, raise the version and notify listeners.
 * Failures are kept with a stamp of the file, so get tries again only once the file has changed.
 * The maps and the list are used without a lock, so calls belong on that same thread.
 */
#include "features/layers/render/layer_image_cache.h"

#include "features/effects/render/lut_shader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrent>

#include <libheif/heif.h>

namespace tessaro {
namespace {

// What a failed load is compared by. A missing path, or one that is not a regular file, keeps the
// defaults, so it compares equal until a file appears there.
struct FileStamp {
    bool exists = false;
    std::int64_t size = -1;
    std::int64_t mtime = 0;
};

FileStamp stampOf(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists() || !info.isFile()) return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

}  // namespace

// Phone photos: Qt has no reader for HEIC/HEIF, libheif does. The primary
// image, turned upright by the file's own transformations.
QImage decodeHeifImage(const std::string& path) {
    // Decodes run on several workers: register libheif's plug-ins once, up front,
    // rather than lazily from whichever thread comes first. Kept for the whole run.
    static const bool heifReady = (heif_init(nullptr), true);
    (void)heifReady;
    heif_context* ctx = heif_context_alloc();
    QImage out;
    // Both start as null, so the cleanup below releases just what was obtained, whichever step
    // failed.
    heif_image_handle* handle = nullptr;
    heif_image* img = nullptr;
    if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const uint8_t* data = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(img, heif_channel_interleaved);
        const int h = heif_image_get_height(img, heif_channel_interleaved);
        // This QImage only borrows libheif's memory; the conversion makes the copy that outlives
        // the release of img below. Rows may be padded, hence the explicit stride.
        if (data && w > 0 && h > 0)
            out = QImage(data, w, h, stride, QImage::Format_RGBA8888).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (img) heif_image_release(img);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out;
}

namespace {

bool isHeif(const std::string& path) {
    // Goes by the file name alone, in any letter case: "A.HEIC" is taken, HEIF data under another
    // suffix is left to Qt.
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    return suffix == "heic" || suffix == "heif" || suffix == "hif";
}

QImage decode(const std::string& path) {
    if (isHeif(path)) return decodeHeifImage(path);
    QImageReader reader(QString::fromStdString(path));
    // Applies the orientation stored in the file, so photos come out upright as in the HEIF path.
    reader.setAutoTransform(true);
    QImage image = reader.read();  // the first frame of an animated file
    if (image.isNull()) return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

LayerImageCache::LayerImageCache() = default;

LayerImageCache& LayerImageCache::instance() {
    // Allocated once and never deleted, so the pointer held by the callback below stays valid
    // until the process ends.
    static LayerImageCache* cache = [] {
        auto* c = new LayerImageCache();
        // A tone table becoming ready repaints the same screens a picture does.
        LutShader::instance().setOnImageReady([c] { c->bump(); });
        return c;
    }();
    return *cache;
}

const QImage* LayerImageCache::get(const std::string& path) {
    if (auto it = images_.find(path); it != images_.end()) {
        // splice moves the list node without invalidating iterators, so the entry's stored lru
        // stays right.
        if (it->second.lru != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second.lru);
        // The pointer is good only until this entry is replaced or evicted, so don't keep it
        // across a later load, store or limit change.
        return &it->second.image;
    }
    // Once sealed, get serves what is already cached but starts nothing new; a path still being
    // decoded is not started twice from here.
    if (sealed_ || loading_.count(path)) return nullptr;
    if (auto f = failed_.find(path); f != failed_.end()) {
        const auto now = std::chrono::steady_clock::now();
        // Painting may ask on every frame; this keeps a failed path from reaching the disk more
        // than once per kRetryCheck.
        if (now - f->second.checked < kRetryCheck) return nullptr;
        const FileStamp s = stampOf(path);
        if (s.exists == f->second.existed && s.size == f->second.size && s.mtime == f->second.mtime) {
            f->second.checked = now;
            return nullptr;
        }
        failed_.erase(f);
    }
    load(path);
    // Null even if load stored the picture at once, as it does without an application object; the
    // next call finds it.
    return nullptr;
}

void LayerImageCache::remember(const std::string& path) {
    const FileStamp s = stampOf(path);
    failed_[path] = Failure{s.exists, s.size, s.mtime, std::chrono::steady_clock::now()};
}

tk::Future<std::optional<QImage>> LayerImageCache::load(const std::string& path) {
    tk::Completer<std::optional<QImage>> completer;
    if (auto it = images_.find(path); it != images_.end()) {
        completer.complete(it->second.image);
        return completer.future();
    }
    loading_.insert(path);
    if (!stampOf(path).exists) {
        loading_.erase(path);
        remember(path);
        completer.complete(std::nullopt);
        return completer.future();
    }
    ++decodes_;
    // The decode can outlast the cache, so alive_ is checked before anything is reached through
    // this; the future is then completed with no image.
    auto finish = [this, alive = std::weak_ptr<int>(alive_), path, completer](QImage image) mutable {
        if (alive.expired()) {
            completer.complete(std::nullopt);
            return;
        }
        loading_.erase(path);
        if (image.isNull()) {
            remember(path);
            completer.complete(std::nullopt);
            return;
        }
        failed_.erase(path);
        // Listeners run inside store, before the future completes.
        store(path, image);
        completer.complete(std::move(image));
    };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Only decode runs on the worker; passing app makes finish run on that object's thread,
        // which needs its event loop running.
        QtConcurrent::run([path] { return decode(path); }).then(app, std::move(finish));
    } else {
        finish(decode(path));
    }
    return completer.future();
}

void LayerImageCache::store(const std::string& path, QImage image) {
    if (auto it = images_.find(path); it != images_.end()) {
        // A replaced picture must give back its bytes first, or they would be counted twice;
        // emplace would also leave the old entry in place.
        bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        lru_.erase(it->second.lru);
        images_.erase(it);
    }
    bytes_ += static_cast<std::size_t>(image.sizeInBytes());
    lru_.push_front(path);
    images_.emplace(path, Entry{std::move(image), lru_.begin()});
    evict();
    ++version_;
    notifyListeners();
}

void LayerImageCache::evict() {
    // The newest picture stays even if it alone exceeds the limit. With a limit of 100, an old 60
    // and a new 70 make 130, so the old one goes and 70 remains.
    while (bytes_ > limit_ && lru_.size() > 1) {
        // A copy, because pop_back destroys the string in the list before it is used for the
        // lookup.
        const std::string victim = lru_.back();
        lru_.pop_back();
        auto it = images_.find(victim);
        bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        images_.erase(it);
    }
}

void LayerImageCache::setMemoryLimit(std::size_t bytes) {
    limit_ = bytes;
    evict();
}

void LayerImageCache::bump() {
    ++version_;
    notifyListeners();
}

}  // namespace tessaro
