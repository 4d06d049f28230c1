/*
 * Builds the controls for a layer's fill, which is either one solid colour or a gradient with
 * editable stops. Edits don't change the editor's own copy of the fill: they go out through the
 * owner's callbacks, and the display follows when the owner hands the result back through setFill.
 * There a short shape key decides between updating the existing widgets in place and building the
 * whole body again. Callbacks read the stored options when they run, and an index shared by the
 * stop controls says which stop they edit. One-off edits announce their start first, while
 * sliders, fields and pickers announce their own.
 */
#include "features/editor/presentation/panels/gradient_fill_editor.h"

#include "core/theme/kv_colors.h"
#include "core/ui/kv_label.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_slider.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

// The opaque dark base goes down first, so stops with alpha below 255 show against the same
// backdrop on every chip instead of whatever lies behind it.
void paintGradientChip(QPainter& p, const QRectF& r, const GradientSpec& g) {
    p.fillRect(r, QColor::fromRgba(0xFF2A2A2A));
    p.fillRect(r, g.shader(r));
}

namespace {

// A tappable preview of one gradient. The name appears only as tooltip and semantic label, and a
// long press is wired up only when a handler is given, so built-in presets, which pass nullptr,
// have none.
class GradientChip : public KvPressable {
public:
    GradientChip(const std::string& name, GradientSpec g, std::function<void(const GradientSpec&)> onPick,
                 std::function<void()> onLong, double width)
        : g_(std::move(g)) {
        setToolTip(QString::fromStdString(name));
        setSemanticLabel(QString::fromStdString(name));
        auto* face = new Face(this);
        face->setFixedSize(int(KvScale::px(width)), KvScale::ipx(26));
        setChild(face);
        // The closure carries its own copy of the gradient, so a tap doesn't read the chip's
        // field.
        setOnTap([onPick, g = g_] { onPick(g); });
        if (onLong) setOnLongPress(std::move(onLong));
    }

private:
    // The painted surface. It keeps no gradient of its own and reads the chip's g_ at each paint,
    // which works because the chip is its parent.
    class Face : public QWidget {
    public:
        explicit Face(GradientChip* chip) : QWidget(chip), chip_(chip) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The half-pixel inset centres the 1-wide border on pixel middles: a stroke along x =
            // 0.5 covers 0 to 1 and stays inside the widget.
            const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath clip;
            clip.addRoundedRect(r, KvScale::px(6), KvScale::px(6));
            p.save();
            p.setClipPath(clip);
            paintGradientChip(p, r, chip_->g_);
            // The clip must be dropped before the border is drawn, or it would cut off the outer
            // half of the stroke.
            p.restore();
            QPainterPath border;
            border.addRoundedRect(r, KvScale::px(7), KvScale::px(7));
            p.strokePath(border, QPen(KvColors::stroke(), 1));
        }

    private:
        GradientChip* chip_;
    };
    GradientSpec g_;
};

// The built-in presets as a grid of chips, then, only when there are any, the saved gradients
// under their own title; a long press on a saved chip hands its name to `onRemove`.
class GradientPresets : public QWidget {
public:
    GradientPresets(std::function<void(const GradientSpec&)> onPick, NamedGradientList mine,
                    std::function<void(const std::string&)> onRemove, const QString& mineTitle, QWidget* parent)
        : QWidget(parent) {
        auto* pc = new QVBoxLayout(this);
        pc->setContentsMargins(0, 0, 0, 0);
        pc->setSpacing(0);
        auto pick = std::move(onPick);
        const auto& builtIn = gradientPresets();
        pc->addWidget(new KvGrid(int(builtIn.size()), [pick, &builtIn](int k, double w) -> QWidget* {
            return new GradientChip(builtIn[k].name, builtIn[k].gradient, pick, nullptr, w);
        }, 44, 6));
        // A null list and an empty one are treated alike: neither the title nor the second grid is
        // created.
        if (mine && !mine->empty()) {
            pc->addSpacing(int(KvScale::px(8)));
            auto st = KvText::caption().withSize(10);
            st.letterSpacing = 0.8;
            auto* title = new QLabel(mineTitle.toUpper(), this);
            title->setFont(st.font());
            pc->addWidget(title);
            pc->addSpacing(KvScale::ipx(6));
            pc->addWidget(new KvGrid(int(mine->size()), [pick, mine, onRemove](int k, double w) -> QWidget* {
                // The name is copied out of the list so that the long-press closure owns the
                // string it later hands to onRemove.
                const std::string name = (*mine)[k].first;
                return new GradientChip(name, (*mine)[k].second, pick, [onRemove, name] { onRemove(name); }, w);
            }, 44, 6));
        }
    }
};

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto st = KvText::caption().withSize(10);
    auto* l = kvStyledLabel(text, st, parent);
    l->setWordWrap(true);
    return l;
}

// Turns a 0 to 1 fraction into a whole percentage, so 0.256 reads "26 %". Only %1 is a
// placeholder; the lone % sign passes through arg unchanged.
QString pctText(double v) { return QString("%1 %").arg(std::lround(v * 100)); }

}  // namespace

GradientFillEditor::GradientFillEditor(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (o_.saved) {
        // The saved list isn't part of the shape key, so setFill would not notice a new or removed
        // entry. The listener therefore rebuilds directly.
        savedSub_ = o_.saved->listen([this](const NamedGradientList&, const NamedGradientList&) {
            shape_.clear();
            rebuild();
        });
    }
    rebuild();
}

// Names the set of widgets the current fill needs. It covers what changes the layout or the edited
// stop: solid or gradient, radial or not, the stop count and the selected index. A linear gradient
// with three stops and the second selected gives "l3:1". Angular shares the "l" because it has the
// same angle row, so switching between those two needs only a refresh.
std::string GradientFillEditor::shapeKey() const {
    if (!o_.gradient) return "solid";
    const auto& g = *o_.gradient;
    return std::string(g.kind == "radial" ? "r" : "l") + std::to_string(g.stops.size()) + ":" +
           std::to_string(clampSelectedStop(selected_, g));
}

// The owner's way in. The new values are stored first because both shapeKey and refresh_ read
// them. With an unchanged key the widgets stay alive, so a slider being dragged isn't destroyed by
// the value it just sent; a changed key replaces them all.
void GradientFillEditor::setFill(Argb color, std::optional<GradientSpec> gradient) {
    o_.color = color;
    o_.gradient = std::move(gradient);
    if (shapeKey() != shape_) {
        rebuild();
    } else if (refresh_) {
        refresh_();
    }
}

// The index is stored as given, even if it lies past the current stops, and is clamped wherever it
// is used. After an add it can thus name a stop the owner hasn't sent back yet.
void GradientFillEditor::selectStop(std::size_t i) {
    selected_ = i;
    if (shapeKey() != shape_) rebuild();
}

// Sends a finished gradient to the owner, with onStart ahead of it unless start is false. Pass
// false from controls that already report onStart themselves, or one drag would announce a new
// start at every step. o_.gradient is left alone here.
void GradientFillEditor::set(const GradientSpec& g, bool start) {
    if (start && o_.onStart) o_.onStart();
    if (o_.onGradient) o_.onGradient(g);
}

// Replaces one stop in a copy of the list and sends the result. An index past the end is ignored,
// as is a call while the fill is solid.
void GradientFillEditor::setStop(std::size_t i, const GradientStop& s) {
    if (!o_.gradient || i >= o_.gradient->stops.size()) return;
    auto stops = o_.gradient->stops;
    stops[i] = s;
    set(o_.gradient->copyWith({.stops = std::move(stops)}), false);
}

// Choosing the mode already shown does nothing. Otherwise the owner gets a gradient made from the
// current colour, or nullopt for solid. It calls onGradient directly because set can't carry
// nullopt.
void GradientFillEditor::switchMode(bool toGradient) {
    if (toGradient == o_.gradient.has_value()) return;
    if (o_.onStart) o_.onStart();
    if (o_.onGradient) o_.onGradient(toGradient ? std::optional(gradientFromSolid(o_.color)) : std::nullopt);
}

void GradientFillEditor::addStop(double p) {
    if (!o_.gradient || o_.gradient->stops.size() >= kMaxGradientStops) return;
    // Kept as a local value because the owner may replace o_.gradient during set, while the stop
    // count is still needed afterwards.
    const auto next = withStopAdded(*o_.gradient, p);
    set(next);
    // Selecting comes after sending. If the owner has already answered, the key moves from, say,
    // "l3:0" to "l3:2" and the body is rebuilt; if not, the stored index 2 takes effect when the
    // third stop arrives.
    selectStop(next.stops.size() - 1);
}

// Two stops are the minimum, so nothing is removed at that count. The index is clamped before use,
// and the selection returns to the first stop, which exists at any allowed count.
void GradientFillEditor::removeSelectedStop() {
    if (!o_.gradient || o_.gradient->stops.size() <= 2) return;
    set(withStopRemoved(*o_.gradient, clampSelectedStop(selected_, *o_.gradient)));
    selectStop(0);
}

// The preset is combined with the current gradient by withPresetApplied, not sent as it is. It has
// no effect while the fill is solid.
void GradientFillEditor::applyPreset(const GradientSpec& g) {
    if (!o_.gradient) return;
    set(withPresetApplied(*o_.gradient, g));
}

// Nothing is stored when gradientSaveName returns no name for the typed text.
void GradientFillEditor::saveAs(const QString& typedName) {
    if (!o_.gradient || !o_.saved) return;
    if (auto name = gradientSaveName(typedName.toStdString())) o_.saved->add(*name, *o_.gradient);
}

// Discards the body and builds it again for the current fill, leaving behind a refresh_ that
// matches the new widgets. Any condition that adds or drops a widget here must also show in
// shapeKey, or setFill will keep a stale layout.
void GradientFillEditor::rebuild() {
    shape_ = shapeKey();
    // Cleared before the body goes, because the old closure holds raw pointers to its children.
    refresh_ = nullptr;
    delete body_;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    col_ = new QVBoxLayout(body_);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    const auto& l = L10n::of();
    const double s8 = KvScale::px(8);

    auto* modes = new KvTabs<bool>({false, true}, o_.gradient.has_value(), [this](const bool& v) { switchMode(v); },
                                   [](const bool& v) { return v ? L10n::of().gradGradient() : L10n::of().gradSolid(); },
                                   true, body_);
    col_->addWidget(modes);
    col_->addSpacing(int(s8));

    if (!o_.gradient) {
        auto* row = new QHBoxLayout;
        auto* picker = new KvColorPicker({.value = o_.color, .onChanged = o_.onColor, .swatches = o_.swatches,
                                          .showAlpha = o_.showAlpha, .onStart = o_.onStart,
                                          .onEyedropper = o_.onEyedropper},
                                         body_);
        row->addWidget(picker, 1, Qt::AlignTop);
        if (o_.diamond) {
            row->addSpacing(int(s8));
            row->addWidget(new KfDiamond(*o_.diamond, body_), 0, Qt::AlignTop);
        }
        col_->addLayout(row);
        // In solid mode the colour is the only value to push, and the early return means none of
        // the stop controls exist.
        refresh_ = [this, picker] { picker->setValue(o_.color); };
        return;
    }

    // This copy supplies initial values only. The callbacks below read o_.gradient instead, since
    // the widgets can outlive many setFill calls.
    const auto g = *o_.gradient;
    // Clamped for display only: a new stop's index waits for the owner's gradient.
    const std::size_t i = clampSelectedStop(selected_, g);
    GradientBar::Options bo{.gradient = g, .selected = i,
                            .onSelect = [this](std::size_t k) { selectStop(k); },
                            .onMove = [this](std::size_t k, double p) {
                                if (o_.gradient && k < o_.gradient->stops.size()) {
                                    setStop(k, o_.gradient->stops[k].copyWith({.pos = p}));
                                }
                            },
                            .onStart = o_.onStart};
    // At the maximum the bar gets no add handler. The stop count is in the shape key, so crossing
    // the limit rebuilds the bar with the right setting.
    if (g.stops.size() < kMaxGradientStops) bo.onAdd = [this](double p) { addStop(p); };
    auto* bar = new GradientBar(bo, body_);
    col_->addWidget(bar);
    col_->addSpacing(KvScale::ipx(4));
    col_->addWidget(captionLabel(l.gradHint(), body_));
    col_->addSpacing(int(s8));

    // The selected stop.
    auto* posRow = new QHBoxLayout;
    KvSlider::Options po;
    po.value = g.stops[i].pos;
    po.label = l.gradPosition();
    po.format = [](double v) -> std::optional<QString> { return pctText(v); };
    po.onStart = o_.onStart;
    po.onChanged = [this](double v) {
        if (o_.gradient) setStop(clampSelectedStop(selected_, *o_.gradient), o_.gradient->stops[clampSelectedStop(selected_, *o_.gradient)].copyWith({.pos = v}));
    };
    auto* posSlider = new KvSlider(po, body_);
    posRow->addWidget(posSlider, 1, Qt::AlignBottom);
    posRow->addSpacing(int(s8));
    // The field works in percent while stops use fractions: 0.25 is shown as 25, and typing 40
    // sends 0.4.
    auto* posField = new KvNumberField({.value = g.stops[i].pos * 100,
                                        .onChanged = [this](double v) {
                                            if (o_.gradient) {
                                                setStop(clampSelectedStop(selected_, *o_.gradient), o_.gradient->stops[clampSelectedStop(selected_, *o_.gradient)].copyWith({.pos = v / 100}));
                                            }
                                        },
                                        .onStart = o_.onStart, .min = 0, .max = 100, .unit = "%", .decimals = 0,
                                        .width = 58},
                                       body_);
    posRow->addWidget(posField, 0, Qt::AlignBottom);
    // Matches the minimum in removeSelectedStop, so the button is there only when it can act.
    if (g.stops.size() > 2) {
        posRow->addSpacing(KvScale::ipx(6));
        posRow->addWidget(new KvRemoveButton(l.gradRemoveStop(), [this] { removeSelectedStop(); }, body_), 0,
                          Qt::AlignBottom);
    }
    col_->addLayout(posRow);
    col_->addSpacing(KvScale::ipx(6));
    auto* stopPicker = new KvColorPicker(
        {.value = g.stops[i].color,
         .onChanged = [this](Argb c) {
             if (!o_.gradient) return;
             const auto& st = o_.gradient->stops[clampSelectedStop(selected_, *o_.gradient)];
             // This picker has no alpha control, so the picked colour takes over the stop's
             // present alpha; opacity belongs to the slider below.
             setStop(clampSelectedStop(selected_, *o_.gradient), st.copyWith({.color = withAlphaOf(c, st.color)}));
         },
         .swatches = o_.swatches, .showAlpha = false, .onStart = o_.onStart, .onEyedropper = o_.onEyedropper},
        body_);
    col_->addWidget(stopPicker);
    col_->addSpacing(KvScale::ipx(6));
    KvSlider::Options ao;
    // Alpha is the top byte of the colour, so 0x80 gives 128 / 255, about 0.502, shown as "50 %".
    ao.value = (g.stops[i].color >> 24) / 255.0;
    ao.label = l.gradStopOpacity();
    ao.format = [](double v) -> std::optional<QString> { return pctText(v); };
    ao.onStart = o_.onStart;
    ao.onChanged = [this](double a) {
        if (o_.gradient) {
            const auto& st = o_.gradient->stops[clampSelectedStop(selected_, *o_.gradient)];
            setStop(clampSelectedStop(selected_, *o_.gradient), st.copyWith({.color = withAlpha(st.color, a)}));
        }
    };
    auto* alphaSlider = new KvSlider(ao, body_);
    col_->addWidget(alphaSlider);
    col_->addSpacing(int(s8));

    auto* kinds = new KvTabs<std::string>(
        {"linear", "radial", "angular"}, g.kind,
        [this](const std::string& k) {
            if (o_.gradient) set(o_.gradient->copyWith({.kind = k}));
        },
        [](const std::string& k) {
            const auto& t = L10n::of();
            return k == "radial" ? t.gradRadial() : k == "angular" ? t.gradAngular() : t.gradLinear();
        },
        true, body_);
    col_->addWidget(kinds);

    // These stay null for a radial gradient, which has no angle row, and refresh_ tests them
    // before use.
    KvSlider* angleSlider = nullptr;
    KvNumberField* angleField = nullptr;
    if (g.kind != "radial") {
        col_->addSpacing(int(s8));
        auto* row = new QHBoxLayout;
        KvSlider::Options an;
        an.value = g.angle;
        an.min = 0;
        an.max = 360;
        an.label = l.gradAngle();
        // With a range of 0 to 360, this many divisions makes each step one degree.
        an.divisions = 360;
        an.format = [](double v) -> std::optional<QString> { return QString("%1°").arg(std::lround(v)); };
        an.onStart = o_.onStart;
        an.onChanged = [this](double v) {
            if (o_.gradient) set(o_.gradient->copyWith({.angle = v}), false);
        };
        angleSlider = new KvSlider(an, body_);
        row->addWidget(angleSlider, 1, Qt::AlignBottom);
        row->addSpacing(int(s8));
        angleField = new KvNumberField({.value = g.angle,
                                        .onChanged = [this](double v) {
                                            if (o_.gradient) set(o_.gradient->copyWith({.angle = v}), false);
                                        },
                                        .onStart = o_.onStart, .min = 0, .max = 360, .unit = "°", .decimals = 0,
                                        .width = 58},
                                       body_);
        row->addWidget(angleField, 0, Qt::AlignBottom);
        if (o_.angleKit) {
            row->addSpacing(KvScale::ipx(6));
            row->addWidget(new KfDiamond({.state = o_.angleKit->state, .active = o_.angleKit->active,
                                          .onToggle = o_.angleKit->onToggle, .onClear = o_.angleKit->onClear},
                                         body_),
                           0, Qt::AlignBottom);
        }
        col_->addLayout(row);
    }
    col_->addSpacing(int(s8));
    col_->addWidget(new KvActionRow({{"swap_horiz", l.gradReverse(),
                                      [this] {
                                          if (o_.gradient) set(o_.gradient->reversed());
                                      }},
                                     {"bookmark", l.gradSave(),
                                      [this] {
                                          // The sheet closes at some later time, when the editor
                                          // may be gone, so the closing handler checks this
                                          // guarded pointer first.
                                          QPointer<GradientFillEditor> self(this);
                                          auto* sheet = showKvSheet(this, [self](KvSheet* sh) -> QWidget* {
                                              auto* box = new QWidget;
                                              auto* c = new QVBoxLayout(box);
                                              auto* field = new QLineEdit(box);
                                              field->setPlaceholderText(L10n::of().gradName());
                                              c->addWidget(field);
                                              auto* row = new QHBoxLayout;
                                              row->addStretch(1);
                                              row->addWidget(new KvButton(L10n::of().cancel(),
                                                                          [sh] { sh->close(); }, KvButtonKind::ghost));
                                              // Done and the Return key both close the sheet with
                                              // the field's text, while Cancel closes it without a
                                              // value.
                                              auto done = [sh, field] { sh->close(field->text()); };
                                              row->addWidget(new KvButton(L10n::of().done(), done));
                                              QObject::connect(field, &QLineEdit::returnPressed, sh, done);
                                              c->addLayout(row);
                                              field->setFocus();
                                              return box;
                                          }, {.titleOf = [] { return L10n::of().gradSave(); }});
                                          QObject::connect(sheet, &KvSheet::closed, this, [self](const QVariant& v) {
                                              // An invalid value means nothing was submitted.
                                              // Empty text is still a valid value, so it reaches
                                              // saveAs, where gradientSaveName judges it.
                                              if (self && v.isValid()) self->saveAs(v.toString());
                                          });
                                      }}},
                                    false, body_));

    // Presets and saved gradients.
    UserGradients* saved = o_.saved;
    // Without a store the saved list is empty, so no saved chip exists to long-press and the
    // remove closure, which would use the null pointer, is not reached.
    auto* presets = new GradientPresets([this](const GradientSpec& p) { applyPreset(p); },
                                        saved ? saved->state() : NamedGradientList{},
                                        [saved](const std::string& name) { saved->remove(name); }, l.gradMine(), body_);
    col_->addWidget(new KvSection(l.gradPresets(), presets, nullptr, body_));

    // Pushes the current gradient into the widgets just built. The raw pointers stay good because
    // rebuild clears this closure before deleting them. The stop index is clamped afresh on every
    // call, and the units match those used at creation: percent for the position field, a fraction
    // for the sliders of position and opacity.
    refresh_ = [this, kinds, bar, posSlider, posField, stopPicker, alphaSlider, angleSlider, angleField] {
        if (!o_.gradient) return;
        const auto& gg = *o_.gradient;
        const std::size_t k = clampSelectedStop(selected_, gg);
        kinds->setValue(gg.kind);
        bar->setGradient(gg, k);
        posSlider->setValue(gg.stops[k].pos);
        posField->setValue(gg.stops[k].pos * 100);
        stopPicker->setValue(gg.stops[k].color);
        alphaSlider->setValue((gg.stops[k].color >> 24) / 255.0);
        if (angleSlider) angleSlider->setValue(gg.angle);
        if (angleField) angleField->setValue(gg.angle);
    };
}

}  // namespace tessaro
