/*
 * Builds the inspector controls for a layer's look and keeps them in step with the project. An
 * edit goes from a control through updateLayer to the controller, whose listener calls refresh.
 * That either pushes the new values into the existing widgets or, when the set of controls must
 * change, rebuilds the body. Continuous controls record one checkpoint when a gesture starts and
 * then write without history, while blur and the colour sliders go through the keyframe kit.
 * Before writing, the callbacks check that the layer still exists, since it may be deleted while
 * its controls are on screen.
 */
#include "features/editor/presentation/panels/look_editor.h"

#include "core/theme/kv_colors.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_label.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/eyedropper.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "core/ui/panel_controls.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro {
namespace look_editor_impl {
namespace {

constexpr Argb kAccent = 0xFFFFD60A;

QLabel* styledLabel(const QString& text, const KvTextStyle& st, QWidget* parent) {
    return kvStyledLabel(text, st, parent);
}

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Empty when there is no project or no brand. rebuild reads the palette once and gives a copy to
// the shadow and outline pickers.
std::vector<Argb> brandSwatches(const EditorController& ctl) {
    const auto p = ctl.project();
    if (p && p->brand()) return p->brand()->palette;
    return {};
}

}  // namespace
}  // namespace look_editor_impl

namespace le = look_editor_impl;

QIcon kitIcon(const QString& name, KvIconStyle style) { return kvIcon(name, style); }

// The text is set as the semantic label too, because the pressable itself has no caption, only a
// child label that draws it.
KvPressable* makeAccentLink(const QString& text, std::function<void()> onTap, QWidget* parent) {
    auto* p = new KvPressable(parent);
    p->setChild(le::styledLabel(text, KvText::caption().withColor(QColor::fromRgba(le::kAccent)).withWeight(600), p));
    p->setOnTap(std::move(onTap));
    p->setSemanticLabel(text);
    return p;
}

QWidget* makeKitCaption(const QString& text, double size, QWidget* parent) {
    auto* l = le::styledLabel(text, KvText::caption().withSize(size), parent);
    // Lets a long caption grow in height instead of forcing the panel wider.
    l->setWordWrap(true);
    return l;
}

// ---- KitChip ----

KitChip::KitChip(const QIcon& icon, const QString& label, bool selected, std::function<void()> onTap, int quarterTurns,
                 QWidget* parent)
    : KvPressable(parent), icon_(icon), label_(label), selected_(selected), quarterTurns_(quarterTurns),
      progress_(selected ? 1 : 0), anim_(new QVariantAnimation(this)) {
    // progress_ already starts at its end value, so a chip built as selected looks selected at
    // once. The animation runs only for later changes.
    anim_->setDuration(140);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    setOnTap(std::move(onTap));
    setSemanticLabel(label);
    setPressedScale(0.94);
    setHoverScale(1.02);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void KitChip::setSelected(bool selected) {
    // refresh passes the current value on every controller change, so an equal value must not
    // restart the animation.
    if (selected == selected_) return;
    selected_ = selected;
    anim_->stop();
    // Starts from where the colours are now: a chip switched back at progress 0.4 fades from 0.4
    // to 0 without a jump.
    anim_->setStartValue(progress_);
    anim_->setEndValue(selected ? 1.0 : 0.0);
    anim_->start();
}

QSize KitChip::sizeHint() const {
    // The same paddings that paintEvent uses, so both must change together: 12 + 16 + 6 + 12 = 46
    // logical units beside the text with an icon, 24 without. The sum is rounded up so the label
    // is not cut.
    const double w = 12 + (icon_.isNull() ? 0 : 16 + 6) + 12;
    return {int(std::ceil(KvScale::px(w) + kvTextWidth(KvText::label(), label_))), KvScale::ipx(30)};
}

void KitChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inside the widget, so that the one pixel border falls on whole pixels and is
    // not clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = KvScale::px(11);
    // Selected reads white with black content in both themes.
    const QColor fill = kvMix(KvColors::surfaceHigh(), Qt::white, progress_);
    const QColor border = kvMix(KvColors::stroke(), Qt::white, progress_);
    const QColor ink = kvMix(KvColors::text(), Qt::black, progress_);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    double x = KvScale::px(12);
    if (!icon_.isNull()) {
        const double s = KvScale::px(16);
        const QRectF ir(x, (height() - s) / 2, s, s);
        p.save();
        // Turns the icon about its own centre. The vertical mirror chip uses one quarter turn to
        // reuse the horizontal icon.
        p.translate(ir.center());
        p.rotate(90.0 * quarterTurns_);
        kvPaintIcon(p, icon_, QRectF(-s / 2, -s / 2, s, s), ink);
        p.restore();
        x += s + KvScale::px(6);
    }
    kvDrawText(p, QRectF(x, 0, width() - x - KvScale::px(12), height()), KvText::label().withColor(ink), label_);
}

// ---- ColorAdjustEditor ----

ColorAdjustEditor::ColorAdjustEditor(PropKit kit, ColorAdjust adjust, WithAdjust withAdjust, QWidget* parent)
    : QWidget(parent), kit_(std::move(kit)), adjust_(adjust), withAdjust_(std::move(withAdjust)) {
    const L10n& l10n = L10n::of();
    auto* col = new QWidget;
    auto* lay = new QVBoxLayout(col);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // sliders_ is filled in the order of kChannels, and update and slider rely on equal positions
    // in both.
    for (auto key : ColorAdjust::kChannels) {
        // An own copy of the key, which the format callback and the model keep for as long as the
        // slider lives.
        const std::string k(key);
        auto* s = new KfSlider({.label = adjustLabel(k, l10n),
                                .min = adjustMin(k),
                                .max = adjustMax(k),
                                .format = [k](double v) { return adjustReadout(k, v); },
                                .model = modelFor(k)},
                               col);
        s->setObjectName(QString::fromStdString("adjust-" + k));
        sliders_.push_back(s);
        lay->addWidget(s);
    }
    reset_ = makeAccentLink(l10n.edReset(), [this] {
        // The link can still be tapped after its layer has gone, in which case there is nothing to
        // reset.
        const auto p = kit_.ctx().ctl().project();
        if (!p || !liveLayer(*p, kit_.layer()->id())) return;
        // Keyframes of the seven values stay as they are.
        kit_.ctx().ctl().updateLayer(kit_.layer()->id(), [w = withAdjust_](const LayerPtr& l) {
            // Writes a default ColorAdjust through the same function the sliders use, so the rest
            // of the layer's look is left alone.
            return w(l, ColorAdjust{});
        });
    });
    reset_->setObjectName("adjust-reset");
    // The link is offered only while there is something to reset, and update keeps this in step.
    reset_->setVisible(!adjust_.isNeutral());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new KvSection(l10n.edColorCorrection(), col, reset_));
}

// Takes the shown value and the diamond's state from the kit as it is now, then replaces the three
// callbacks with ones that look everything up again when they run.
KfSliderModel ColorAdjustEditor::modelFor(const std::string& key) const {
    auto apply = [w = withAdjust_, key](const LayerPtr& l, double v) {
        // Starts from the layer handed in, not from adjust_, so one channel changes and the others
        // keep their newest values.
        return w(l, lookOf(*l).adjust.withValue(key, v));
    };
    KfSliderModel m = kit_.extra(key, apply, adjust_[key]);
    // The callbacks ask a kit over the newest copy when they run, so in-place
    // updates never leave them working from an old build.
    auto live = [this] {
        const auto p = kit_.ctx().ctl().project();
        return p && liveLayer(*p, kit_.layer()->id());
    };
    m.onChanged = [this, apply, key, live](double v) {
        // Builds a fresh model from the current kit_ and adjust_ just to call its handler.
        // Handlers kept from construction would still hold the layer and value of that moment.
        if (live()) kit_.extra(key, apply, adjust_[key]).onChanged(v);
    };
    m.diamond.onToggle = [this, apply, key, live] {
        if (live()) kit_.extra(key, apply, adjust_[key]).diamond.onToggle();
    };
    m.diamond.onClear = [this, apply, key, live] {
        if (live()) kit_.extra(key, apply, adjust_[key]).diamond.onClear();
    };
    return m;
}

void ColorAdjustEditor::update(PropKit kit, ColorAdjust adjust) {
    // Both members are replaced before the loop, because modelFor reads them.
    kit_ = std::move(kit);
    adjust_ = adjust;
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const auto m = modelFor(std::string(ColorAdjust::kChannels[i]));
        // Only the value and the diamond are passed on. The slider keeps its first callbacks,
        // which stay correct because they read kit_ and adjust_ at call time.
        sliders_[i]->update(m.shown, m.diamond);
    }
    reset_->setVisible(!adjust_.isNeutral());
}

// Finds the slider by its channel's position. Returns null for a key that is not a channel.
KfSlider* ColorAdjustEditor::slider(std::string_view key) const {
    for (std::size_t i = 0; i < ColorAdjust::kChannels.size(); ++i) {
        if (ColorAdjust::kChannels[i] == key) return sliders_[i];
    }
    return nullptr;
}

// ---- LookEditor ----

LookEditor::LookEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), input_(std::move(layer)) {
    // Must exist before rebuild, which adds the body to layout().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Subscribed after the first rebuild, so refresh always finds a shape_ and a set of controls
    // to compare with. Edits made by this editor come back through here too.
    sub_ = ctx_.ctl().listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); });
}

// The newest copy of the layer, or the one given at construction once the project no longer has
// it. Display code can therefore go on reading a layer, but writers must test liveLayer
// themselves, as the fallback does not show that the layer is gone.
LayerPtr LookEditor::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = liveLayer(*p, input_->id())) return l;
    }
    return input_;
}

// Made anew for each use, because a kit holds the layer it was built with.
PropKit LookEditor::kitNow() const { return PropKit(ctx_, current()); }

void LookEditor::set(const std::function<LayerLook(const LayerLook&)>& f, bool history) {
    const auto p = ctx_.ctl().project();
    // An edit to a layer that no longer exists is dropped without a sign.
    if (!p || !liveLayer(*p, input_->id())) return;
    // The function is copied and applied to the layer as it is during the update. Callers pass
    // `history` as false for slider and picker changes, whose checkpoint was taken when the
    // gesture began.
    ctx_.ctl().updateLayer(input_->id(), [f](const LayerPtr& l) { return withLook(l, f); }, history);
}

// Describes which controls exist, not their values: an image file layer with id 7 and a shadow
// gives "7|img|file|sh". A new condition in rebuild that adds or removes controls needs its mark
// here, otherwise refresh would keep the old set.
std::string LookEditor::shapeKey(const Layer& l) const {
    const auto c = lookControlsOf(l);
    const auto look = lookOf(l);
    std::string k = l.id();
    k += c.imageLayer ? "|img" : "|txt";
    k += c.fileImage ? "|file" : "";
    k += look.shadow ? "|sh" : "";
    k += look.outline ? "|ol" : "";
    return k;
}

void LookEditor::refresh() {
    const LayerPtr layer = current();
    // Turning the outline on adds "|ol" to the key and leads to a rebuild, while dragging its
    // width leaves the key alone and only updates values. This keeps the slider being dragged
    // alive.
    if (shapeKey(*layer) != shape_) {
        rebuild();
        return;
    }
    // Set before the refreshers run, since they read shown_ and not the layer.
    shown_ = lookOf(*layer);
    for (const auto& r : refreshers_) r();
    if (adjust_) adjust_->update(kitNow(), shown_.adjust);
}

void LookEditor::rebuild() {
    const L10n& l10n = L10n::of();
    // A switch inside the old body can be what led here, by way of set, the listener and refresh,
    // so the body is handed to kvRetire and not deleted on the spot.
    kvRetire(body_);
    // The refreshers hold plain pointers to widgets of the old body, so they have to go with it.
    refreshers_.clear();
    const LayerPtr layer = current();
    // Key, look and control flags come from the same copy of the layer, so the next refresh
    // compares against exactly what is built below.
    shape_ = shapeKey(*layer);
    shown_ = lookOf(*layer);
    controls_ = lookControlsOf(*layer);
    const PropKit kit = kitNow();
    const auto swatches = le::brandSwatches(ctx_.ctl());
    const KvColorPicker::Eyedropper eyedropper = [this]() { return pickColorFromFrame(this, ctx_); };
    // Given to pickers and plain sliders as their onStart. One checkpoint at the start and writes
    // without history after it make a whole drag a single step.
    auto checkpoint = [this] { ctx_.ctl().checkpoint(); };

    body_ = new QWidget(this);
    col_ = new QVBoxLayout(body_);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    layout()->addWidget(body_);

    // Blur through the keyframe kit.
    auto blurApply = [](const LayerPtr& l, double v) {
        // Changes only the blur. Fields left out of copyWith keep their values.
        return withLook(l, [v](const LayerLook& k) { return k.copyWith({.blur = v}); });
    };
    // Used for the first build and again by the refresher, so both take the shown value from the
    // same place. The callbacks capture by value because they outlive this call of rebuild.
    auto blurModel = [this, blurApply] {
        const PropKit k = kitNow();
        KfSliderModel m = k.extra("blur", blurApply, shown_.blur);
        auto live = [this] {
            const auto p = ctx_.ctl().project();
            return p && liveLayer(*p, input_->id());
        };
        m.onChanged = [this, blurApply, live](double v) {
            // Asks a new kit when it runs, for the same reason as in ColorAdjustEditor::modelFor:
            // the layer and the blur may have changed since the slider was built.
            if (live()) kitNow().extra("blur", blurApply, shown_.blur).onChanged(v);
        };
        m.diamond.onToggle = [this, blurApply, live] {
            if (live()) kitNow().extra("blur", blurApply, shown_.blur).diamond.onToggle();
        };
        m.diamond.onClear = [this, blurApply, live] {
            if (live()) kitNow().extra("blur", blurApply, shown_.blur).diamond.onClear();
        };
        return m;
    };
    col_->addSpacing(KvScale::ipx(10));
    auto* blur = new KfSlider({.label = l10n.edBlur(), .min = 0, .max = 60, .format = pixelsReadout,
                               .model = blurModel()},
                              body_);
    blur->setObjectName("look-blur");
    col_->addWidget(blur);
    // Passes on only the value and the diamond, so the slider keeps the callbacks it was built
    // with.
    refreshers_.push_back([blur, blurModel] {
        const auto m = blurModel();
        blur->update(m.shown, m.diamond);
    });

    // A plain slider over one value of the look.
    auto slider = [&](const QString& label, double lo, double hi, std::function<QString(double)> fmt,
                      std::function<double(const LayerLook&)> read, std::function<void(double)> write,
                      const QString& key) {
        KvSlider::Options o;
        // A value outside the range is shown at the nearer end and not written back: a corner
        // radius of 0.7 on a range of 0 to 0.5 shows 0.5, and the layer keeps 0.7 until the slider
        // is moved.
        o.value = le::clampTo(read(shown_), lo, hi);
        o.min = lo;
        o.max = hi;
        o.label = label;
        o.format = [fmt](double v) -> std::optional<QString> { return fmt(v); };
        o.onChanged = std::move(write);
        o.onStart = checkpoint;
        auto* s = new KvSlider(o, body_);
        s->setObjectName(key);
        // Captures by value, unlike the helper around it, because it runs long after rebuild has
        // returned. setValue gets the same clamping as the first value.
        refreshers_.push_back([this, s, read, lo, hi] { s->setValue(le::clampTo(read(shown_), lo, hi)); });
        return s;
    };
    auto gap = [&](double px) { col_->addSpacing(KvScale::ipx(px)); };

    if (controls_.imageLayer) {
        // A field of the shadow replaces that field in the shadow shown.
        auto setShadow = [this](std::function<LookShadow(LookShadow)> patch) {
            // Starts from the shadow in shown_, which refresh keeps current, so fields set one
            // after another add up: dx set to 10 and then blur to 5 leaves dx at 10. Without a
            // shadow the patch starts from the default one.
            const LookShadow s = patch(shown_.shadow.value_or(lookShadowDefault()));
            set([s](const LayerLook& l) { return l.copyWith({.shadow = s}); }, false);
        };
        auto* shadowSwitch = new KvRowSwitch(l10n.edShadow(), shown_.shadow.has_value(), [this](bool on) {
            set([on](const LayerLook& l) {
                // An unset field in copyWith means "unchanged", so removal needs the clearShadow
                // flag. Turning the switch on again starts from the default shadow, not from the
                // earlier one.
                return on ? l.copyWith({.shadow = lookShadowDefault()}) : l.copyWith({.clearShadow = true});
            });
        }, body_);
        shadowSwitch->setObjectName("look-shadow");
        col_->addWidget(shadowSwitch);
        refreshers_.push_back([this, shadowSwitch] { shadowSwitch->setValue(shown_.shadow.has_value()); });
        // These controls exist only while there is a shadow. The switch changes the shape key, and
        // the rebuild that follows adds or removes them.
        if (shown_.shadow) {
            auto* picker = new KvColorPicker({.value = shown_.shadow->color,
                                              .onChanged = [setShadow](Argb c) {
                                                  setShadow([c](LookShadow s) { return s.copyWith({.color = c}); });
                                              },
                                              .swatches = swatches,
                                              .showAlpha = true,
                                              .onStart = checkpoint,
                                              .onEyedropper = eyedropper},
                                             body_);
            picker->setObjectName("look-shadow-color");
            col_->addWidget(picker);
            refreshers_.push_back([this, picker] {
                // The shadow is optional, so it is tested before its colour is read.
                if (shown_.shadow) picker->setValue(shown_.shadow->color);
            });
            gap(10);
            // Turns a reader of one shadow field into a reader of the whole look, as `slider`
            // expects, with 0 when there is no shadow.
            auto rd = [](auto f) {
                return [f](const LayerLook& l) { return l.shadow ? f(*l.shadow) : 0.0; };
            };
            col_->addWidget(slider(l10n.edBlur(), 0, 80, pixelsReadout, rd([](const LookShadow& s) { return s.blur; }),
                                   [setShadow](double v) { setShadow([v](LookShadow s) { return s.copyWith({.blur = v}); }); },
                                   "look-shadow-blur"));
            gap(8);
            col_->addWidget(slider(l10n.shadowX(), -60, 60, pixelsReadout, rd([](const LookShadow& s) { return s.dx; }),
                                   [setShadow](double v) { setShadow([v](LookShadow s) { return s.copyWith({.dx = v}); }); },
                                   "look-shadow-x"));
            gap(8);
            col_->addWidget(slider(l10n.shadowY(), -60, 60, pixelsReadout, rd([](const LookShadow& s) { return s.dy; }),
                                   [setShadow](double v) { setShadow([v](LookShadow s) { return s.copyWith({.dy = v}); }); },
                                   "look-shadow-y"));
            gap(8);
        }

        auto setOutline = [this](std::function<LookOutline(LookOutline)> patch) {
            // Works as setShadow does: the complete outline is worked out first from what is
            // shown, then written in one piece.
            const LookOutline o = patch(shown_.outline.value_or(lookOutlineDefault()));
            set([o](const LayerLook& l) { return l.copyWith({.outline = o}); }, false);
        };
        auto* outlineSwitch = new KvRowSwitch(l10n.edOutline(), shown_.outline.has_value(), [this](bool on) {
            set([on](const LayerLook& l) {
                // As with the shadow, removal goes through a flag of its own, and switching on
                // gives the default outline.
                return on ? l.copyWith({.outline = lookOutlineDefault()}) : l.copyWith({.clearOutline = true});
            });
        }, body_);
        outlineSwitch->setObjectName("look-outline");
        col_->addWidget(outlineSwitch);
        refreshers_.push_back([this, outlineSwitch] { outlineSwitch->setValue(shown_.outline.has_value()); });
        if (shown_.outline) {
            auto* picker = new KvColorPicker({.value = shown_.outline->color,
                                              .onChanged = [setOutline](Argb c) {
                                                  setOutline([c](LookOutline o) { return o.copyWith({.color = c}); });
                                              },
                                              .swatches = swatches,
                                              .showAlpha = false,
                                              .onStart = checkpoint,
                                              .onEyedropper = eyedropper},
                                             body_);
            picker->setObjectName("look-outline-color");
            col_->addWidget(picker);
            refreshers_.push_back([this, picker] {
                // The same test as for the shadow picker, since the outline is optional too.
                if (shown_.outline) picker->setValue(shown_.outline->color);
            });
            gap(10);
            col_->addWidget(slider(l10n.edWidth(), 0, 40, pixelsReadout,
                                   [](const LayerLook& l) { return l.outline ? l.outline->width : 0.0; },
                                   [setOutline](double v) { setOutline([v](LookOutline o) { return o.copyWith({.width = v}); }); },
                                   "look-outline-width"));
        }

        // Corners, like the crop below, are offered for file images only. shapeKey carries this as
        // "|file", so a change of that flag rebuilds the panel.
        if (controls_.fileImage) {
            gap(8);
            col_->addWidget(slider(l10n.edCorners(), 0, 0.5, cornerPercentReadout,
                                   [](const LayerLook& l) { return l.radius; },
                                   [this](double v) { set([v](const LayerLook& l) { return l.copyWith({.radius = v}); }, false); },
                                   "look-corners"));
        }

        auto* mirrorRow = new QWidget;
        auto* mr = new QHBoxLayout(mirrorRow);
        mr->setContentsMargins(0, 0, 0, 0);
        mr->setSpacing(KvScale::ipx(8));
        // The toggle negates the flag of the layer being updated, not the one in shown_, so two
        // quick taps cancel out even if no refresh came between them.
        auto* flipH = new KitChip(kitIcon("flip"), l10n.edMirrorH(), shown_.flipX, [this] {
            set([](const LayerLook& l) { return l.copyWith({.flipX = !l.flipX}); });
        });
        auto* flipV = new KitChip(kitIcon("flip"), l10n.edMirrorV(), shown_.flipY, [this] {
            set([](const LayerLook& l) { return l.copyWith({.flipY = !l.flipY}); });
        }, 1);
        flipH->setObjectName("look-mirror-h");
        flipV->setObjectName("look-mirror-v");
        mr->addWidget(flipH);
        mr->addWidget(flipV);
        mr->addStretch(1);
        col_->addWidget(new KvSection(l10n.edMirror(), mirrorRow, nullptr, body_));
        // The chips do not change their own state on a tap. They follow the project here, so a
        // flip made or undone elsewhere shows as well.
        refreshers_.push_back([this, flipH, flipV] {
            flipH->setSelected(shown_.flipX);
            flipV->setSelected(shown_.flipY);
        });

        if (controls_.fileImage) {
            auto setCrop = [this](std::function<LookCrop(LookCrop)> patch) {
                // Patches the crop that is shown and writes all four sides together, so moving one
                // side keeps the other three.
                const LookCrop c = patch(shown_.crop);
                set([c](const LayerLook& l) { return l.copyWith({.crop = c}); }, false);
            };
            auto* cropCol = new QWidget;
            auto* cc = new QVBoxLayout(cropCol);
            cc->setContentsMargins(0, 0, 0, 0);
            cc->setSpacing(KvScale::ipx(8));
            // Pairs each label and object name with a pointer to its LookCrop member, so that one
            // loop can build all four sliders.
            struct Side {
                QString label;
                const char* key;
                double LookCrop::*field;
            };
            const Side sides[] = {{l10n.edCropLeft(), "look-crop-l", &LookCrop::l},
                                  {l10n.edCropRight(), "look-crop-r", &LookCrop::r},
                                  {l10n.edCropTop(), "look-crop-t", &LookCrop::t},
                                  {l10n.edCropBottom(), "look-crop-b", &LookCrop::b}};
            for (const auto& side : sides) {
                // Copied out of the table, which ends with this block, while the lambdas below
                // live on with the slider.
                const auto field = side.field;
                // Each side stops at 0.45, so two opposite sides at their ends still leave 1 -
                // 0.45 - 0.45 = 0.1 of the picture.
                cc->addWidget(slider(side.label, 0, 0.45, percentReadout,
                                     [field](const LayerLook& l) { return l.crop.*field; },
                                     [setCrop, field](double v) {
                                         setCrop([field, v](LookCrop c) {
                                             c.*field = v;
                                             return c;
                                         });
                                     },
                                     side.key));
            }
            auto* reset = makeAccentLink(l10n.edReset(), [this] {
                set([](const LayerLook& l) { return l.copyWith({.crop = LookCrop{}}); });
            });
            reset->setObjectName("look-crop-reset");
            reset->setVisible(shown_.crop.any());
            col_->addWidget(new KvSection(l10n.edCrop(), cropCol, reset, body_));
            // Shows the reset link as soon as one side is cropped and hides it again after a
            // reset, without a rebuild.
            refreshers_.push_back([this, reset] { reset->setVisible(shown_.crop.any()); });
        }
    }

    // Built for every kind of layer, after the controls meant for images. It has no entry in
    // refreshers_, because refresh updates it directly with a new kit.
    adjust_ = new ColorAdjustEditor(kit, shown_.adjust, [](const LayerPtr& l, const ColorAdjust& a) {
        return withLook(l, [a](const LayerLook& k) { return k.copyWith({.adjust = a}); });
    }, body_);
    col_->addWidget(adjust_);
    // Shown now, not at the next turn of the event loop.
    if (isVisible()) body_->show();
}

}  // namespace tessaro
