/*
 * Lets the user choose how a text or image layer enters, leaves and loops. Edits go out by two
 * routes: a chip hands a whole new animation to the host's callback, while sliders and curve
 * pickers take a checkpoint when a gesture starts and then change the layer through the controller
 * without history. The new version comes back through setLayer(), which runs the stored updaters
 * or, when a section has to appear or go, rebuilds the column.
 */
#include "features/editor/presentation/panels/animation_editor.h"

#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "core/ui/panel_layout.h"
#include "features/catalog/presentation/content_labels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/layer_meta_bar.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_follow.h"
#include "l10n/l10n.h"

#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace tessaro {

// The pointer looks into the layer itself, so it must not outlive that layer. Null means a layer
// that is neither text nor image.
const TextAnim* animOfLayer(const Layer& layer) {
    if (const auto* t = layer.asText()) return &t->anim();
    if (const auto* i = layer.asImage()) return &i->anim();
    return nullptr;
}

namespace animation_editor_impl {
namespace {

// Builds a new layer with the animation swapped. A layer of another kind comes back as the same
// pointer, so an update over it changes nothing.
LayerPtr animEditorWithAnim(const LayerPtr& x, const TextAnim& a) {
    if (const auto* t = x->asText()) return t->copyWith({.anim = a});
    if (const auto* i = x->asImage()) return i->copyWith({.anim = a});
    return x;
}

}  // namespace
}  // namespace animation_editor_impl

using namespace animation_editor_impl;

// The layer must not be null. id_ and image_ are read from the member layer_, since the parameter
// has already been moved from; this works because layer_ is declared before them, so keep that
// order in the class.
AnimationEditor::AnimationEditor(LayerPanelCtx ctx, LayerPtr layer, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), layer_(std::move(layer)), id_(layer_->id()),
      image_(layer_->asImage() != nullptr), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("animation-editor"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    rebuild();
}

// Prefers the project's version, so an edit is seen before setLayer() brings it here. With no
// project open, or with the layer gone from it, the last version handed in is used.
LayerPtr AnimationEditor::current() const {
    const auto p = ctx_.ctl().project();
    if (p) {
        if (auto l = p->layer(id_)) return l;
    }
    return layer_;
}

TextAnim AnimationEditor::anim() const {
    const TextAnim* a = animOfLayer(*current());
    return a ? *a : TextAnim{};
}

// A null layer or one with another id is not stored, yet the controls are still brought up to
// date, because they read through current() and not from the argument.
void AnimationEditor::setLayer(LayerPtr layer) {
    if (layer && layer->id() == id_) layer_ = std::move(layer);
    if (shapeKey() != shape_) {
        rebuild();
        return;
    }
    for (const auto& u : updaters_) u();
}

KvChoiceChip* AnimationEditor::chip(AnimList list, const std::string& id) const {
    auto it = chips_.find({int(list), id});
    return it == chips_.end() ? nullptr : it->second;
}

// Stores first and plays second, so the preview starts on the new animation. previewEnd is true
// for a pick in the out grid, where the replay concerns the layer's exit.
void AnimationEditor::apply(const TextAnim& next, bool previewEnd) {
    const LayerPtr l = current();
    // Picking what is shown replays without a step of its own.
    if (next != anim() && onChanged_) onChanged_(next);
    ctx_.playFrom(animReplayAt(l->start(), l->end(), next, previewEnd));
}

// f gets the animation the controller holds at that moment, not a copy from when the control was
// built, so changing one field keeps the others.
void AnimationEditor::setAnim(const std::function<TextAnim(const TextAnim&)>& f, bool history) {
    ctx_.ctl().updateLayer(
        id_,
        [f](const LayerPtr& x) -> LayerPtr {
            const TextAnim* a = animOfLayer(*x);
            return a ? animEditorWithAnim(x, f(*a)) : x;
        },
        history);
}

// One digit each for in, out and loop: an entrance and a loop without an exit give "101". Swapping
// one animation for another keeps the key, so the controls stay; going to or from "none" changes
// it.
std::string AnimationEditor::shapeKey() const {
    const TextAnim a = anim();
    return std::string(a.inId == "none" ? "0" : "1") + (a.outId == "none" ? "0" : "1") + (a.loopId == "none" ? "0" : "1");
}

QWidget* AnimationEditor::grid(AnimList list, const std::string& selected) {
    auto* wrap = new KitWrap(8, this);
    const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
    std::vector<QWidget*> items;
    const char* listName = list == AnimList::in ? "in" : list == AnimList::out ? "out" : "loop";
    wrap->setObjectName(QStringLiteral("anim-grid-") + QLatin1String(listName));
    for (const TextAnimDef* def : animChipDefs(list, image_)) {
        const QString label = textAnimLabel(L10n::of(), *def, lang);
        auto* c = new KvChoiceChip(label, nullptr, wrap);
        c->setObjectName(QStringLiteral("anim-%1-%2").arg(QLatin1String(listName), QString::fromStdString(def->id)));
        c->setAccessibleName(label);
        c->setSelected(def->id == selected, false);
        const std::string id = def->id;
        c->setOnTap([this, list, id] {
            Haptics::tap();
            const TextAnim a = anim();
            if (list == AnimList::in) apply(a.copyWith({.inId = id}), false);
            else if (list == AnimList::out) apply(a.copyWith({.outId = id}), true);
            else apply(a.copyWith({.loopId = id}), false);
        });
        chips_[{int(list), id}] = c;
        items.push_back(c);
    }
    wrap->setItems(std::move(items));
    updaters_.push_back([this, list] {
        const TextAnim a = anim();
        const std::string& sel = list == AnimList::in ? a.inId : list == AnimList::out ? a.outId : a.loopId;
        for (auto& [key, c] : chips_) {
            if (key.first == int(list)) c->setSelected(key.second == sel);
        }
    });
    return wrap;
}

KvSlider* AnimationEditor::slider(const QString& label, double value, double min, double max,
                                  std::function<QString(double)> text, std::function<void(double)> onChanged) {
    // One checkpoint at the start covers the whole drag, so its many changes without history undo
    // together. The first value is clamped because a stored one may lie outside the slider's
    // range.
    KvSlider::Options o;
    o.value = std::clamp(value, min, max);
    o.min = min;
    o.max = max;
    o.label = label;
    o.format = [text](double v) -> std::optional<QString> { return text(v); };
    o.onChanged = std::move(onChanged);
    o.onStart = [this] { ctx_.ctl().checkpoint(); };
    auto* s = new KvSlider(o, body_);
    s->setAccessibleName(label);
    return s;
}

void AnimationEditor::rebuild() {
    const L10n& l10n = L10n::of();
    // Both hold raw pointers to controls of the old body, so they are emptied before that body
    // goes.
    updaters_.clear();
    chips_.clear();
    shape_ = shapeKey();
    if (body_) {
        // Hidden now and deleted later: a tap on one of its own chips may still be running when
        // the rebuild starts.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const TextAnim a = anim();

    auto curve = [this](bool exitCurve, const std::optional<std::string>& value) {
        CurvePicker::Options o;
        o.value = value;
        o.allowDefault = true;
        o.onStart = [this] { ctx_.ctl().checkpoint(); };
        o.onChanged = [this, exitCurve](const EaseId& id) {
            // The exit replays from the point before the change moved it.
            const TextAnim before = anim();
            setAnim([exitCurve, id](const TextAnim& x) { return withAnimCurve(x, exitCurve, id); }, false);
            const LayerPtr l = current();
            ctx_.playFrom(animReplayAt(l->start(), l->end(), before, exitCurve));
        };
        auto* picker = new CurvePicker(o, body_);
        updaters_.push_back([this, picker, exitCurve] {
            const TextAnim x = anim();
            picker->setValue(exitCurve ? x.outEase : x.inEase);
        });
        return picker;
    };

    col->addWidget(new KvSection(l10n.animIn(), grid(AnimList::in, a.inId), nullptr, body_));
    // The conditions for optional controls must match shapeKey(); one that tests anything else
    // would not cause a rebuild when it changes.
    if (a.inId != "none") {
        auto* dur = slider(l10n.animDuration(), animDurShown(a.dur), 100, 4000, animSecondsText, [this](double v) {
            const auto ms = std::int64_t(std::llround(v));
            setAnim([ms](const TextAnim& x) { return x.copyWith({.dur = ms}); }, false);
        });
        col->addWidget(dur);
        updaters_.push_back([this, dur] { dur->setValue(animDurShown(anim().dur)); });
        col->addWidget(new KvSection(l10n.edCurveIn(), curve(false, a.inEase), nullptr, body_));
    }
    col->addWidget(new KvSection(l10n.animOut(), grid(AnimList::out, a.outId), nullptr, body_));
    if (a.outId != "none") {
        // Shown through exitDur() but stored in outDur, so a drag here leaves the entrance's dur
        // alone.
        auto* dur = slider(l10n.edOutDuration(), animDurShown(a.exitDur()), 100, 4000, animSecondsText, [this](double v) {
            const auto ms = std::int64_t(std::llround(v));
            setAnim([ms](const TextAnim& x) { return x.copyWith({.outDur = ms}); }, false);
        });
        col->addWidget(dur);
        updaters_.push_back([this, dur] { dur->setValue(animDurShown(anim().exitDur())); });
        col->addWidget(new KvSection(l10n.edCurveOut(), curve(true, a.outEase), nullptr, body_));
    }
    col->addWidget(new KvSection(l10n.animLoop(), grid(AnimList::loop, a.loopId), nullptr, body_));
    if (a.loopId != "none") {
        auto* speed = slider(l10n.edLoopSpeed(), a.loopSpeed, 0.25, 4, animSpeedText, [this](double v) {
            const double s = roundToTwentieth(v);
            setAnim([s](const TextAnim& x) { return x.copyWith({.loopSpeed = s}); }, false);
        });
        col->addWidget(speed);
        // setValue() is called directly here, so the clamp that slider() made for the first value
        // is repeated with the same bounds.
        updaters_.push_back([this, speed] { speed->setValue(std::clamp(anim().loopSpeed, 0.25, 4.0)); });
    }
    // Shown even when all three animations are "none", so it has no digit in the shape key.
    auto* amount = slider(l10n.edAmount(), a.amount, 0, 2, animAmountText, [this](double v) {
        const double s = roundToTwentieth(v);
        setAnim([s](const TextAnim& x) { return x.copyWith({.amount = s}); }, false);
    });
    col->addWidget(amount);
    updaters_.push_back([this, amount] { amount->setValue(std::clamp(anim().amount, 0.0, 2.0)); });
    auto* replay = new KvActionRow(
        {KvAction{QStringLiteral("replay"), l10n.effectReplay(), [this] { ctx_.preview(*current()); }}}, true, body_);
    replay->setObjectName(QStringLiteral("anim-replay"));
    col->addWidget(replay);
    col_->addWidget(body_);
}

// Returns null when the layer is missing or has no animation, so the caller must check. The
// callback keeps the controller's address and the layer's id: the controller has to outlive the
// editor, and a pick lands on the layer as it then stands.
QWidget* makeAnimationEditor(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    const LayerPtr l = pageLayer(page, layerId);
    if (!l || !animOfLayer(*l)) return nullptr;
    const LayerPanelCtx ctx = layerPanelCtxOf(page);
    EditorController* ctl = &page.controller();
    auto onChanged = [ctl, layerId](const TextAnim& a) {
        ctl->updateLayer(layerId, [a](const LayerPtr& x) { return animEditorWithAnim(x, a); }, true);
    };
    return followLayer(new AnimationEditor(ctx, l, onChanged, parent), page, layerId);
}

}  // namespace tessaro
