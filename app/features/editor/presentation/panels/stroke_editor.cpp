/*
 * Each control builds a complete new stroke from the one held in o_ and passes it to onChanged
 * without storing it, so the editor's own copy changes only when the owner calls setStroke with
 * the result. setStroke then moves the controls in place, or calls rebuild when the width crosses
 * zero, because the position, opacity and fill controls exist only above it. open_ records which
 * of the two forms is on screen and must agree with the pointers to those controls.
 */
#include "features/editor/presentation/panels/stroke_editor.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/look_editor_model.h"
#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaro {

// o_ and col_ must be ready before rebuild(), which takes the values and callbacks from the first
// and adds the body to the second.
StrokeEditor::StrokeEditor(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The value is not clamped here, because the two width controls have different ranges: with a
// maxWidth of 24 the slider ends at 24 and the field at 48.
void StrokeEditor::setWidth(double v) {
    if (o_.onChanged) o_.onChanged(o_.stroke.copyWith({.width = v}), false);
}

void StrokeEditor::choosePosition(const std::string& position) {
    // The tabs report the shown position again on a tap: that changes nothing.
    if (position == strokePositionShown(o_.stroke.position)) return;
    // Compared with the shown position above, not the stored string, so tapping the tab already
    // lit never rewrites the stored value. A tab choice is one finished step, hence true for
    // history, while the sliders pass false.
    if (o_.onChanged) o_.onChanged(o_.stroke.copyWith({.position = position}), true);
}

void StrokeEditor::setOpacity(double v) {
    if (o_.onChanged) o_.onChanged(strokeWithOpacity(o_.stroke, v), false);
}

void StrokeEditor::setStroke(const TextStroke& stroke, KfDiamondModel widthKit) {
    const bool wasOpen = open_;
    o_.stroke = stroke;
    o_.widthKit = std::move(widthKit);
    // open_ still describes the controls on screen, so a change from 0 to 2 rebuilds while one
    // from 2 to 5 only sets values. o_ is updated first because rebuild() reads it.
    if ((stroke.width > 0) != wasOpen) {
        rebuild();
        return;
    }
    // Only the diamond: a width drag may key the playhead and must go on undisturbed.
    if (diamond_) diamond_->setModel(o_.widthKit);
    // The slider cannot go past its end but the field shows the real width: with a maxWidth of 24,
    // a width of 40 gives 24 here and 40 in the field.
    width_->setValue(std::clamp(stroke.width, 0.0, o_.maxWidth));
    field_->setValue(stroke.width);
    if (open_) {
        // The cast is unchecked and relies on rebuild() storing nothing but a KvTabs<std::string>
        // in tabs_.
        static_cast<KvTabs<std::string>*>(tabs_)->setValue(strokePositionShown(stroke.position));
        opacity_->setValue(stroke.opacity());
        fill_->setFill(stroke.color, stroke.gradient);
    }
}

void StrokeEditor::rebuild() {
    const L10n& l10n = L10n::of();
    // This can run inside a callback of a control in the old body: dragging the width to 0 passes
    // through onChanged, the owner and setStroke back to here. The old body therefore goes to
    // kvRetire and is not deleted on the spot.
    kvRetire(body_);
    body_ = new QWidget(this);
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const TextStroke& s = o_.stroke;

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    KvSlider::Options so;
    so.value = std::clamp(s.width, 0.0, o_.maxWidth);
    so.min = 0;
    so.max = o_.maxWidth;
    so.label = l10n.edWidth();
    so.format = [](double v) -> std::optional<QString> { return strokeWidthReadout(v); };
    so.onChanged = [this](double v) { setWidth(v); };
    so.onStart = o_.onStart;
    so.divisions = strokeDivisions(o_.maxWidth);
    width_ = new KvSlider(so, body_);
    width_->setObjectName("stroke-width");
    row->addWidget(width_, 1, Qt::AlignBottom);
    row->addSpacing(KvScale::ipx(8));
    field_ = new KvNumberField({.value = s.width,
                                .onChanged = [this](double v) { setWidth(v); },
                                .onStart = o_.onStart,
                                .min = 0,
                                .max = 2 * o_.maxWidth,
                                .unit = "px",
                                .decimals = 1,
                                .width = 62},
                               body_);
    field_->setObjectName("stroke-width-field");
    row->addWidget(field_, 0, Qt::AlignBottom);
    row->addSpacing(KvScale::ipx(6));
    diamond_ = new KfDiamond(o_.widthKit, body_);
    row->addWidget(diamond_, 0, Qt::AlignBottom);
    col->addLayout(row);

    open_ = s.width > 0;
    // Qt does not show a child at once when its parent is already visible. During construction the
    // editor is still hidden, and the body appears together with it.
    if (isVisible()) body_->show();
    // The old pointers belong to the retired body. They are cleared before the early return so
    // that at width 0 the getters give null.
    tabs_ = nullptr;
    opacity_ = nullptr;
    fill_ = nullptr;
    if (!open_) return;

    const std::vector<std::string> positions{"outside", "center", "inside"};
    auto* tabs = new KvTabs<std::string>(
        positions, strokePositionShown(s.position), [this](const std::string& p) { choosePosition(p); },
        [](const std::string& p) {
            const L10n& l10n = L10n::of();
            if (p == "center") return l10n.strokeCenter();
            if (p == "inside") return l10n.strokeInside();
            return l10n.strokeOutside();
        },
        true);
    tabs->setObjectName("stroke-position");
    tabs_ = tabs;
    col->addWidget(new KvSection(l10n.strokePosition(), tabs, nullptr, body_));
    col->addSpacing(KvScale::ipx(10));

    KvSlider::Options oo;
    oo.value = s.opacity();
    oo.min = 0;
    oo.max = 1;
    oo.label = l10n.strokeOpacity();
    oo.format = [](double v) -> std::optional<QString> { return percentReadout(v); };
    oo.onChanged = [this](double v) { setOpacity(v); };
    oo.onStart = o_.onStart;
    opacity_ = new KvSlider(oo, body_);
    opacity_->setObjectName("stroke-opacity");
    col->addWidget(opacity_);
    col->addSpacing(KvScale::ipx(8));

    // The callbacks read o_.stroke when the edit happens, not the values used for building, so a
    // color picked after a width change keeps the new width.
    fill_ = new GradientFillEditor({.color = s.color,
                                    .gradient = s.gradient,
                                    .onColor = [this](Argb c) {
                                        if (o_.onChanged) o_.onChanged(strokeWithFillColor(o_.stroke, c), false);
                                    },
                                    .onGradient = [this](std::optional<GradientSpec> g) {
                                        if (!o_.onChanged) return;
                                        // Removing the gradient needs its own flag, because
                                        // copyWith keeps every field that is not named and would
                                        // carry the old gradient over.
                                        o_.onChanged(g ? o_.stroke.copyWith({.gradient = *g})
                                                       : o_.stroke.copyWith({.clearGradient = true}),
                                                     false);
                                    },
                                    .onStart = o_.onStart,
                                    .swatches = o_.swatches,
                                    .onEyedropper = o_.onEyedropper,
                                    .showAlpha = false},
                                   body_);
    fill_->setObjectName("stroke-fill");
    col->addWidget(fill_);
}

}  // namespace tessaro
