/*
 * Measures a layer at the playhead and writes a requested size or position back through the
 * controller; for a clip it works out a crop and returns it without writing. A built SizeModel is
 * a snapshot: its setters calculate from the values read at build time and leave them unchanged,
 * so a new model is needed to see the effect of a write. Scale, stretch and position go into a
 * keyframe when that property is animated at the playhead, otherwise into the layer itself.
 */
#include "features/editor/application/size_model.h"

#include "features/editor/application/look_editor_model.h"
#include "model/edit_settings.h"
#include "features/layers/render/layer_boxes.h"
#include "core/media_paths.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace tessaro {

bool shiftPressed() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

QSizeF frameOf(const Project& project) {
    const auto& s = project.settings();
    const auto [w, h] = s.pixelSize(s.resolution());
    return QSizeF(double(w), double(h));
}

bool defaultRatioLock(const Layer& layer) {
    const ImageLayer* i = layer.asImage();
    return i && !i->shape();
}

std::optional<SizeModel> SizeModel::build(const LayerPanelCtx& ctx, const LayerPtr& input, ShiftFn shift) {
    if (!input || (!input->asText() && !input->asImage())) return std::nullopt;
    const auto project = ctx.ctl().project();
    if (!project) return std::nullopt;
    // The given layer may be older than the project's, so the project's own is preferred; the
    // input serves when the project no longer has it.
    LayerPtr layer = liveLayer(*project, input->id());
    if (!layer) layer = input;
    SizeModel m(ctx, layer, std::move(shift));
    m.frame = frameOf(*project);
    // The shared picture cache: a cache made for one build would start a decode
    // that outlives it, and the canvas sizes pictures from the shared one too.
    std::shared_ptr<const BrandSpec> brand;
    if (project->brand()) brand = std::make_shared<const BrandSpec>(*project->brand());
    LayerRenderer renderer({.size = m.frame,
                            .brand = brand,
                            .resolvePath = [](const std::string& p) { return MediaPaths::resolve(p).value_or(p); }});
    m.playhead = ctx.pos();
    m.t = LayerRenderer::transformAt(*layer, m.playhead);
    m.stretch = LayerRenderer::stretchAt(*layer, m.playhead);
    m.unit = unitSize(renderer, *layer, m.playhead);
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    // The setters divide by these values.
    if (!(m.unit.width() > 0) || !(m.unit.height() > 0)) return std::nullopt;
    // Stretch acts on the height alone: a unit of 200 x 100 with scale 2 and stretch 1.5 shows as
    // 400 x 300.
    m.width = m.unit.width() * m.t.scale;
    m.height = m.unit.height() * m.t.scale * m.stretch;
    m.lock = layer->ratioLockedOr(defaultRatioLock(*layer));
    // The end is exclusive: with the playhead exactly on it, edits go to the layer and not to a
    // keyframe.
    const bool inside = layer->start() <= m.playhead && m.playhead < layer->end();
    m.keyTransform = inside && animates(layer->keyframes(), "transform");
    m.keyStretch = inside && animates(layer->keyframes(), "stretch");
    return m;
}

// Shift inverts the stored lock while it is held, so it frees a locked layer and locks a free one.
// An empty function counts as not pressed.
bool SizeModel::lockNow() const { return shift_ && shift_() ? !lock : lock; }
bool SizeModel::showResetRatio() const { return std::abs(stretch - 1) > 0.001; }

bool SizeModel::live() const {
    const auto p = ctx_.ctl().project();
    return p && liveLayer(*p, layer_->id());
}

void SizeModel::setScale(double s, bool history) const {
    if (!live()) return;
    s = std::clamp(s, 0.01, 12.0);
    // The keyframe gets the whole transform read at build time with just the scale replaced, so
    // position and the rest hold their values at the playhead.
    if (keyTransform) {
        ctx_.ctl().setKeyframe(layer_->id(), playhead, t.copyWith({.scale = s}), history);
        return;
    }
    ctx_.ctl().updateLayer(layer_->id(), [s](const LayerPtr& l) -> LayerPtr {
        if (const TextLayer* x = l->asText()) return x->copyWith({.scale = s});
        if (const ImageLayer* x = l->asImage()) return x->copyWith({.scale = s});
        return l;
    }, history);
}

void SizeModel::setStretch(double s, bool history) const {
    if (!live()) return;
    s = std::clamp(s, 0.02, 50.0);
    if (keyStretch) {
        Keyframe k;
        k.t = 0;
        k.ease = Ease::easeInOut;
        k.props.set("stretch", s);
        ctx_.ctl().setPropKeyframe(layer_->id(), playhead, k, history);
        return;
    }
    ctx_.ctl().updateLayer(layer_->id(), [s](const LayerPtr& l) { return l->withStretch(s); }, history);
}

// Example, unlocked, with unit 200 x 100, scale 2, stretch 1.5 and height 300: a width of 800
// gives scale 4, then stretch 300 / (100 * 4) = 0.75, and the height is still 300.
void SizeModel::setWidth(double w, bool history) const {
    w = std::clamp(w, 1.0, 2 * frame.width());
    const double s = w / unit.width();
    setScale(s, history);
    // Unlocked, the stretch compensates so the shown height stays.
    if (!lockNow()) setStretch(height / (unit.height() * s), history);
}

void SizeModel::setHeight(double h, bool history) const {
    h = std::clamp(h, 1.0, 2 * frame.height());
    // Locked, the scale changes and the width follows; unlocked, the stretch changes and the width
    // stays. From 400 x 300 with unit height 100, scale 2 and stretch 1.5, a height of 600 gives
    // scale 4 or stretch 3.
    if (lockNow()) {
        setScale(h / (unit.height() * stretch), history);
    } else {
        setStretch(h / (unit.height() * t.scale), history);
    }
}

void SizeModel::setPos(std::optional<double> x, std::optional<double> y) const {
    if (!live()) return;
    // Positions are stored as fractions of the frame: 540 in a frame 1080 wide becomes 0.5.
    const double fx = x ? *x / frame.width() : t.x;
    const double fy = y ? *y / frame.height() : t.y;
    if (keyTransform) {
        ctx_.ctl().setKeyframe(layer_->id(), playhead, t.copyWith({.x = fx, .y = fy}), false);
        return;
    }
    ctx_.ctl().updateLayer(layer_->id(), [fx, fy](const LayerPtr& l) -> LayerPtr {
        if (const TextLayer* v = l->asText()) return v->copyWith({.x = fx, .y = fy});
        if (const ImageLayer* v = l->asImage()) return v->copyWith({.x = fx, .y = fy});
        return l;
    }, false);
}

void SizeModel::toggleLock() const {
    if (!live()) return;
    // Flips the stored lock and not lockNow, so holding Shift does not affect the result.
    const bool next = !lock;
    ctx_.ctl().updateLayer(layer_->id(), [next](const LayerPtr& l) { return l->withRatioLock(next); }, true);
}

std::optional<ClipSizeModel> ClipSizeModel::build(const Json& extra, int sourceWidth, int sourceHeight, int rotation,
                                                  ShiftFn shift) {
    ClipSizeModel m;
    m.shift_ = std::move(shift);
    // An odd quarter turn, such as 90, 270 or -90, swaps the sides: 1920 x 1080 is handled as 1080
    // x 1920.
    const bool quarter = rotation % 180 != 0;
    m.sw = quarter ? sourceHeight : sourceWidth;
    m.sh = quarter ? sourceWidth : sourceHeight;
    if (!(m.sw > 0) || !(m.sh > 0)) return std::nullopt;
    if (extra.is_object() && extra.contains("crop")) {
        if (auto c = ClipCrop::fromJson(extra.at("crop"))) m.crop = *c;
    }
    m.cw = m.crop.width() * m.sw;
    m.ch = m.crop.height() * m.sh;
    if (extra.is_object() && extra.contains("ratioLock") && extra.at("ratioLock").is_boolean()) {
        m.lock = extra.at("ratioLock").get<bool>();
    }
    return m;
}

bool ClipSizeModel::lockNow() const { return shift_ && shift_() ? !lock : lock; }

std::optional<ClipCrop> ClipSizeModel::apply(double w, double h) const {
    w = std::clamp(w, std::max(0.02 * sw, 1.0), sw);
    h = std::clamp(h, std::max(0.02 * sh, 1.0), sh);
    // The left and top cuts stay where they are while the size fits, and give way when it does
    // not. With a source 1000 wide and a left cut of 0.3, a width of 500 leaves 0.2 cut on the
    // right; a width of 800 moves the left cut to 0.2 and the right to 0.
    const double l = std::min(crop.l, 1 - w / sw);
    const double t = std::min(crop.t, 1 - h / sh);
    const double r = 1 - l - w / sw;
    const double b = 1 - t - h / sh;
    if (l <= 0.0005 && t <= 0.0005 && r <= 0.0005 && b <= 0.0005) return std::nullopt;
    return ClipCrop{l, t, r, b};
}

std::optional<ClipCrop> ClipSizeModel::forWidth(double v) const {
    // Locked, the other side follows the current visible ratio: from 800 x 400, a width of 400
    // asks for a height of 200.
    return lockNow() ? apply(v, v * ch / cw) : apply(v, ch);
}

std::optional<ClipCrop> ClipSizeModel::forHeight(double v) const {
    return lockNow() ? apply(v * cw / ch, v) : apply(cw, v);
}

}  // namespace tessaro
