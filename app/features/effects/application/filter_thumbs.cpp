/*
 * Makes small filtered versions of pictures and times a hover-driven wipe. FilteredPictures::get
 * answers from its store, or returns a null image and sees that a worker job is running; when the
 * job's finished signal arrives, the result is stored and the listeners are called so they can ask
 * again. The colour work tries a fast path for opaque images and falls back to the general one.
 * FilterWipe moves a raw position by elapsed Scheduler time and eases it on reading.
 */
#include "features/effects/application/filter_thumbs.h"

#include "toolkit/canvas/color_ops.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tessaro {
namespace filter_thumbs_impl {
namespace {

constexpr std::size_t kKeep = 36 * 12;
constexpr ColorMatrix kIdentityMatrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

double msOf(tk::Millis d) { return static_cast<double>(d.count()); }

// The matrix on an opaque picture in single precision: the tile pictures are decoded frames
// without alpha, and this keeps the 36 thumbnails of a picture cheap on the worker.
bool applyOpaqueMatrix(QImage& img, const ColorMatrix& m) {
    if (img.hasAlphaChannel()) return false;
    // The alpha row must be 0, 0, 0, 1, 0, so that alpha stays opaque. Both refusals come before
    // the image is touched, so the caller can still run the general routine on it.
    if (m[15] != 0 || m[16] != 0 || m[17] != 0 || m[18] != 1 || m[19] != 0) return false;
    if (img.format() != QImage::Format_RGB32) img = img.convertToFormat(QImage::Format_RGB32);
    float f[15];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) f[row * 5 + col] = float(m[std::size_t(row * 5 + col)]);
    auto clamp8 = [](float v) { return v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f); };
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const float r = float(qRed(p)), g = float(qGreen(p)), b = float(qBlue(p));
            // Alpha is 255 throughout, so the fourth column adds a constant; the fifth is an
            // offset in 0..255 units. A sum of 127.6 becomes 128, and sums outside the range are
            // clamped.
            line[x] = qRgb(clamp8(f[0] * r + f[1] * g + f[2] * b + f[3] * 255 + f[4]),
                           clamp8(f[5] * r + f[6] * g + f[7] * b + f[8] * 255 + f[9]),
                           clamp8(f[10] * r + f[11] * g + f[12] * b + f[13] * 255 + f[14]));
        }
    }
    return true;
}

}  // namespace
}  // namespace filter_thumbs_impl

using namespace filter_thumbs_impl;

double easeInOutCubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double easeOutCubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - std::pow(1 - t, 3);
}

const ColorMatrix& filterMatrix(std::string_view id) {
    // The cache has no lock, so call this from one thread; get() copies the matrix before the
    // worker starts.
    static std::unordered_map<std::string, ColorMatrix> matrices;
    const GradeFilter* f = GradeFilters::byId(id);
    if (!f) return kIdentityMatrix;
    auto it = matrices.find(f->id);
    if (it == matrices.end()) it = matrices.emplace(f->id, ColorGrade::stackedMatrix({&f->grade})).first;
    return it->second;
}

QImage coverScaled(const QImage& picture, QSize size) {
    if (picture.isNull() || size.isEmpty()) return {};
    const double s = std::max(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    // Rounding up keeps the picture from falling short of the tile: 1920 x 1080 for an 80 x 80
    // tile scales by 80 / 1080 to a width of 143, and the centred cut starts at x = 31.
    const QSize scaled(std::max(size.width(), int(std::ceil(picture.width() * s))),
                       std::max(size.height(), int(std::ceil(picture.height() * s))));
    const QImage big = picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return big.copy((big.width() - size.width()) / 2, (big.height() - size.height()) / 2, size.width(),
                    size.height());
}

QImage filteredPicture(const QImage& picture, const ColorMatrix& m, QSize size) {
    QImage out = coverScaled(picture, size);
    if (!out.isNull() && !applyOpaqueMatrix(out, m)) tk::applyColorMatrix(out, m);
    return out;
}

// ---- wipe ----

void FilterWipe::enter() {
    // Time up to now is settled under the old hover state before that changes; the wipe then runs
    // forward from wherever it stands.
    advance();
    finish_.cancel();
    hovered_ = true;
    dir_ = 1;
    ensureTicking();
}

void FilterWipe::leave() {
    advance();
    // A second leave must not restart a return already under way.
    if (!hovered_) return;
    hovered_ = false;
    backFrom_ = raw_;
    backAt_ = tk::Scheduler::current().now();
    ensureTicking();
    // Frames need not land on the end of the return: the last step does.
    finish_ = tk::Scheduler::current().timer(kBack, [this] {
        advance();
        if (onTick_) onTick_();
    });
}

double FilterWipe::value() const { return easeInOutCubic(raw_); }

void FilterWipe::advance() {
    const tk::Millis now = tk::Scheduler::current().now();
    if (hovered_) {
        double step = msOf(now - last_) / msOf(kRun);
        while (step > 0) {
            const double room = dir_ > 0 ? 1 - raw_ : raw_;
            if (step <= room) {
                raw_ += dir_ * step;
                break;
            }
            // Step left over at an end is spent in the other direction: from 0.8 going up, a step
            // of 0.5 reaches 1 and comes back to 0.7.
            raw_ = dir_ > 0 ? 1 : 0;
            step -= room;
            dir_ = -dir_;
            // There and back is 2, so whole round trips are dropped after a long gap between
            // frames.
            step = std::fmod(step, 2.0);
        }
    } else if (raw_ > 0) {
        const double s = msOf(now - backAt_) / msOf(kBack);
        // The return is worked out from its start, not from the last frame: halfway through, a
        // wipe that left at 0.8 stands at 0.8 * 0.125 = 0.1.
        raw_ = s >= 1 ? 0 : backFrom_ * (1 - easeOutCubic(s));
    }
    last_ = now;
    if (!hovered_ && raw_ <= 0) ticker_.cancel();
}

void FilterWipe::ensureTicking() {
    if (ticker_.isActive()) return;
    last_ = tk::Scheduler::current().now();
    ticker_ = tk::Scheduler::current().periodic(kFrame, [this] {
        advance();
        if (onTick_) onTick_();
    });
}

// ---- filtered pictures ----

struct FilteredPictures::Jobs {
    std::map<Key, QFuture<QImage>> running;
    QObject context;
};

FilteredPictures::FilteredPictures() : jobs_(std::make_shared<Jobs>()) {}

FilteredPictures& FilteredPictures::instance() {
    static FilteredPictures p;
    return p;
}

QImage FilteredPictures::get(const QImage& picture, std::string_view id, QSize deviceSize) {
    if (picture.isNull() || deviceSize.isEmpty()) return {};
    Key key{picture.cacheKey(), std::string(id), deviceSize.width(), deviceSize.height()};
    if (auto it = done_.find(key); it != done_.end()) return it->second;
    if (jobs_->running.count(key)) return {};
    const ColorMatrix m = filterMatrix(id);
    // One scaling per picture and size, shared by every preset's job.
    const std::tuple<qint64, int, int> sk{picture.cacheKey(), deviceSize.width(), deviceSize.height()};
    if (sk != scaledKey_ || scaled_.isNull()) {
        scaled_ = coverScaled(picture, deviceSize);
        scaledKey_ = sk;
    }
    QFuture<QImage> f = QtConcurrent::run([src = scaled_, m] {
        // The copy shares its pixels with the other jobs' source until it is written to, when
        // QImage detaches it.
        QImage out = src;
        if (!applyOpaqueMatrix(out, m)) tk::applyColorMatrix(out, m);
        return out;
    });
    jobs_->running.emplace(key, f);
    auto* watcher = new QFutureWatcher<QImage>(&jobs_->context);
    std::weak_ptr<Jobs> weak = jobs_;
    QObject::connect(watcher, &QFutureWatcherBase::finished, &jobs_->context, [this, weak, key, watcher] {
        watcher->deleteLater();
        auto jobs = weak.lock();
        if (!jobs) return;
        auto it = jobs->running.find(key);
        if (it == jobs->running.end()) return;  // collected by waitAll
        // Pictures of clips long left behind go in one sweep rather than piling up.
        if (done_.size() >= kKeep) done_.clear();
        done_[key] = it->second.result();
        jobs->running.erase(it);
        // Listeners are called from a copy, as one may add or remove listeners while it runs.
        const auto copy = listeners_;
        for (const auto& [i, fn] : copy)
            if (fn) fn();
    });
    watcher->setFuture(f);
    return {};
}

void FilteredPictures::waitAll() {
    // Taking the map first leaves the pending finished signals nothing to find, so they don't
    // store or notify a second time.
    auto running = std::move(jobs_->running);
    jobs_->running.clear();
    for (auto& [key, f] : running) {
        f.waitForFinished();
        done_[key] = f.result();
    }
    if (running.empty()) return;
    const auto copy = listeners_;
    for (const auto& [i, fn] : copy)
        if (fn) fn();
}

void FilteredPictures::clear() {
    // Waiting first matters: a job still running would otherwise put its picture back after the
    // store was emptied.
    waitAll();
    done_.clear();
}

int FilteredPictures::listen(std::function<void()> fn) {
    const int id = nextId_++;
    listeners_.emplace(id, std::move(fn));
    return id;
}

void FilteredPictures::unlisten(int id) { listeners_.erase(id); }

}  // namespace tessaro
