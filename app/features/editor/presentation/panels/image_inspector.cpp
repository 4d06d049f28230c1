/*
 * Builds the inspector of one image layer: a tab bar, one tab body at a time and a closing row of
 * danger actions. An edit usually runs from a control through set, shape or mask to the
 * controller, and the changed layer comes back through setLayer. There a key of tab, shape kind
 * and mask shape decides whether the stored updaters refresh the controls in place or the body is
 * built anew. A second list refreshes what depends on the playhead. Both lists hold raw pointers
 * into the current body, so rebuild empties them first.
 */
#include "features/editor/presentation/panels/image_inspector.h"

#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/inspector_kits.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/application/prop_kit.h"
#include "features/editor/application/user_styles.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/eyedropper.h"
#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_follow.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "features/editor/presentation/panels/stroke_editor.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace image_inspector_impl {
namespace {

QVBoxLayout* imgColumn(QWidget* w, int spacing = 10) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return col;
}

// The callers here pass a checkpoint as onStart and a write without history as onChanged, so a
// whole drag becomes one undo step.
KvSlider* imgSlider(const QString& label, double value, double min, double max, std::function<QString(double)> text,
                    std::function<void(double)> onChanged, std::function<void()> onStart, QWidget* parent,
                    std::optional<int> divisions = std::nullopt) {
    KvSlider::Options o;
    // A stored value outside the range shows at the nearest end without being written back: an
    // aspect of 5 on the 0.02 to 3 slider starts at 3. min must not exceed max, or std::clamp is
    // undefined.
    o.value = std::clamp(value, min, max);
    o.min = min;
    o.max = max;
    o.label = label;
    o.format = [text](double v) -> std::optional<QString> { return text(v); };
    o.onChanged = std::move(onChanged);
    o.onStart = std::move(onStart);
    o.divisions = divisions;
    auto* s = new KvSlider(o, parent);
    s->setAccessibleName(label);
    return s;
}

// The picker is started later, when the inspector may be gone, so it holds the owner weakly and
// keeps its own copy of ctx. pickColorFromFrame gets a null guard if the owner has been destroyed
// by then.
KvColorPicker::Eyedropper imgEyedropper(QWidget* owner, const LayerPanelCtx& ctx) {
    QPointer<QWidget> guard(owner);
    return [guard, ctx]() -> QCoro::Task<std::optional<Argb>> { return pickColorFromFrame(guard, ctx); };
}

// Returns the very pointer it was given when the layer isn't an image or has no shape, so shape
// edits on a plain picture change nothing.
LayerPtr imgWithSpec(const LayerPtr& x, const std::function<ShapeSpec(const ShapeSpec&)>& f) {
    const auto* i = x->asImage();
    if (!i || !i->shape()) return x;
    return i->copyWith({.shape = f(*i->shape())});
}

}  // namespace
}  // namespace image_inspector_impl

using namespace image_inspector_impl;

// ---- kind tile ----

ShapeKindTile::ShapeKindTile(const std::string& kind, bool current, double size, std::function<void()> onTap,
                             QWidget* parent)
    : KvPressable(parent), kind_(kind), current_(current),
      icon_(shapeBaseSpec(kind).copyWith({.fill = current ? Argb(0xFF000000) : Argb(0xFFFFFFFF)})) {
    setObjectName(QStringLiteral("shape-kind-") + QString::fromStdString(kind));
    setOnTap(std::move(onTap));
    setPressedScale(0.94);
    setHoverScale(1.02);
    const QString label = shapeLabel(kind, L10n::of());
    setToolTip(label);
    setAccessibleName(label);
    // size is in logical units and is rounded to whole pixels after scaling: 36 at a factor of
    // 1.25 gives 45.
    const int px = int(std::lround(size * KvScale::factor()));
    setFixedSize(px, px);
}

void ShapeKindTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel outline inside the widget; without it the outer
    // half of the stroke would be cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (current_) {
        p.fillPath(path, Qt::white);
        p.setPen(QPen(Qt::white, 1));
    } else {
        QColor faint = KvColors::fg();
        faint.setAlphaF(0.06);
        p.fillPath(path, faint);
        p.setPen(QPen(KvColors::stroke(), 1));
    }
    p.drawPath(path);
    // Black on the white current tile; the others in the theme's foreground (white on dark).
    icon_.paint(p, QSizeF(size()), current_ ? QColor(Qt::black) : KvColors::fg());
}

// ---- inspector ----

ImageInspector::ImageInspector(LayerPanelCtx ctx, LayerPtr layer, EditorScreen* page, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), id_(layer->id()),
      layer_(std::static_pointer_cast<const ImageLayer>(layer)), page_(page) {
    setObjectName(QStringLiteral("image-inspector"));
    // A pending hand-over is taken, so it is honoured once.
    std::optional<std::string> pending = railInspectorTab().state();
    // Cleared before the listener below is registered, so this inspector doesn't hear its own
    // clearing.
    if (pending) railInspectorTab().setState(std::nullopt);
    tab_ = initialImgTab(pending, QaHooks::current().edtab, current()->shape().has_value());
    col_ = imgColumn(this, 10);
    // The bar comes first: rebuildTabs may change tab_, which rebuild then reads, and the body
    // goes in at index 1, under the bar. The danger actions are added once at the end and stay
    // through later rebuilds.
    rebuildTabs();
    rebuild();
    col_->addWidget(makeLayerDangerActions(ctx_, id_, this));
    QPointer<ImageInspector> self(this);
    railSub_ = railInspectorTab().listen([self](const std::optional<std::string>&, const std::optional<std::string>& next) {
        if (!self || !next) return;
        // `next` is the notifier's own value: copy it before clearing.
        const std::string name = *next;
        // The request is consumed even if its name is unknown or it asks for a shape tab this
        // layer lacks. A notice caused by this clearing carries an empty next and returns at the
        // first check.
        railInspectorTab().setState(std::nullopt);
        const auto t = imgTabNamed(name);
        if (t && (*t != ImgTab::shape || self->current()->shape())) self->setTab(*t);
    });
}

// Defined here because UserStyles is only forward-declared in the header, and the unique_ptr needs
// the full type to delete it.
ImageInspector::~ImageInspector() = default;

// Prefers the project's version, so edits and refreshes see the latest state. With no project, or
// once the layer is deleted or isn't an image, it falls back to the last layer received, so the
// result isn't null.
std::shared_ptr<const ImageLayer> ImageInspector::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = p->layer(id_); l && l->asImage()) return std::static_pointer_cast<const ImageLayer>(l);
    }
    return layer_;
}

void ImageInspector::setLayer(LayerPtr layer) {
    if (layer && layer->asImage() && layer->id() == id_) layer_ = std::static_pointer_cast<const ImageLayer>(layer);
    // shape_ is the key of the body on screen. When a mask goes from rect to rounded on the mask
    // tab, the key's last part changes, and the new body gains a radius slider.
    if (shapeKey() != shape_) {
        rebuildTabs();
        rebuild();
        return;
    }
    // New controls start from current values, so updaters run only for a body that stays. An
    // updater must not trigger rebuild, which would clear this list in mid-loop.
    for (const auto& u : updaters_) u();
}

void ImageInspector::playerMoved() {
    for (const auto& u : playerUpdaters_) u();
}

void ImageInspector::setTab(ImgTab t) {
    if (t == tab_) return;
    tab_ = t;
    rebuildTabs();
    rebuild();
}

// f gets the layer the controller passes in, not the copy in this widget, so edits to other fields
// made meanwhile are kept. history is false for drag steps, whose checkpoint cp() has already
// taken.
void ImageInspector::set(const std::function<LayerPtr(const std::shared_ptr<const ImageLayer>&)>& f, bool history) {
    ctx_.ctl().updateLayer(
        id_,
        [f](const LayerPtr& x) -> LayerPtr {
            if (x->asImage()) return f(std::static_pointer_cast<const ImageLayer>(x));
            return x;
        },
        history);
}

void ImageInspector::shape(const std::function<ShapeSpec(const ShapeSpec&)>& f, bool history) {
    set([f](const std::shared_ptr<const ImageLayer>& l) { return imgWithSpec(l, f); }, history);
}

// An image layer carries a mask value even when nothing is masked, so unlike shape there is no
// absent case: no mask is the shape "none".
void ImageInspector::mask(const std::function<LayerMask(const LayerMask&)>& f, bool history) {
    set([f](const std::shared_ptr<const ImageLayer>& l) -> LayerPtr { return l->copyWith({.mask = f(l->mask())}); },
        history);
}

void ImageInspector::cp() { ctx_.ctl().checkpoint(); }

std::vector<Argb> ImageInspector::palette() const {
    const auto p = ctx_.ctl().project();
    if (p && p->brand()) return p->brand()->palette;
    return {};
}

// Holds what decides which controls are built; slider values stay out, or each drag step would
// replace the slider in hand. A brush with a rounded mask ends in "|brush|rounded", a picture with
// no mask in "|none". The kind belongs here also because the grid's current tile is fixed when it
// is built.
std::string ImageInspector::shapeKey() const {
    const auto l = current();
    std::string key = imgTabName(tab_);
    if (l->shape()) key += "|" + l->shape()->kind;
    key += "|" + l->mask().shape;
    return key;
}

void ImageInspector::rebuildTabs() {
    const L10n& l10n = L10n::of();
    // Read afresh on each call, since the shape can come or go. tab_ is corrected before the bar
    // is made, so the bar opens on a tab it has.
    const auto tabs = imgTabs(current()->shape().has_value());
    // The shape tab goes with the shape.
    if (std::find(tabs.begin(), tabs.end(), tab_) == tabs.end()) tab_ = ImgTab::layer;
    auto* bar = new KvTabs<ImgTab>(
        tabs, tab_,
        [this](const ImgTab& t) {
            QPointer<ImageInspector> self(this);
            const ImgTab chosen = t;
            // Queued, because setTab replaces the very bar whose handler is running. The tab is
            // copied first, since t may refer to data that goes with the bar.
            QMetaObject::invokeMethod(this, [self, chosen] {
                if (self) self->setTab(chosen);
            }, Qt::QueuedConnection);
        },
        [&l10n](const ImgTab& t) { return imgTabLabel(l10n, t); }, true, this);
    bar->setObjectName(QStringLiteral("image-tabs"));
    if (tabs_) {
        // replaceWidget hands back the old layout item, which the caller has to delete; that frees
        // the item and not the bar.
        delete col_->replaceWidget(tabs_, bar);
        // Hidden at once so it doesn't show until the event loop deletes it. deleteLater lets a
        // handler still on the stack finish.
        tabs_->hide();
        tabs_->deleteLater();
    } else {
        col_->insertWidget(0, bar);
    }
    tabs_ = bar;
}

void ImageInspector::rebuild() {
    // Emptied before the swap: buildTab registers the new controls' updaters while it runs, and
    // clearing afterwards would lose them.
    updaters_.clear();
    playerUpdaters_.clear();
    shape_ = shapeKey();
    swapTabBody(col_, 1, body_, [this] { return buildTab(tab_); },
                QStringLiteral("image-tab-") + QString::fromStdString(imgTabName(tab_)));
}

QWidget* ImageInspector::buildTab(ImgTab t) {
    switch (t) {
        case ImgTab::shape: return shapeTab();
        case ImgTab::layer: return layerTab();
        case ImgTab::look: return lookTab();
        case ImgTab::mask: return maskTab();
        case ImgTab::anim: return animTab();
        case ImgTab::color: return colorTab();
    }
    return new QWidget(this);
}

// Builds the controls from one snapshot of the spec; the updaters it registers read the layer
// again each time they run.
QWidget* ImageInspector::shapeTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = imgColumn(w, 8);
    const auto l = current();
    if (!l->shape()) return w;
    const ShapeSpec spec = *l->shape();

    // Kind.
    if (spec.isHandDrawn()) {
        auto* row = new QWidget(w);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* icon = new QLabel(row);
        {
            const qreal dpr = devicePixelRatioF();
            QPixmap pm(QSize(16, 16) * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            kvPaintIcon(p, kvIcon(spec.kind == "path" ? QStringLiteral("gesture") : QStringLiteral("brush")),
                        QRectF(0, 0, 16, 16), KvColors::text());
            icon->setPixmap(pm);
        }
        h->addWidget(icon);
        const QString text = spec.kind == "path"
                                 ? l10n.shapePath() + QStringLiteral(" · ") + l10n.edPenPoints(int(spec.points->size()))
                                 : l10n.shapeBrush();
        auto* label = kvStyledLabel(text, KvText::body(), row);
        label->setObjectName(QStringLiteral("shape-hand-drawn"));
        h->addWidget(label, 1);
        if (spec.kind == "path") {
            auto* edit = new KvActionRow({KvAction{QStringLiteral("edit"), l10n.penEditPoints(), [this] {
                                              auto& tool = canvasToolNotifier();
                                              tool.setValue(tool.value() == CanvasTool::pen ? CanvasTool::select
                                                                                            : CanvasTool::pen);
                                              rebuild();
                                          }}},
                                         false, row);
            edit->setObjectName(QStringLiteral("pen-edit-points"));
            h->addWidget(edit);
        }
        col->addWidget(row);
    } else {
        // The tile builder keeps its own copy of the kind and a weak pointer, so it doesn't depend
        // on this function's locals. A new kind changes the key, and the rebuilt grid then marks
        // the new tile.
        const std::string kindNow = spec.kind;
        QPointer<ImageInspector> self(this);
        auto* grid = new KvGrid(
            int(shapeGridKinds().size()),
            [self, kindNow](int i, double tw) -> QWidget* {
                const std::string kind = shapeGridKinds()[std::size_t(i)];
                return new ShapeKindTile(kind, kind == kindNow, tw, [self, kind] {
                    if (!self) return;
                    self->shape([kind](const ShapeSpec& s) { return withShapeKind(s, kind); });
                });
            },
            36, 5, 12, w);
        grid->setObjectName(QStringLiteral("shape-kind-grid"));
        col->addWidget(new KvSection(l10n.shapeKind(), grid, nullptr, w));
    }

    // Parameters.
    for (const ShapeParamRow& row : shapeParamRows(spec.kind)) {
        // Reading goes through shapeRowShown and writing through shapeRowWrite, which must undo
        // each other for the knob to stay where it was dragged. row is captured by copy because
        // the callbacks outlive the loop.
        auto* s = imgSlider(
            shapeRowLabel(l10n, row), shapeRowShown(row, spec), row.min, row.max,
            [row](double v) { return shapeRowText(row, v); },
            [this, row](double v) { shape([row, v](const ShapeSpec& x) { return shapeRowWrite(row, x, v); }, false); },
            [this] { cp(); }, w, shapeRowSteps(row));
        s->setObjectName(QStringLiteral("shape-param-") + QString::fromStdString(row.param));
        col->addWidget(s);
        updaters_.push_back([this, s, row] {
            if (const auto& sp = current()->shape()) s->setValue(shapeRowShown(row, *sp));
        });
    }

    // Fill, following the playhead.
    auto fillOptions = [this]() {
        const auto cur = current();
        const ShapeSpec sp = cur->shape().value_or(ShapeSpec{});
        const PropKit kit(ctx_, cur);
        // The kit takes the base fill and a way to write it, and gives back the colour to show at
        // the playhead and the setter the editor calls.
        const auto colour = kit.color(sp.fill, [](const LayerPtr& x, Argb c) -> LayerPtr {
            return imgWithSpec(x, [c](const ShapeSpec& s) { return s.copyWith({.fill = c}); });
        });
        GradientFillEditor::Options o;
        o.color = colour.shown;
        o.gradient = sp.fillGradient();
        o.onColor = colour.set;
        // An empty gradient means a return to the solid colour. It needs the explicit clear flag,
        // and the solid fill itself is left as it was.
        o.onGradient = [this](std::optional<GradientSpec> g) {
            shape([g](const ShapeSpec& s) { return g ? s.copyWith({.gradient = *g}) : s.copyWith({.clearGradient = true}); },
                  false);
        };
        o.onStart = [this] { cp(); };
        o.swatches = palette();
        o.onEyedropper = imgEyedropper(this, ctx_);
        o.showAlpha = true;
        // A solid fill has no gradient angle, so the kit then starts from the spec's own
        // gradAngle.
        const double angleBase = sp.fillGradient() ? sp.fillGradient()->angle : sp.gradAngle;
        const KfBinding ak = gradAngleKit(kit, angleBase);
        o.angleKit = AngleKit{ak.state, ak.toggle, ak.clear, ak.active};
        o.diamond = kit.colorDiamond(colour.shown, sp.fill);
        return o;
    };
    auto* fill = new GradientFillEditor(fillOptions(), w);
    col->addWidget(new KvSection(l10n.shapeFill(), fill, nullptr, w));
    auto refill = [fill, fillOptions] {
        const auto o = fillOptions();
        fill->setFill(o.color, o.gradient);
    };
    playerUpdaters_.push_back(refill);
    updaters_.push_back(refill);

    if (spec.kind != "brush") {
        auto* aspect = imgSlider(
            l10n.shapeAspect(), spec.aspect, 0.02, 3, [](double v) { return fmtDecimal(v, 2); },
            [this](double v) { shape([v](const ShapeSpec& s) { return s.copyWith({.aspect = v}); }, false); },
            [this] { cp(); }, w);
        aspect->setObjectName(QStringLiteral("shape-aspect"));
        col->addWidget(aspect);
        updaters_.push_back([this, aspect] {
            if (const auto& sp = current()->shape()) aspect->setValue(sp->aspect);
        });
    }

    // Outline, following the playhead.
    auto strokeOf = [](const ShapeSpec& s) {
        TextStroke st;
        st.color = s.stroke;
        st.width = s.strokeWidth;
        st.position = s.strokePosition;
        st.gradient = s.strokeGradient;
        return st;
    };
    auto widthKit = [this]() {
        const auto cur = current();
        const KfBinding b = strokeWidthKit(PropKit(ctx_, cur), cur->shape() ? cur->shape()->strokeWidth : 0);
        KfDiamondModel d;
        d.state = b.state;
        d.active = b.active;
        d.onToggle = b.toggle;
        d.onClear = b.clear;
        return d;
    };
    StrokeEditor::Options so;
    so.stroke = strokeOf(spec);
    so.maxWidth = 40;
    so.onStart = [this] { cp(); };
    so.swatches = palette();
    so.onEyedropper = imgEyedropper(this, ctx_);
    so.widthKit = widthKit();
    // Splits a stroke change in two when the width is animated: the width becomes a key at the
    // playhead, and the rest goes to the spec.
    so.onChanged = [this](const TextStroke& next, bool history) {
        const auto cur = current();
        if (!cur->shape()) return;
        const double width = cur->shape()->strokeWidth;
        const auto now = ctx_.pos();
        // The end is exclusive. For a layer from 2 to 5 with keys on strokeWidth, a new width at 3
        // becomes a key, while at 5 it goes to the base width.
        const bool inside = cur->start() <= now && now < cur->end();
        bool keyed = false;
        if (next.width != width && animates(cur->keyframes(), "strokeWidth") && inside) {
            // One step for the key and the rest of the stroke together.
            if (history) ctx_.ctl().checkpoint();
            ctx_.ctl().setPropKeyframe(id_, now, PropKit::propKey("strokeWidth", next.width), false);
            keyed = true;
        }
        shape(
            [next, keyed](const ShapeSpec& s) {
                ShapeSpec out = next.gradient ? s.copyWith({.stroke = next.color, .strokeGradient = *next.gradient,
                                                            .strokePosition = next.position})
                                              : s.copyWith({.stroke = next.color, .strokePosition = next.position,
                                                            .clearStrokeGradient = true});
                // A keyed width stays out of the spec, so the base width is untouched.
                if (!keyed) out = out.copyWith({.strokeWidth = next.width});
                return out;
            },
            keyed ? false : history);
    };
    auto* stroke = new StrokeEditor(so, w);
    col->addWidget(new KvSection(l10n.tabOutline(), stroke, nullptr, w));
    auto restroke = [this, stroke, widthKit, strokeOf] {
        const auto cur = current();
        if (!cur->shape()) return;
        // strokeOf yields the base width; the next line replaces it with the width at the
        // playhead, so an animated width moves along with playback.
        TextStroke shown = strokeOf(*cur->shape());
        shown.width = strokeWidthKit(PropKit(ctx_, cur), shown.width).shown;
        stroke->setStroke(shown, widthKit());
    };
    playerUpdaters_.push_back(restroke);
    updaters_.push_back(restroke);
    col->addStretch(1);
    return w;
}

QWidget* ImageInspector::layerTab() {
    auto* w = new QWidget(this);
    auto* col = imgColumn(w);
    // The section comes from the page's panels and can be missing with or without a page; a
    // placeholder then keeps its place.
    QWidget* replace = page_ ? page_->panels().replaceElementSection(*page_, id_, w) : nullptr;
    col->addWidget(replace ? replace : slotPlaceholder(QStringLiteral("replaceElementSection"), w));
    // Made on first use and kept by the inspector, so the layer and look tabs share one store
    // across rebuilds.
    if (!ownStyles_) ownStyles_ = std::make_unique<UserStyles>();
    auto* meta = new LayerMetaBar(ctx_, current(), *ownStyles_, w);
    col->addWidget(meta);
    updaters_.push_back([meta] { meta->refresh(); });
    auto* tr = new TransformEditor(ctx_, current(), w);
    col->addWidget(tr);
    playerUpdaters_.push_back([tr] { tr->refresh(); });
    updaters_.push_back([tr] { tr->refresh(); });
    col->addStretch(1);
    return w;
}

QWidget* ImageInspector::lookTab() {
    auto* w = new QWidget(this);
    auto* col = imgColumn(w);
    if (!ownStyles_) ownStyles_ = std::make_unique<UserStyles>();
    auto* styles = new UserStylesRow(ctx_, {"image", "shape"}, *ownStyles_, {}, w);
    col->addWidget(styles);
    auto* look = new LookEditor(ctx_, current(), w);
    col->addWidget(look);
    playerUpdaters_.push_back([look] { look->refresh(); });
    updaters_.push_back([look, styles] {
        look->refresh();
        styles->refresh();
    });
    col->addStretch(1);
    return w;
}

QWidget* ImageInspector::maskTab() {
    const L10n& l10n = L10n::of();
    auto* w = new QWidget(this);
    auto* col = imgColumn(w, 0);
    // The snapshot picks which controls exist. That holds because a new mask shape changes the key
    // and rebuilds the tab.
    const LayerMask m = current()->mask();
    KvChoiceRow<std::string>::Options o;
    o.label = [&l10n](const std::string& s) {
        if (s == "rect") return l10n.maskRect();
        if (s == "rounded") return l10n.maskRounded();
        if (s == "ellipse") return l10n.maskEllipse();
        return l10n.bgNone();
    };
    o.onChanged = [this](const std::string& s) { mask([s](const LayerMask& x) { return x.copyWith({.shape = s}); }); };
    auto* kinds = new KvChoiceRow<std::string>({"none", "rect", "rounded", "ellipse"}, m.shape, o, w);
    kinds->setObjectName(QStringLiteral("mask-shape"));
    col->addWidget(new KvSection(l10n.maskShape(), kinds, nullptr, w));
    updaters_.push_back([this, kinds] { kinds->setSelected(current()->mask().shape); });
    if (m.on()) {
        col->addSpacing(12);
        if (m.shape == "rounded") {
            auto* r = imgSlider(
                l10n.bgRadius(), m.radius, 0, 0.5, maskRadiusText,
                [this](double v) { mask([v](const LayerMask& x) { return x.copyWith({.radius = v}); }, false); },
                [this] { cp(); }, w);
            col->addWidget(r);
            col->addSpacing(8);
            // Registered inside the same branch as its slider, so no updater points at a control
            // that wasn't built.
            updaters_.push_back([this, r] { r->setValue(current()->mask().radius); });
        }
        auto* f = imgSlider(
            l10n.maskFeather(), m.feather, 0, 80, maskFeatherText,
            [this](double v) { mask([v](const LayerMask& x) { return x.copyWith({.feather = v}); }, false); },
            [this] { cp(); }, w);
        col->addWidget(f);
        updaters_.push_back([this, f] { f->setValue(current()->mask().feather); });
        auto* inv = new KvRowSwitch(l10n.maskInvert(), m.invert, [this](bool v) {
            mask([v](const LayerMask& x) { return x.copyWith({.invert = v}); });
        }, w);
        inv->setAccessibleName(l10n.maskInvert());
        col->addWidget(inv);
        updaters_.push_back([this, inv] { inv->setValue(current()->mask().invert); });
    }
    col->addStretch(1);
    return w;
}

QWidget* ImageInspector::animTab() {
    // The callback holds the controller and the id rather than this widget; the controller has to
    // outlive the editor.
    EditorController* ctl = &ctx_.ctl();
    const std::string id = id_;
    auto* ed = new AnimationEditor(ctx_, current(), [ctl, id](const TextAnim& a) {
        ctl->updateLayer(id, [a](const LayerPtr& x) -> LayerPtr {
            if (const auto* i = x->asImage()) return i->copyWith({.anim = a});
            return x;
        });
    }, this);
    updaters_.push_back([this, ed] { ed->setLayer(current()); });
    return ed;
}

QWidget* ImageInspector::colorTab() {
    QWidget* tab = page_ ? page_->panels().layerColorTab(*page_, id_, this) : nullptr;
    if (!tab) tab = slotPlaceholder(QStringLiteral("layerColorTab"), this);
    // Keyed by the layer: another layer gets a fresh grade editor.
    auto* keyed = new QWidget(this);
    keyed->setProperty("key", QString::fromStdString("layer-color" + id_));
    auto* col = imgColumn(keyed, 0);
    // The tab was made under the inspector; moved under the wrapper, it goes away with it when the
    // body is swapped.
    tab->setParent(keyed);
    col->addWidget(tab);
    return keyed;
}

QWidget* makeImageInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    const LayerPtr l = pageLayer(page, layerId);
    // The constructor casts to ImageLayer unchecked, so the type is tested here first.
    if (!l || !l->asImage()) return nullptr;
    return followLayer(new ImageInspector(layerPanelCtxOf(page), l, &page, parent), page, layerId);
}

}  // namespace tessaro
