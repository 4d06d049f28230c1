/*
 * Builds the controls for one effect layer and draws the small effect previews of the library. The
 * inspector reads its layer afresh from the project through current(), writes edits through the
 * controller, and has update() bring the controls back in line with the result. A thumb turns
 * elapsed time into an effect time, renders a one-layer scene over the shared sample picture and
 * repaints when that time changes. Sample pictures and idle frames sit in static caches that last
 * as long as the process, while moving frames are rendered as needed.
 */
#include "features/editor/presentation/panels/effect_inspector.h"

#include "core/app_log.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/effect_library.h"
#include "features/editor/application/look_editor_model.h"
#include "features/editor/application/prop_kit.h"
#include "features/editor/presentation/canvas/thumb_fx.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/ui/panel_controls.h"
#include "features/effects/presentation/effect_labels.h"
#include "model/look.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
namespace effect_inspector_impl {
namespace {

// The setter handed to PropKit for the intensity. Layers are immutable, so it answers a changed
// copy, and a layer that is not an effect comes back as it was.
LayerPtr withIntensity(const LayerPtr& l, double v) {
    if (const auto* e = l->asEffect()) return e->copyWith({.intensity = v});
    return l;
}

// Idle frames of the library's thumbs: drawn once per effect and size.
QHash<QString, QImage>& idleFrames() {
    // Entries are never evicted, so the cache grows by one image for each new key; frameAt builds
    // the key.
    static QHash<QString, QImage> cache;
    return cache;
}

}  // namespace
}  // namespace effect_inspector_impl

using namespace effect_inspector_impl;

PanelPathPicker& libraryPanelPicker() {
    // Returned by reference so that the picker can be replaced by assignment; importLut looks it
    // up on each run.
    static PanelPathPicker picker = [](PickType type, std::vector<std::string> exts, QWidget* parent) {
        return pickPaths(type, std::move(exts), parent);
    };
    return picker;
}

// ---- sample scene ----

void SampleFramePainter::paint(QPainter& p, QSizeF size) {
    const double w = size.width(), h = size.height();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor::fromRgba(0xFFF6A23C));
    g.setColorAt(1, QColor::fromRgba(0xFF8E2F2F));
    p.fillRect(QRectF(0, 0, w, h), g);
    const auto geo = sampleFrameGeometry(w, h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFFFE9A8));
    p.drawEllipse(QPointF(geo.discX, geo.discY), geo.discRadius, geo.discRadius);
    p.restore();
    // Drawn last, so it covers any part of the disc that reaches below bandTop.
    p.fillRect(QRectF(0, geo.bandTop, w, h - geo.bandTop), QColor::fromRgba(0xFF4A1E1E));
}

QImage SampleFramePainter::image(QSize pixels) {
    static QHash<quint64, QImage> cache;
    // Width goes in the upper 32 bits and height in the lower, so 96x54 and 54x96 get different
    // keys. Sizes below 1 are raised to 1 here just as they are for the image, so an empty size
    // shares the 1x1 entry.
    const quint64 key = (quint64(std::max(1, pixels.width())) << 32) | quint64(std::max(1, pixels.height()));
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    QImage img(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    paint(p, QSizeF(img.size()));
    // The painter has to finish before the image is stored: copying it while it is still being
    // painted would break the sharing between the cached and the returned image.
    p.end();
    cache.insert(key, img);
    return img;
}

// ---- inspector ----

EffectInspector::EffectInspector(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), id_(layer->id()),
      layer_(std::dynamic_pointer_cast<const EffectLayer>(layer)) {
    setObjectName(QStringLiteral("effect-inspector"));
    const L10n& l10n = L10n::of();
    // Reads through ctx_, id_ and layer_, which the initializer list has filled by now; the ctx
    // parameter has been moved from and must not be used here.
    const auto l = current();
    const EffectDef* def = l ? EffectCatalog::byId(l->effect()) : nullptr;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(KvScale::ipx(8));
    auto* icon = new QLabel(this);
    // An effect missing from the catalog, or one without an icon, gets the flare icon.
    icon->setPixmap(kvIcon(def && !def->icon.empty() ? QString::fromStdString(def->icon) : QStringLiteral("flare"))
                        .pixmap(KvScale::ipx(18), KvScale::ipx(18)));
    head->addWidget(icon);
    auto* title = kvStyledLabel(effectLabel(l10n, l ? l->effect() : std::string()), KvText::headline(), this);
    title->setObjectName(QStringLiteral("effect-title"));
    head->addWidget(title, 1);
    length_ = kvStyledLabel(QString(), KvText::mono().withSize(11), this);
    length_->setObjectName(QStringLiteral("effect-length"));
    head->addWidget(length_);
    col->addLayout(head);

    // An effect unknown to the catalog still gets the slider; only a definition that declares no
    // intensity leaves it out, and intensity_ then stays null.
    if (!def || def->hasIntensity) {
        col->addSpacing(KvScale::ipx(10));
        KfSlider::Options o;
        o.label = l10n.effectIntensity();
        o.min = 0;
        o.max = 1;
        // Shows the 0 to 1 value as a whole percentage: 0.456 becomes 45.6 and is shown as 46 %.
        o.format = [](double v) { return QString::number(std::lround(v * 100)) + QStringLiteral(" %"); };
        const PropKit kit(ctx_, l);
        o.model = kit.extra("intensity", withIntensity, layer_->intensity());
        // The keyframe rule is read when the value lands: the playhead may have moved since the build.
        o.model.onChanged = [this](double v) {
            if (const auto cur = current()) PropKit(ctx_, cur).extra("intensity", withIntensity, layer_->intensity()).onChanged(v);
        };
        intensity_ = new KfSlider(o, this);
        intensity_->setObjectName(QStringLiteral("effect-intensity"));
        intensity_->slider()->setAccessibleName(l10n.effectIntensity());
        col->addWidget(intensity_);
    }

    col->addSpacing(KvScale::ipx(8));
    // The total length is passed in too, here and again in update(), so the slider's value is
    // worked out from the layer and the composition together.
    const auto ds = effectDurationSlider(l->start(), l->end(), ctx_.total());
    duration_ = new KvSlider({.value = ds.value,
                              .min = ds.min,
                              .max = ds.max,
                              .label = l10n.effectDuration(),
                              .format = [](double v) -> std::optional<QString> { return effectSecondsText(std::llround(v)); },
                              .onChanged =
                                  [this](double v) {
                                      const auto cur = current();
                                      if (!cur) return;
                                      // Only the end moves. It is computed from the layer's
                                      // present start, so a layer moved on the timeline since the
                                      // build keeps its new position.
                                      const std::int64_t end = effectEndFor(cur->start(), v, ctx_.total());
                                      ctx_.ctl().updateLayer(id_, [end](const LayerPtr& x) -> LayerPtr {
                                          if (const auto* e = x->asEffect()) return e->copyWith({.end = end});
                                          return x;
                                      }, false);
                                  },
                              .onStart = [this] { ctx_.ctl().checkpoint(); }},
                             this);
    duration_->setObjectName(QStringLiteral("effect-duration"));
    duration_->setAccessibleName(l10n.effectDuration());
    col->addWidget(duration_);

    if (l->effect() == "adjust") {
        col->addSpacing(KvScale::ipx(6));
        const ColorAdjust adj = ColorAdjust::fromJson(l->params().value("adjust", Json()));
        for (std::string_view ch : ColorAdjust::kChannels) {
            const auto [lo, hi] = effectAdjustRange(ch);
            const std::string name(ch);
            auto* s = new KvSlider(
                {.value = std::clamp(adj[ch], lo, hi),
                 .min = lo,
                 .max = hi,
                 .label = adjustLabel(ch, l10n),
                 .format = [name](double v) -> std::optional<QString> { return effectAdjustText(name, v); },
                 .onChanged =
                     [this, name](double v) {
                         // The callback outlives this loop pass, so it owns a copy of the name. It
                         // builds on the params of the layer it is given, not on adj from build
                         // time, so moving one channel does not bring back old values of the
                         // others.
                         ctx_.ctl().updateLayer(id_, [name, v](const LayerPtr& x) -> LayerPtr {
                             if (const auto* e = x->asEffect())
                                 return e->copyWith({.params = effectParamsWithAdjust(e->params(), name, v)});
                             return x;
                         }, false);
                     },
                 .onStart = [this] { ctx_.ctl().checkpoint(); }},
                this);
            s->setObjectName(QStringLiteral("effect-adjust-") + QString::fromStdString(name));
            s->setAccessibleName(adjustLabel(ch, l10n));
            // adjust_ is still empty for the first slider, so the gap only goes between sliders.
            if (!adjust_.empty()) col->addSpacing(KvScale::ipx(8));
            col->addWidget(s);
            adjust_.emplace_back(name, s);
        }
    }

    if (l->effect() == "lut") {
        col->addSpacing(KvScale::ipx(10));
        // Created without a label; update() puts in the file name or the import text.
        lut_ = new KvButton(QString(), [this] { unawaited(importLut()); }, KvButtonKind::secondary, this);
        lut_->setObjectName(QStringLiteral("effect-lut"));
        lut_->setIcon(kvIcon(QStringLiteral("file_open")));
        lut_->setCompact(true);
        col->addWidget(lut_);
    }

    col->addSpacing(KvScale::ipx(12));
    col->addWidget(new KvActionRow(
        {KvAction{QStringLiteral("replay"), l10n.effectReplay(),
                  [this] {
                      if (const auto cur = current()) ctx_.preview(*cur);
                  }},
         KvAction{QStringLiteral("content_copy"), l10n.layerDuplicate(), [this] { ctx_.ctl().duplicateLayer(id_); }}},
        true, this));
    col->addWidget(makeLayerDangerActions(ctx_, id_, this));
    // Runs last because it writes to the controls made above, including the length label, which is
    // still empty.
    update();
}

// Answers the project's version of the layer. If there is no state or project, or the id is gone
// or belongs to another kind of layer, it falls back to layer_, the last version handed in, so
// callbacks still have something to read.
std::shared_ptr<const EffectLayer> EffectInspector::current() const {
    const auto s = ctx_.st();
    if (s && s->project())
        if (const auto l = s->project()->layer(id_))
            if (auto e = std::dynamic_pointer_cast<const EffectLayer>(l)) return e;
    return layer_;
}

void EffectInspector::setLayer(LayerPtr layer) {
    // A layer of another kind is ignored and the previous one stays as the fallback; the controls
    // are refreshed either way.
    if (auto e = std::dynamic_pointer_cast<const EffectLayer>(layer)) layer_ = std::move(e);
    update();
}

void EffectInspector::playerMoved() {
    if (!intensity_) return;
    const auto cur = current();
    // The model is built anew because the value shown and the keyframe diamond both depend on
    // where the playhead is.
    const auto m = PropKit(ctx_, cur).extra("intensity", withIntensity, layer_->intensity());
    intensity_->update(m.shown, m.diamond);
}

// Hides QWidget::update within this class: it brings the controls in line with the layer rather
// than asking for a repaint. The set of controls is fixed at construction, so only the optional
// ones are tested for here.
void EffectInspector::update() {
    const auto l = current();
    if (!l) return;
    length_->setText(effectSecondsText(l->end() - l->start()));
    const auto ds = effectDurationSlider(l->start(), l->end(), ctx_.total());
    duration_->setValue(ds.value);
    if (!adjust_.empty()) {
        const ColorAdjust adj = ColorAdjust::fromJson(l->params().value("adjust", Json()));
        for (const auto& [name, s] : adjust_) {
            const auto [lo, hi] = effectAdjustRange(name);
            s->setValue(std::clamp(adj[name], lo, hi));
        }
    }
    if (lut_) {
        // The path counts only if it is a non-empty string; anything else leaves the import text
        // on the button.
        const Json& path = l->params().value("path", Json());
        lut_->setLabel(path.is_string() && !path.get<std::string>().empty() ? lutFileName(path.get<std::string>())
                                                                               : L10n::of().effectLutImport());
    }
    // The intensity slider is refreshed there, so both a layer change and a playhead move take the
    // same path.
    playerMoved();
}

// Runs as a coroutine that can be suspended twice, in the picker and during the copy. The widget
// may be destroyed during either wait, so self is tested after each one before a member is
// touched. Cancelling, or choosing a file that is not a cube file, ends it without changing the
// layer.
QCoro::Task<> EffectInspector::importLut() {
    QPointer<EffectInspector> self(this);
    auto picker = libraryPanelPicker();
    std::vector<std::string> exts{"cube"};
    auto picking = picker(PickType::custom, exts, this);
    const std::vector<std::string> picked = co_await std::move(picking);
    if (picked.empty() || !self) co_return;
    const std::string path = picked.front();
    if (!isCubeFile(path)) co_return;
    // Copied into the coroutine before the second wait, so the import does not depend on members
    // of a widget that may go away meanwhile.
    const LayerPanelCtx ctx = ctx_;
    const std::string id = id_;
    auto copying = ctx.importFile(path);
    const std::string stored = co_await std::move(copying);
    // The controller is the page's, and this inspector lives inside the page.
    if (!self) co_return;
    ctx.ctl().updateLayer(id, [stored](const LayerPtr& x) -> LayerPtr {
        if (const auto* e = x->asEffect()) {
            // Starts from the layer's present params so that other keys survive; params that are
            // not an object are replaced by an empty one, since a key could not be set on them.
            Json params = e->params().is_object() ? e->params() : Json::object();
            params["path"] = stored;
            return e->copyWith({.params = params});
        }
        return x;
    });
}

// ---- thumb ----

EffectThumb::EffectThumb(EffectDef def, bool autoplay, QSize size, QWidget* parent)
    : QWidget(parent), def_(std::move(def)), size_(size) {
    setFixedSize(KvScale::ipx(size.width()), KvScale::ipx(size.height()));
    // The length and the shown time must be set before autoplay starts, because advance() reads
    // both.
    length_ = effectThumbLength(def_.defaultMs);
    shown_ = effectThumbTime(std::nullopt, length_);
    if (autoplay) setHovered(true);
}

EffectThumb::~EffectThumb() { tick_.cancel(); }

QSize EffectThumb::sizeHint() const { return {KvScale::ipx(size_.width()), KvScale::ipx(size_.height())}; }

// The filter does not look at which widget sent the event, so after several calls any of the
// followed widgets starts or stops the loop.
void EffectThumb::followHover(QWidget* w) {
    if (w) w->installEventFilter(this);
}

bool EffectThumb::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Enter) setHovered(true);
    if (e->type() == QEvent::Leave) setHovered(false);
    // Events are only observed and go on to the base class, so the tile still gets its own enter
    // and leave.
    return QWidget::eventFilter(watched, e);
}

void EffectThumb::setHovered(bool on) {
    // The running task itself is the hover state, so a second enter does not restart the loop and
    // a second leave does nothing.
    if (on == tick_.isActive()) return;
    if (!on) {
        tick_.cancel();
        // Returns to the idle frame, and repaints only if another one was showing.
        const std::int64_t idle = effectThumbTime(std::nullopt, length_);
        if (idle != shown_) {
            shown_ = idle;
            QWidget::update();
        }
        return;
    }
    auto& sched = tk::Scheduler::current();
    started_ = sched.now();
    // Shows the loop's first frame at once instead of after the first 33 ms tick.
    advance(0);
    QPointer<EffectThumb> self(this);
    tick_ = sched.periodic(tk::Millis(33), [self] {
        // Time is taken from the scheduler's clock and not counted in ticks, so a late tick skips
        // ahead rather than slowing the loop: if it arrives after 100 ms, it passes 100.
        if (self) self->advance((tk::Scheduler::current().now() - self->started_).count());
    });
}

void EffectThumb::advance(std::int64_t elapsedMs) {
    const std::int64_t t = effectThumbTime(elapsedMs, length_);
    if (t == shown_) return;
    shown_ = t;
    QWidget::update();
}

QImage EffectThumb::frameAt(std::int64_t t) const {
    const qreal dpr = devicePixelRatioF();
    // Rendered in device pixels to stay sharp: a width of 96 at a ratio of 1.5 gives 144. The
    // lower bound of 1 keeps a collapsed widget from asking for an empty image.
    const QSize px(std::max(1, int(std::lround(width() * dpr))), std::max(1, int(std::lround(height() * dpr))));
    const bool idle = t == effectThumbTime(std::nullopt, length_);
    // The key holds what the idle picture depends on here: effect, default intensity, length and
    // pixel size. Moving to a screen with another pixel ratio thus makes a new entry instead of
    // stretching the old one.
    const QString key = QString::fromStdString(def_.id) + QLatin1Char('|') + QString::number(def_.defaultIntensity) +
                        QLatin1Char('|') + QString::number(length_) + QLatin1Char('|') + QString::number(px.width()) +
                        QLatin1Char('x') + QString::number(px.height());
    // Only the idle time goes through the cache; storing each moving frame would make it grow with
    // every hover.
    if (idle)
        if (auto it = idleFrames().find(key); it != idleFrames().end()) return *it;
    QImage out = renderFrame(def_, length_, t, px);
    if (idle) idleFrames().insert(key, out);
    return out;
}

// Builds a throwaway effect layer that spans 0 to length with the effect's default intensity, so a
// time t within that span falls inside the layer.
QImage EffectThumb::renderFrame(const EffectDef& def, std::int64_t length, std::int64_t t, QSize px) {
    Layer::Common c;
    c.id = "thumb_" + def.id;
    c.start = 0;
    c.end = length;
    const LayerList layers{EffectLayer::make(c, {.effect = def.id, .intensity = def.defaultIntensity})};
    return ThumbFx::render(SampleFramePainter::image(px), layers, t);
}

void EffectThumb::paintOver(QPainter& p, const QRectF& r, const EffectDef& def, const QImage& frame) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(r, KvScale::px(4), KvScale::px(4));
    // Intersecting keeps a clip the caller has already set, such as the visible part of a grid,
    // and restore() below brings it back.
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(r, frame);
    const double s = KvScale::px(11), inset = KvScale::px(2);
    if (!def.icon.empty())
        kvPaintIcon(p, kvIcon(QString::fromStdString(def.icon)),
                    QRectF(r.right() - inset - s, r.bottom() - inset - s, s, s), QColor::fromRgba(0xDDFFFFFF));
    p.restore();
}

// Unlike the widget's own painting this does not use the idle cache: each call renders the effect
// again, and only the sample picture beneath it is reused. The pixel ratio comes from the device
// being painted on, or 1 if there is none.
void EffectThumb::paintFrame(QPainter& p, const QRectF& r, const EffectDef& def, std::int64_t length, std::int64_t t) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize px(std::max(1, int(std::lround(r.width() * dpr))), std::max(1, int(std::lround(r.height() * dpr))));
    paintOver(p, r, def, renderFrame(def, length, t, px));
}

void EffectThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Draws shown_, which setHovered and advance() keep up to date, so painting never moves the
    // loop on.
    paintOver(p, QRectF(rect()), def_, frameAt(shown_));
}

}  // namespace tessaro
