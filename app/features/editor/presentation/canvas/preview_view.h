// The picture box of the editor page: the engine's newest frame (else the
// project's thumbnail, else black), the caption line due at the playhead and
// the layer canvas, in a rounded box that keeps the project's ratio and
// springs to a new one. The canvas is an object this view owns and paints.
#pragma once

#include "core/ui/kv_access.h"
#include "features/editor/presentation/canvas/caption_overlay.h"
#include "features/editor/presentation/canvas/layer_canvas.h"
#include "toolkit/channels/texture_registry.h"
#include "toolkit/input/pointer_event.h"

#include <QImage>
#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

class NativePreviewPlayer;

// What the view reads of the player; a NativePreviewPlayer gives all four.
struct PreviewFrameSource {
    std::optional<std::int64_t> textureId{};
    Micros position = 0;  // composition time
    std::optional<std::string> sourceId{};
    Micros sourcePosition = 0;
};

class PreviewView : public QWidget, public KvPaintedPieces {
public:
    static constexpr tk::Millis kRatioSpring{380};
    static double clampRatio(double ratio) { return std::clamp(ratio, 0.3, 3.0); }

    explicit PreviewView(tk::Scheduler& scheduler, QWidget* parent = nullptr);
    ~PreviewView() override;

    // Listens to the player until another is set or the view goes.
    void setPlayer(NativePreviewPlayer* player, tk::TextureRegistry& textures = tk::defaultTextureRegistry());
    // For screens and tests without an engine: the values to show now.
    void setFrameSource(std::function<PreviewFrameSource()> source, tk::TextureRegistry* textures = nullptr);
    // Tells the view the source's values changed.
    void sourceChanged();
    void setProject(ProjectPtr project);
    void setCaptionLines(std::vector<CaptionLine> lines);
    // The canvas inputs for a composition time in whole milliseconds.
    void setCanvasProps(std::function<LayerCanvasProps(std::int64_t ms)> build);

    LayerCanvas& canvas() { return *canvas_; }
    // The box the picture fills, this widget's coordinates.
    QRectF boxRect() const;
    // The part of the widget painted opaque whatever lies under it.
    QRegion opaqueBox() const;
    // The ratio shown now (animated), before the clamp.
    double shownRatio() const;
    std::map<std::string, QRectF> keyedRects() const;
    // The selected layer's frame.
    std::vector<KvPiece> actingPieces() const override;
    // The drawing viewport's zoom and pan: the whole surface paints under it,
    // clipped, and pointer positions come back through its inverse.
    void setViewTransform(const QTransform& t);
    const QTransform& viewTransform() const { return view_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    void rebuild();
    void layoutCanvas();
    void applyCursor();
    QImage picture() const;

    tk::Scheduler& scheduler_;
    std::unique_ptr<LayerCanvas> canvas_;
    std::function<PreviewFrameSource()> source_;
    tk::TextureRegistry* textures_ = nullptr;
    QMetaObject::Connection frameConn_;
    tk::Subscription playerSub_;
    tk::Subscription imagesSub_;
    ProjectPtr project_;
    std::vector<CaptionLine> lines_;
    std::function<LayerCanvasProps(std::int64_t)> canvasProps_;
    PreviewFrameSource shown_{};

    // The ratio tween.
    bool hasRatio_ = false;
    double from_ = 1, to_ = 1;
    tk::Millis tweenStart_{0};
    tk::TaskHandle tweenTick_;

    tk::input::PointerEventAdapter input_;
    QTransform view_{};
};

}  // namespace tessaro
