// Effect thumbnails: the picture under the effect layers active at one
// moment, rendered at tile size with the toolkit's own means (one transform,
// one colour matrix, one blur, painted overlays).
#pragma once

#include "features/editor/application/thumb_fx_model.h"
#include "toolkit/async/scheduler.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace tessaro {

class ThumbFx {
public:
    // `child` at the tile's size; without an active layer it comes back as given.
    static QImage render(const QImage& child, const LayerList& layers, std::int64_t timeMs);
    static QImage render(const QImage& child, const ThumbFxPlan& plan);
};

// A library tile animating one effect over a sample frame. It ticks on the
// scheduler only while shown.
class ThumbFxTile : public QWidget {
public:
    static constexpr tk::Millis kTick{66};  // about 15 frames a second is enough for a tile

    ThumbFxTile(tk::Scheduler& scheduler, LayerPtr effect, QImage sample, QWidget* parent = nullptr);
    ~ThumbFxTile() override;

    std::int64_t timeMs() const { return timeMs_; }
    bool ticking() const { return tick_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    tk::Scheduler& scheduler_;
    LayerList layers_;
    QImage sample_;
    std::int64_t length_;
    std::int64_t timeMs_ = 0;
    tk::TaskHandle tick_;
};

}  // namespace tessaro
