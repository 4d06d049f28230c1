// The filter tiles' pictures and their before/after wipe, free of widgets.
#pragma once

#include "model/grade_filters.h"
#include "model/color_matrix.h"
#include "toolkit/async/scheduler.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace tessaro {

double easeInOutCubic(double t);
double easeOutCubic(double t);

// A preset's colour matrix: its grade alone, stacked. Kept per id for the life of the process;
// an unknown id is the identity.
const ColorMatrix& filterMatrix(std::string_view id);

// The picture scaled to cover `size` (cropped to fill, centred).
QImage coverScaled(const QImage& picture, QSize size);
// The cover-scaled picture through the matrix.
QImage filteredPicture(const QImage& picture, const ColorMatrix& m, QSize size);

// The boundary of one tile: while hovered it sweeps right and back without end (1400 ms each
// way, eased in and out); on leave it returns to 0 in 220 ms (eased out). It ticks on the
// current Scheduler only while it moves, and says so through `onTick`.
class FilterWipe {
public:
    static constexpr tk::Millis kRun{1400}, kBack{220}, kFrame{16};

    explicit FilterWipe(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {}

    void enter();
    void leave();
    // The eased position 0..1 of the boundary (the share of the tile drawn before the filter).
    double value() const;
    bool hovered() const { return hovered_; }
    bool animating() const { return ticker_.isActive(); }
    // Brings the position up to the scheduler's clock (the ticker does this on each frame).
    void advance();

private:
    void ensureTicking();
    std::function<void()> onTick_;
    bool hovered_ = false;
    double raw_ = 0;  // the controller's own value before easing
    int dir_ = 1;
    double backFrom_ = 0;
    tk::Millis last_{0}, backAt_{0};
    tk::ScopedTask ticker_, finish_;
};

// Filtered tile pictures, made off the UI thread and kept by picture, preset and device size.
// Until one arrives `get` answers null; `onReady` is told on the UI thread when one lands.
class FilteredPictures {
public:
    static FilteredPictures& instance();

    // Null while it is being made (started on the first ask).
    QImage get(const QImage& picture, std::string_view id, QSize deviceSize);
    // Waits for every running job (tests and the bench).
    void waitAll();
    void clear();
    // The returned id removes the listener.
    int listen(std::function<void()> fn);
    void unlisten(int id);
    std::size_t size() const { return done_.size(); }

private:
    using Key = std::tuple<qint64, std::string, int, int>;
    struct Jobs;
    std::map<Key, QImage> done_;
    std::shared_ptr<Jobs> jobs_;
    std::map<int, std::function<void()>> listeners_;
    std::tuple<qint64, int, int> scaledKey_{};
    QImage scaled_;
    int nextId_ = 1;
    FilteredPictures();
};

}  // namespace tessaro
