#include "features/layers/render/layer_image_cache.h"

#include "features/effects/render/lut_shader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrent>

namespace tessaro {
namespace {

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

QImage decode(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();  // the first frame of an animated file
    if (image.isNull()) return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

LayerImageCache::LayerImageCache() = default;

LayerImageCache& LayerImageCache::instance() {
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
        if (it->second.lru != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second.lru);
        return &it->second.image;
    }
    if (loading_.count(path)) return nullptr;
    if (auto f = failed_.find(path); f != failed_.end()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - f->second.checked < kRetryCheck) return nullptr;
        const FileStamp s = stampOf(path);
        if (s.exists == f->second.existed && s.size == f->second.size && s.mtime == f->second.mtime) {
            f->second.checked = now;
            return nullptr;
        }
        failed_.erase(f);
    }
    load(path);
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
        store(path, image);
        completer.complete(std::move(image));
    };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QtConcurrent::run([path] { return decode(path); }).then(app, std::move(finish));
    } else {
        finish(decode(path));
    }
    return completer.future();
}

void LayerImageCache::store(const std::string& path, QImage image) {
    if (auto it = images_.find(path); it != images_.end()) {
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
    while (bytes_ > limit_ && lru_.size() > 1) {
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
