/*
 * Turns file paths into small decoded images without blocking the UI thread. A miss in get queues
 * a decode on the global thread pool and returns null; the result is posted to the application
 * object's thread, where store keeps it and evicts from the tail of the usage list. The containers
 * have no locks, so get has to be called on that thread too.
 */
#include "features/editor/presentation/widgets/timeline_thumbs.h"

#include "features/editor/application/timeline_tiles.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tessaro {

// Lets a worker that finishes after the cache is gone drop its result.
struct TimelineThumbs::Shared {
    TimelineThumbs* owner = nullptr;
};

TimelineThumbs::TimelineThumbs(std::size_t capacity) : shared_(std::make_shared<Shared>()), capacity_(capacity) {
    shared_->owner = this;
}

TimelineThumbs::~TimelineThumbs() { shared_->owner = nullptr; }

const QImage* TimelineThumbs::get(const std::string& path) {
    if (const auto it = images_.find(path); it != images_.end()) {
        // splice relinks the node without copying it, so the iterator kept in images_ stays valid.
        order_.splice(order_.begin(), order_, it->second.second);
        return &it->second.first;
    }
    if (failed_.count(path) || pending_.count(path)) return nullptr;
    pending_.insert(path);
    std::weak_ptr<Shared> weak = shared_;
    QThreadPool::globalInstance()->start([weak, path] {
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid() && full.width() > 0) {
            // Integer maths keeps the aspect: 1920x1080 at a width of 180 gives a height of 101.
            reader.setScaledSize(QSize(kFilmstripDecodeWidth,
                                       std::max(1, full.height() * kFilmstripDecodeWidth / full.width())));
        }
        QImage image = reader.read();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, path, image = std::move(image)]() mutable {
            const auto shared = weak.lock();
            if (shared && shared->owner) shared->owner->store(path, std::move(image));
        });
    });
    return nullptr;
}

void TimelineThumbs::store(const std::string& path, QImage image) {
    pending_.erase(path);
    if (image.isNull()) {
        failed_.insert(path);
        return;
    }
    order_.push_front(path);
    images_[path] = {std::move(image), order_.begin()};
    // Eviction destroys the image behind a pointer from get, so callers must not keep one beyond
    // the current paint.
    while (images_.size() > capacity_) {
        images_.erase(order_.back());
        order_.pop_back();
    }
    if (onReady_) onReady_();
}

}  // namespace tessaro
