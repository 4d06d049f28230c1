// The effect layer's inspector, the sample scene the effect thumbnails are
// drawn over and the animated effect thumbnail of the effects library.
#pragma once

#include "core/native_pickers.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "features/effects/domain/effect_catalog.h"
#include "toolkit/async/scheduler.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class KfSlider;
class KvSlider;
class KvButton;

// The file picker the library panels open; tests answer it.
using PanelPathPicker =
    std::function<QCoro::Task<std::vector<std::string>>(PickType type, std::vector<std::string> extensions, QWidget* parent)>;
PanelPathPicker& libraryPanelPicker();

// The fixed sample picture: warm gradient, a pale disc, a dark band.
struct SampleFramePainter {
    static void paint(QPainter& p, QSizeF size);
    // Cached per size; the same picture whatever asks.
    static QImage image(QSize pixels);
};

class EffectInspector : public QWidget {
public:
    EffectInspector(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent = nullptr);
    // The project's new version of the layer (same id).
    void setLayer(LayerPtr layer);
    // The playhead moved: the intensity follows it.
    void playerMoved();
    // Picks a look-up table and stores its project copy; the task ends when done.
    QCoro::Task<> importLut();

private:
    std::shared_ptr<const EffectLayer> current() const;
    void update();
    LayerPanelCtx ctx_;
    std::string id_;
    std::shared_ptr<const EffectLayer> layer_;
    QLabel* length_ = nullptr;
    KfSlider* intensity_ = nullptr;
    KvSlider* duration_ = nullptr;
    std::vector<std::pair<std::string, KvSlider*>> adjust_;
    KvButton* lut_ = nullptr;
};

// An effect over the sample scene, looping while hovered (or from the start
// when autoplaying); idle it shows the middle frame, drawn once and kept.
class EffectThumb : public QWidget {
public:
    EffectThumb(EffectDef def, bool autoplay, QSize size, QWidget* parent = nullptr);
    ~EffectThumb() override;
    // Enter and leave events of `w` (the tile around the thumb) start and stop the loop.
    void followHover(QWidget* w);
    void setHovered(bool on);
    bool ticking() const { return tick_.isActive(); }
    std::int64_t shownMs() const { return shown_; }
    std::int64_t length() const { return length_; }
    // Advances the loop to `elapsedMs` since it started; repaints only when the shown time changes.
    void advance(std::int64_t elapsedMs);
    QSize sizeHint() const override;
    // The picture at `t` drawn into `r` (rounded clip, frame, icon), for grids that paint their tiles.
    static void paintFrame(QPainter& p, const QRectF& r, const EffectDef& def, std::int64_t length, std::int64_t t);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static QImage renderFrame(const EffectDef& def, std::int64_t length, std::int64_t t, QSize px);
    static void paintOver(QPainter& p, const QRectF& r, const EffectDef& def, const QImage& frame);
    QImage frameAt(std::int64_t t) const;
    EffectDef def_;
    QSize size_;
    std::int64_t length_;
    std::int64_t shown_;
    tk::Millis started_{0};
    tk::TaskHandle tick_;
};

}  // namespace tessaro
