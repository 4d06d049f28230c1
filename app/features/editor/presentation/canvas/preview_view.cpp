/*
 * Shows the preview: a rounded black box with the current frame or thumbnail, the captions and the
 * layer canvas on top. A frame source is sampled into shown_, and rebuild() turns its position
 * into canvas props, so picture, captions and layers are painted from the same sample. The box
 * follows the project's ratio, animated between projects' ratios, and is computed in untransformed
 * widget coordinates. The zoom in view_ is applied when painting, and its inverse is applied to
 * pointer and drop positions before the canvas gets them.
 */
#include "features/editor/presentation/canvas/preview_view.h"

#include "core/theme/kv_spring.h"
#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_underlay.h"
#include "features/editor/application/timeline_tiles.h"
#include "l10n/l10n.h"
#include "features/editor/application/native_preview_player.h"
#include "features/layers/render/layer_image_cache.h"
#include "toolkit/input/drag_session.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTouchEvent>

#include <cmath>

namespace tessaro {
namespace preview_view_impl {
namespace {

constexpr double kPreviewRadius = 10;

// The image scaled to cover `box`, centred.
QRectF coverSourceRect(QSizeF image, QSizeF box) {
    // The larger factor makes both sides cover, and dividing the box by it gives the visible part
    // of the image. An image of 1920 x 1080 in a 500 x 500 box shows 1080 x 1080 starting at x =
    // 420. The image must not be empty.
    const double k = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / k, box.height() / k);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

}  // namespace
}  // namespace preview_view_impl

using namespace preview_view_impl;

PreviewView::PreviewView(tk::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), canvas_(std::make_unique<LayerCanvas>(scheduler)) {
    setObjectName("preview-view");
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Parts of the widget outside the box stay unpainted or translucent, so Qt has to draw what
    // lies behind first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The cursor depends on the logic's state, so it is refreshed with each repaint the canvas
    // asks for.
    canvas_->onRepaint = [this] {
        applyCursor();
        update();
    };
    // Inside its rounded box the preview is black under the picture: the background's drift
    // shows only in the glow and the corners around it.
    kvRegisterOpaqueArea(this, [this] { return opaqueBox(); });
    // Drop positions lose the zoom here. The canvas then removes its own offset, as it does for
    // pointer events.
    tk::input::setDropTarget(this, {.accepts = [this](const std::any& p) { return canvas_->acceptsDrop(p); },
                                    .onMove = [this](const std::any& p, QPointF at) { canvas_->dropMove(p, view_.inverted().map(at)); },
                                    .onLeave = [this] { canvas_->dropLeave(); },
                                    .onDrop = [this](const std::any& p, QPointF at) { canvas_->drop(p, view_.inverted().map(at)); }});
    // The thumbnail arrives off the UI thread through the shared image cache.
    imagesSub_ = LayerImageCache::instance().addListener([this] { update(); });
    // The selected layer as an item: Space or Enter edit it as a double tap does; the editor's
    // Alt+arrows nudge it.
    kvMakeItems(this, {.items =
                           [this] {
                               // The list stays empty without a primary layer or without its frame
                               // among the keyed rectangles.
                               std::vector<KvAccessItem> out;
                               const LayerPtr layer = canvas_->logic().primary();
                               const auto keyed = keyedRects();
                               const auto frame = keyed.find("canvas-frame");
                               if (!layer || frame == keyed.end()) return out;
                               const L10n& l = L10n::of();
                               QString name = QString::fromStdString(layerBarName(*layer));
                               if (const auto* t = layer->asText(); t && !t->text().empty()) {
                                   // Whitespace is collapsed before comparing, so a layer already
                                   // named after its text does not have the words read twice.
                                   const QString words = QString::fromStdString(t->text()).simplified();
                                   if (name.simplified() != words) name = l.a11yNamed(name, words);
                               }
                               out.push_back({.name = l.a11yCanvasLayer(name),
                                              .rect = frame->second,
                                              .role = QAccessible::Button,
                                              .selected = true});
                               return out;
                           },
                       .activate =
                           [this](int) {
                               const LayerPtr layer = canvas_->logic().primary();
                               const auto& props = canvas_->logic().props();
                               if (layer && props.onEdit) props.onEdit(layer->id());
                           },
                       .name = [] { return L10n::of().libPreview(); },
                       .ringRadius = 2});
}

// The tick and the frame connection stop first, as both call into this object.
PreviewView::~PreviewView() {
    tweenTick_.cancel();
    QObject::disconnect(frameConn_);
    // Helpers parented here (the drawing hook-up) hold hooks into the canvas: they go while it exists.
    const QObjectList kids = children();
    // Deleting a child takes it out of children(), hence the loop over a copy. Child widgets are
    // left to QWidget's own destructor.
    for (QObject* c : kids)
        if (!c->isWidgetType()) delete c;
}

// The source keeps the bare pointer, so the player has to stay alive until another player or null
// is set here.
void PreviewView::setPlayer(NativePreviewPlayer* player, tk::TextureRegistry& textures) {
    playerSub_.cancel();
    if (!player) {
        setFrameSource(nullptr);
        return;
    }
    setFrameSource(
        [player] {
            return PreviewFrameSource{.textureId = player->textureId(),
                                      .position = player->position(),
                                      .sourceId = player->currentSourceId(),
                                      .sourcePosition = player->sourcePosition()};
        },
        &textures);
    playerSub_ = player->addListener([this] { sourceChanged(); });
}

// The old connection is cut before textures_ changes, so that frames of the former registry cause
// no more updates. Without a registry picture() falls back to the thumbnail.
void PreviewView::setFrameSource(std::function<PreviewFrameSource()> source, tk::TextureRegistry* textures) {
    source_ = std::move(source);
    QObject::disconnect(frameConn_);
    textures_ = textures;
    if (textures_) {
        frameConn_ = QObject::connect(textures_, &tk::TextureRegistry::frameAvailable, this, [this](qint64 id) {
            // The registry announces frames of other textures too; only the one on show needs a
            // repaint.
            if (shown_.textureId == id) update();
        });
    }
    sourceChanged();
}

// The source is read once per change and kept. Without a source an empty sample replaces the old
// one, so no stale frame stays up.
void PreviewView::sourceChanged() {
    shown_ = source_ ? source_() : PreviewFrameSource{};
    rebuild();
}

void PreviewView::setProject(ProjectPtr project) {
    project_ = std::move(project);
    const double target = project_ ? project_->settings().ratio() : 1.0;
    if (!hasRatio_) {
        // No animation on the first build.
        hasRatio_ = true;
        from_ = to_ = target;
    } else if (target != to_) {
        // Read before to_ and tweenStart_ change, because shownRatio() depends on both. A new
        // ratio arriving midway then continues from the shape on screen instead of jumping.
        from_ = shownRatio();
        to_ = target;
        tweenStart_ = scheduler_.now();
        tweenTick_.cancel();
        tweenTick_ = scheduler_.periodic(tk::Millis{16}, [this] {
            // The last tick cancels itself but still lays out below: by then shownRatio() returns
            // exactly to_, so the box ends on its target.
            if (scheduler_.now() - tweenStart_ >= kRatioSpring) tweenTick_.cancel();
            layoutCanvas();
            update();
        });
    }
    rebuild();
}

void PreviewView::setCaptionLines(std::vector<CaptionLine> lines) {
    lines_ = std::move(lines);
    update();
}

// The builder is kept, not its result: rebuild() calls it again with the current position in
// milliseconds.
void PreviewView::setCanvasProps(std::function<LayerCanvasProps(std::int64_t)> build) {
    canvasProps_ = std::move(build);
    rebuild();
}

double PreviewView::shownRatio() const {
    const double t = std::clamp(double((scheduler_.now() - tweenStart_).count()) / double(kRatioSpring.count()), 0.0, 1.0);
    if (t >= 1 || from_ == to_) return to_;
    return from_ + (to_ - from_) * kvSpring()(t);
}

// Fits the box to the full width first, and to the full height if that is too tall. In 800 x 600 a
// ratio of 2 gives 800 x 400 at (0, 100), while a ratio of 1 would need 800 in height and becomes
// 600 x 600 at (100, 0).
QRectF PreviewView::boxRect() const {
    const double ratio = clampRatio(shownRatio());
    const double W = width(), H = height();
    if (W <= 0 || H <= 0) return {};
    double w = W, h = W / ratio;
    if (h > H) {
        h = H;
        w = H * ratio;
    }
    return QRectF((W - w) / 2, (H - h) / 2, w, h);
}

// Reports in widget coordinates, with the zoom applied. Two overlapping strips, one short of the
// left and right edges and one short of top and bottom, form a cross that leaves out the rounded
// corners. A rotated or sheared view reports nothing, as its box is no upright rectangle.
QRegion PreviewView::opaqueBox() const {
    if (view_.type() > QTransform::TxScale) return {};
    const QRectF box = view_.mapRect(boxRect());
    if (box.isEmpty()) return {};
    // Whole pixels two in from the antialiased edge and the border, clear of the corners.
    const double r = kPreviewRadius * std::max(std::abs(view_.m11()), std::abs(view_.m22())) + 2;
    const auto inner = [](const QRectF& f) {
        // Rounds inwards, and takes 1 off because QRect's second corner is inclusive: edges at 2.3
        // and 9.7 give columns 3 to 8.
        return QRect(QPoint(int(std::ceil(f.left())), int(std::ceil(f.top()))),
                     QPoint(int(std::floor(f.right())) - 1, int(std::floor(f.bottom())) - 1));
    };
    QRegion area;
    for (const QRectF& f : {box.adjusted(r, 2, -r, -2), box.adjusted(2, r, -2, -r)}) {
        const QRect px = inner(f);
        // In a very small box the insets cross over and the strip is invalid, so it is skipped.
        if (px.isValid()) area += px;
    }
    return area;
}

void PreviewView::rebuild() {
    if (canvasProps_) {
        // Whole milliseconds, truncated.
        canvas_->setProps(canvasProps_(shown_.position / 1000));
    }
    layoutCanvas();
    update();
}

void PreviewView::layoutCanvas() { canvas_->setRect(boxRect()); }

// No update() is needed, since Qt repaints a resized widget itself.
void PreviewView::resizeEvent(QResizeEvent*) { layoutCanvas(); }

// Tries the newest video frame, then the project's thumbnail. A null image leaves the box black
// until a frame or the cache's listener triggers another paint.
QImage PreviewView::picture() const {
    if (shown_.textureId && textures_) {
        QImage frame = textures_->latestFrame(*shown_.textureId);
        if (!frame.isNull()) return frame;
    }
    if (project_ && project_->thumbnailPath()) {
        if (const QImage* img = LayerImageCache::instance().get(*project_->thumbnailPath())) return *img;
    }
    return {};
}

// Paints back to front: glow, black base, picture, captions, layers, border. The rounded clip
// holds from the base to the layers.
void PreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    if (box.isEmpty()) return;
    if (!view_.isIdentity()) {
        // Set before the transform, so the clip is the widget's own rectangle and not a zoomed
        // one.
        p.setClipRect(rect());
        p.setTransform(view_);
    }
    // A soft light glow behind the box.
    for (int i = 6; i >= 1; --i) {
        // Six faint boxes reach from 12 pixels out down to 2. They overlap more towards the
        // preview, so the glow is strongest at its edge.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 4));
        p.drawRoundedRect(box.adjusted(-2 * i, -2 * i, 2 * i, 2 * i), kPreviewRadius + 2 * i, kPreviewRadius + 2 * i);
    }
    QPainterPath clip;
    clip.addRoundedRect(box, kPreviewRadius, kPreviewRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, Qt::black);
    const QImage image = picture();
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool texture = shown_.textureId && textures_ && !textures_->latestFrame(*shown_.textureId).isNull();
        // A video frame is stretched over the whole box, while the thumbnail is cropped to keep
        // its proportions.
        if (texture) p.drawImage(box, image);
        else p.drawImage(box, image, coverSourceRect(image.size(), box.size()));
    }
    if (project_) {
        const CaptionSettings& cs = project_->settings().captions();
        // Captions are looked up by clip and position within that clip, not by the project time
        // the layers use.
        if (auto caption = CaptionOverlay::build(lines_, shown_.sourceId, shown_.sourcePosition, cs, project_->brand())) {
            p.save();
            p.translate(box.topLeft());
            caption->paint(p, box.size());
            p.restore();
        }
    }
    // Zoomed in, the cached layer picture is drawn at the zoomed resolution, not blown up,
    // up to 4096 px on its long side so an 8x zoom does not hold a picture of hundreds of MB.
    const double dpr = devicePixelRatioF();
    // A box 1000 long at a ratio of 2 caps the zoom at 2.048, so an 8x view renders 4096 pixels.
    // The floor of 1 also keeps the bounds of std::clamp in order when the box alone exceeds 4096.
    const double zoomCap = std::max(1.0, 4096.0 / (std::max(box.width(), box.height()) * dpr));
    canvas_->paint(p, dpr * std::clamp(std::abs(view_.m11()), 1.0, zoomCap));
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 36), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset keeps the 1 pixel line inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kPreviewRadius, kPreviewRadius);
}

// The canvas reports rectangles without the zoom, so view_ is applied here to all of them, the box
// included.
std::map<std::string, QRectF> PreviewView::keyedRects() const {
    auto out = canvas_->keyedRects();
    out["preview-box"] = boxRect();
    for (auto& [key, r] : out) r = view_.mapRect(r);
    return out;
}

std::vector<KvPiece> PreviewView::actingPieces() const { return kvPiecesOf(keyedRects(), QStringLiteral("canvas-frame")); }

// No new layout is needed: the box stays in untransformed coordinates, and view_ is read when
// painting and mapping input.
void PreviewView::setViewTransform(const QTransform& t) {
    if (t == view_) return;
    view_ = t;
    update();
}

void PreviewView::applyCursor() {
    // The pen and the brush aim with a crosshair over the whole surface.
    if (canvas_->logic().props().tool != CanvasTool::select) {
        setCursor(Qt::CrossCursor);
        return;
    }
    switch (canvas_->cursor()) {
        case CanvasCursor::move: setCursor(Qt::SizeAllCursor); break;
        case CanvasCursor::arrow: setCursor(Qt::ArrowCursor); break;
        // Unsetting hands the choice back to the parent widget's cursor.
        case CanvasCursor::beneath: unsetCursor(); break;
    }
}

bool PreviewView::event(QEvent* e) {
    // Does not return here: the leave event goes on to the handling below.
    if (e->type() == QEvent::Leave || e->type() == QEvent::HoverLeave) canvas_->leave();
    if (tk::input::isPointerInput(e->type())) {
        const tk::input::AdaptedInput in = input_.adapt(e);
        const QTransform back = view_.inverted();
        // One Qt event can carry several touch points. Each is copied so its position can be
        // rewritten: with a 2x view, widget (200, 100) reaches the canvas as (100, 50).
        for (tk::input::PointerEvent p : in.pointers) {
            p.position = back.map(p.position);
            canvas_->pointer(p);
        }
        // Qt makes mouse events out of tablet events left unaccepted, and a touch that is not
        // accepted at its start sends no further points.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace tessaro
