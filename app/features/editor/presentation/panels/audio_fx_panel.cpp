/*
 * Shows a chain of audio effects together with the fades, and turns gestures into new chains for
 * the host. The editor does not change in_ itself: a handler derives a new list from in_.effects
 * and sends it out, and the controls follow when the host answers with setInputs(). That call runs
 * the refreshers while the set of controls still fits, and otherwise rebuilds the sections. Taps
 * on effects and presets ask for a history step; drags announce themselves through onDragStart and
 * then send changes without one. Chips and band sliders are painted by hand and report a choice
 * without showing it until their owner sets it.
 */
#include "features/editor/presentation/panels/audio_fx_panel.h"

#include <QAccessible>
#include "core/ui/kv_label.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/panel_controls.h"
#include "features/effects/domain/audio_fx_catalog.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

namespace tessaro {
namespace audio_fx_panel_impl {
namespace {

const QColor kYellow = QColor::fromRgba(0xFFFFD60A);

QLabel* afxLabel(const QString& text, const KvTextStyle& style, QWidget* parent) {
    return kvStyledLabel(text, style, parent);
}

// A caption-styled action in yellow ("Reset", "Analyse noise here").
QWidget* yellowAction(const QString& text, const QString& key, std::function<void()> onTap, QWidget* parent,
                      const QString& icon = {}) {
    auto* p = new KvPressable(parent);
    p->setObjectName(key);
    p->setToolTip(text);
    p->setSemanticLabel(text);
    auto* inner = new QWidget(p);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(KvScale::ipx(5));
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(inner);
        const int s = KvScale::ipx(14);
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter ip(&pm);
        kvPaintIcon(ip, kvIcon(icon), QRectF(0, 0, s, s), kYellow);
        // The painter has to finish before the label takes the pixmap, which must not be shared
        // while it is still being drawn on.
        ip.end();
        glyph->setPixmap(pm);
        row->addWidget(glyph);
    }
    row->addWidget(afxLabel(text, KvText::caption().withColor(kYellow), inner));
    p->setChild(inner);
    p->setOnTap(std::move(onTap));
    return p;
}

// A widget and not a layout spacing, so it can be hidden together with the control it belongs to,
// as the apply-all action needs.
QWidget* spacer(int logical, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(KvScale::ipx(logical));
    return w;
}

}  // namespace
}  // namespace audio_fx_panel_impl

using namespace audio_fx_panel_impl;

// ---- chips ----

AfxChips::AfxChips(std::vector<Chip> chips, std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), chips_(std::move(chips)), onSelect_(std::move(onSelect)) {
    // Without tracking, move events arrive only while a button is held, and the hover fill would
    // not follow the pointer.
    setMouseTracking(true);
    // The chips are painted and are not widgets, so assistive tools would see nothing here. Their
    // items come from the same layoutFor() as the painting and are in the order of chips_, which
    // lets activate use the item's index directly.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               const auto rects = layoutFor(width());
                               for (std::size_t i = 0; i < chips_.size() && i < rects.size(); ++i)
                                   out.push_back({.name = chips_[i].label,
                                                  .rect = rects[i],
                                                  .role = QAccessible::RadioButton,
                                                  .checked = selected_ == chips_[i].value});
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               // Calls a local copy, so the function object stays alive even if
                               // the call leads to onSelect_ being replaced.
                               if (auto fn = onSelect_) fn(chips_[std::size_t(i)].value);
                           },
                       .ringRadius = 999});
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needed for the parent layout to ask heightForWidth(); otherwise wrapped rows would get the
    // height of the size hint.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// An empty value leaves no chip marked, as when the settings match no preset. Nothing is reported
// to onSelect_, so a refresh cannot come back as an edit.
void AfxChips::setSelected(const std::optional<QString>& value) {
    if (selected_ == value) return;
    selected_ = value;
    update();
}

// The one source of chip geometry: painting, hit tests, height and accessibility all call it, so
// they agree without a cached layout. Take a scale of 1, a width of 200 and three chips whose text
// is 50 wide without icons: each is 50 + 2 + 20 = 72 wide, the first starts at 0 and the second at
// 78. The third would run from 156 to 228, so it goes to the next row.
std::vector<QRectF> AfxChips::layoutFor(double width) const {
    const KvTextStyle st = KvText::caption().withSize(11.5).withWeight(500);
    const QFontMetricsF fm(st.font());
    const double gap = KvScale::px(6), padX = KvScale::px(10), padY = KvScale::px(6), icon = KvScale::px(12);
    const double h = std::max(fm.height(), icon) + 2 * padY;
    std::vector<QRectF> out;
    double x = 0, y = 0;
    for (const Chip& c : chips_) {
        double w = std::ceil(fm.horizontalAdvance(c.label)) + 2 + 2 * padX + (c.icon.isEmpty() ? 0 : icon + KvScale::px(4));
        // A label wider than the row is cut to the row's width. The lower bound of 1 keeps the
        // chip from getting no width, or a negative one, before the widget has a size.
        w = std::min(w, std::max(width, 1.0));
        // x > 0 stops a chip that already starts a row from wrapping again, which would leave an
        // empty row above it.
        if (x > 0 && x + w > width) x = 0, y += h + gap;
        out.emplace_back(x, y, w, h);
        x += w + gap;
    }
    return out;
}

// All chips have the same height and the rows run downwards, so the bottom of the last chip is the
// bottom of the whole. No chips means a height of 0.
int AfxChips::heightForWidth(int w) const {
    const auto rects = layoutFor(w);
    return rects.empty() ? 0 : static_cast<int>(std::ceil(rects.back().bottom()));
}

// The height belongs to this assumed width; at the real width the layout goes by heightForWidth().
QSize AfxChips::sizeHint() const { return {KvScale::ipx(280), heightForWidth(KvScale::ipx(280))}; }

// Rectangles are rounded outwards to whole pixels. Keys should be unique, since a repeated key
// keeps just the last rectangle.
std::map<QString, QRect> AfxChips::keyedRects() const {
    std::map<QString, QRect> out;
    const auto rects = layoutFor(width());
    for (std::size_t i = 0; i < chips_.size(); ++i) out[chips_[i].key] = rects[i].toAlignedRect();
    return out;
}

std::vector<KvPiece> AfxChips::actingPieces() const { return kvPiecesOf(keyedRects()); }

// Gives -1 for the gaps between chips and the free space at the end of a row, so callers must test
// the index before using it.
int AfxChips::chipAt(QPointF pos) const {
    const auto rects = layoutFor(width());
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos)) return static_cast<int>(i);
    return -1;
}

void AfxChips::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto rects = layoutFor(width());
    const KvTextStyle st = KvText::caption().withSize(11.5).withWeight(500);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const Chip& c = chips_[i];
        const bool on = selected_ && *selected_ == c.value;
        const QRectF r = rects[i];
        QColor fill = KvColors::fg();
        // Opaque for the chosen chip, whose ink then turns to the background colour; 0.1 under the
        // pointer and 0.06 at rest. Being chosen wins over hovering.
        fill.setAlphaF(on ? 1.f : (static_cast<int>(i) == hovered_ ? 0.1f : 0.06f));
        p.setPen(on ? Qt::NoPen : QPen(KvColors::stroke(), 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the one-pixel outline inside the chip, where it is not cut
        // off at the widget's edge.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), KvScale::px(8), KvScale::px(8));
        const QColor ink = on ? KvColors::bg() : KvColors::text();
        // These insets, and the icon size and gap below, repeat the numbers in layoutFor(). Change
        // them together, or the label no longer fits the width measured for it.
        QRectF text = r.adjusted(KvScale::px(10), 0, -KvScale::px(10), 0);
        if (!c.icon.isEmpty()) {
            const double s = KvScale::px(12);
            kvPaintIcon(p, kvIcon(c.icon), QRectF(text.left(), r.center().y() - s / 2, s, s), ink);
            text.setLeft(text.left() + s + KvScale::px(4));
        }
        kvDrawText(p, text, st.withColor(ink), c.label, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The chip under the release point counts. A chip that is already selected is reported too, so the
// receiver has to cope with a repeated choice.
void AfxChips::mouseReleaseEvent(QMouseEvent* e) {
    const int i = chipAt(e->position());
    if (i >= 0 && onSelect_) onSelect_(chips_[static_cast<std::size_t>(i)].value);
}

void AfxChips::mouseMoveEvent(QMouseEvent* e) {
    const int i = chipAt(e->position());
    // Repaints when the pointer passes from one chip to another or into a gap, not on every move.
    if (i != hovered_) {
        hovered_ = i;
        setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

// No move event arrives once the pointer is outside, so the last hovered chip has to be cleared
// here.
void AfxChips::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

// One widget carries many chips, so the usual single tooltip cannot serve; the text is picked by
// position. Returning true marks the event as handled even over a gap, where an old tooltip is
// taken down.
bool AfxChips::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = chipAt(help->pos());
        if (i >= 0) QToolTip::showText(help->globalPos(), chips_[static_cast<std::size_t>(i)].label, this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// ---- band slider ----

VSlider::VSlider(const QString& label, double gain, std::function<void(double)> onChanged,
                 std::function<void()> onStart, QWidget* parent)
    : QWidget(parent), label_(label), gain_(gain), onChanged_(std::move(onChanged)), onStart_(std::move(onStart)) {
    setFixedHeight(KvScale::ipx(64));
    setCursor(Qt::SizeVerCursor);
    // One item, the band: Up and Down step its gain by a decibel, as a drag would.
    kvMakeItems(this, {.items =
                           [this] {
                               return std::vector<KvAccessItem>{
                                   {.name = label_,
                                    .rect = QRectF(rect()),
                                    .role = QAccessible::Slider,
                                    .value = KvAccessValue{.value = gain_, .min = -12, .max = 12, .step = 1},
                                    .valueText = eqGainText(gain_)}};
                           },
                       .name = [this] { return label_; },
                       .role = QAccessible::Grouping,
                       .ringRadius = 6,
                       .setValue =
                           [this](int, double v) {
                               // Same order as in a drag: the start is announced before the
                               // change, so the host can take its undo point from the old value.
                               // gain_ itself waits for setGain().
                               if (onStart_) onStart_();
                               if (onChanged_) onChanged_(v);
                           }});
    // Named once it speaks through the kit: an interface asked for earlier would stay plain.
    setAccessibleName(label_);
    setAccessibleDescription(eqGainText(gain_));
}

// Does not call onChanged_, so values coming from the host do not go back to it as edits. The
// spoken description is renewed here because it is a stored text, unlike the item's value, which
// is read on demand.
void VSlider::setGain(double gain) {
    if (gain_ == gain) return;
    gain_ = gain;
    setAccessibleDescription(eqGainText(gain_));
    update();
}

QSize VSlider::sizeHint() const { return {KvScale::ipx(24), KvScale::ipx(64)}; }

// Works in unscaled units, with 6 left free at both ends for the knob. For a height of 64, a gain
// of 0 gives a fraction of 0.5 and y = 58 - 26 = 32, the middle; +12 gives 6 and -12 gives 58. A
// gain of +6 is 0.75, so y is 19 and the fill runs from 19 to 32.
void VSliderPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    const double cx = w / 2;
    const double a = fraction;
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(QPointF(cx - 1.5, 6), QPointF(cx + 1.5, h - 6)), 1.5, 1.5);
    p.fillRect(QRectF(cx - 4, h / 2 - 0.5, 8, 1), zero);
    const double y = (h - 6) - a * (h - 12);
    p.setBrush(fill);
    // The fill starts at the zero line, so its ends swap when the gain is negative; min and max
    // keep the rectangle from turning inside out.
    p.drawRoundedRect(QRectF(QPointF(cx - 1.5, std::min(h / 2, y)), QPointF(cx + 1.5, std::max(h / 2, y))), 1.5, 1.5);
    // A slightly larger dark disc under the knob leaves a thin rim around it.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(QPointF(cx, y), 5, 5);
    p.setBrush(knob);
    p.drawEllipse(QPointF(cx, y), 4.5, 4.5);
}

void VSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter is scaled and the size below is divided by the same factor, so the drawing fills
    // the widget at any scale.
    p.scale(KvScale::factor(), KvScale::factor());
    QColor track = KvColors::fg();
    track.setAlphaF(0.14f);
    QColor zero = KvColors::fg();
    zero.setAlphaF(0.3f);
    // The range of -12 to 12 maps to 0 to 1; a gain outside it leaves the knob at the end of the
    // track.
    VSliderPainter{.fraction = std::clamp((gain_ + 12) / 24, 0.0, 1.0),
                   .track = track,
                   .fill = KvColors::fg(),
                   .knob = Qt::white,
                   .zero = zero}
        .paint(p, QSizeF(width() / KvScale::factor(), height() / KvScale::factor()));
}

// Position and height are both brought to unscaled units before eqGainAt() compares them. The
// result is only reported; the knob moves when the owner calls setGain().
void VSlider::updateFrom(double yPx) {
    const double g = eqGainAt(yPx / KvScale::factor(), height() / KvScale::factor());
    if (onChanged_) onChanged_(g);
}

// A press already sets the gain at that point, without waiting for a move, so the start has to be
// announced first.
void VSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (onStart_) onStart_();
    updateFrom(e->position().y());
}

void VSlider::mouseMoveEvent(QMouseEvent* e) {
    // Tests buttons() because button() names no button in a move event.
    if (e->buttons() & Qt::LeftButton) updateFrom(e->position().y());
}

// ---- equaliser bands ----

EqBands::EqBands(const std::array<double, 10>& gains, std::function<void(int band, double gain)> onBand,
                 std::function<void()> onDragStart, QWidget* parent)
    : QWidget(parent) {
    setObjectName("afx-eq-bands");
    auto* bands = this;
    auto* row = new QHBoxLayout(bands);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The same index picks the gain, the frequency and the slider, so gains, kEqBandHz and
    // sliders_ must stay in one order.
    for (int i = 0; i < 10; ++i) {
        auto* cell = new QWidget(bands);
        auto* cc = new QVBoxLayout(cell);
        cc->setContentsMargins(0, 0, 0, 0);
        cc->setSpacing(KvScale::ipx(3));
        auto* s = new VSlider(
            QString::number(kEqBandHz[static_cast<std::size_t>(i)]) + " Hz", gains[static_cast<std::size_t>(i)],
            [onBand, i](double g) { onBand(i, g); }, onDragStart, cell);
        s->setObjectName(QString("afx-eq-band-%1").arg(i));
        sliders_.push_back(s);
        cc->addWidget(s);
        auto caption = KvText::caption().withSize(9).withColor(KvColors::textFaint());
        auto* cap = afxLabel(eqBandCaption(kEqBandHz[static_cast<std::size_t>(i)]), caption, cell);
        cap->setAlignment(Qt::AlignHCenter);
        cc->addWidget(cap);
        row->addWidget(cell, 1, Qt::AlignBottom);
    }
}

// Goes through setGain(), so setting all ten bands reports nothing back.
void EqBands::setGains(const std::array<double, 10>& gains) {
    for (std::size_t i = 0; i < sliders_.size(); ++i) sliders_[i]->setGain(gains[i]);
}

// ---- editor ----

AudioFxEditor::AudioFxEditor(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
    setObjectName("afx-editor");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Recorded before the first build, so that a following setInputs() with the same set of
    // controls refreshes instead of building again.
    shape_ = shapeOf(in_);
    rebuild();
}

// Collects what decides which controls exist and leaves out their values. Turning on "denoise"
// adds its id and brings a rebuild; moving its intensity changes nothing here, so the slider under
// the finger survives the drag.
AudioFxEditor::Shape AudioFxEditor::shapeOf(const Inputs& in) const {
    Shape s;
    s.parts = in.parts;
    // The equaliser and pitch are left out because their sections have the same controls with or
    // without the effect.
    for (const char* id : {"denoise", "deesser", "normalize", "compressor"})
        if (AudioFxList::byId(in.effects, id)) s.present.insert(id);
    if (const AudioFx* c = AudioFxEdits::currentCreative(in.effects)) s.creative = c->id;
    s.applyAllLabel = in.applyAllLabel.value_or(QString());
    s.volume = in.volume;
    return s;
}

void AudioFxEditor::setInputs(Inputs inputs) {
    // Replaced first, because the shape, the refreshers and the section builders all read in_.
    in_ = std::move(inputs);
    const Shape next = shapeOf(in_);
    if (next == shape_) {
        refresh();
        return;
    }
    shape_ = next;
    rebuild();
}

void AudioFxEditor::refresh() {
    for (auto& f : refreshers_) f();
}

// in_.effects stays as it was, so the next edit builds on this one only after the host has passed
// the new chain to setInputs(). history is true for a choice that is a step of its own and false
// inside a drag.
void AudioFxEditor::send(const AudioFxChain& list, bool history) {
    if (in_.onChanged) in_.onChanged(list, history);
}

void AudioFxEditor::put(const AudioFx& fx, bool history) { send(AudioFxList::put(in_.effects, fx), history); }

// eqSet() may give no chain, in which case nothing is sent.
void AudioFxEditor::setEqGains(const std::array<double, 10>& gains, bool history) {
    // Removing the effect follows the call's history flag too, so a drag through 0 stays one step.
    if (auto next = AudioFxEdits::eqSet(in_.effects, gains)) send(*next, history);
}

void AudioFxEditor::rebuild() {
    // The refreshers capture raw pointers to the old controls, so they must be gone before those
    // are removed.
    refreshers_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (lookups must not find the old controls); deleted later,
            // since a tap on one of them may be what asked for the rebuild.
            w->hide();
            w->setParent(nullptr);
            if (w != in_.volume) w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
    const bool sound = in_.parts.count(AudioFxPart::sound) > 0;
    const bool creative = in_.parts.count(AudioFxPart::creative) > 0;
    if (sound) {
        column_->addWidget(volumeSection());
        column_->addWidget(eqSection());
        column_->addWidget(pitchSection());
        column_->addWidget(cleanSection());
    }
    // Without the sound sections the creative one stands alone and has to carry the compare
    // switch, which volumeSection() holds otherwise.
    if (creative) column_->addWidget(creativeSection(!sound));
    if (in_.applyAllLabel) {
        auto* gap = spacer(14, this);
        auto* action = yellowAction(
            *in_.applyAllLabel, "afx-apply-all",
            [this] {
                Haptics::tap();
                if (in_.onApplyAll) in_.onApplyAll();
            },
            this, "checklist");
        column_->addWidget(gap);
        column_->addWidget(action, 0, Qt::AlignLeft);
        // Shown or hidden in place: the first effect of a drag must not rebuild the panel.
        auto sync = [this, gap, action] {
            const bool on = applyAllShown(bool(in_.onApplyAll), in_.applyAllLabel.has_value(), in_.effects,
                                          in_.fadeInMs, in_.fadeOutMs);
            gap->setVisible(on);
            action->setVisible(on);
        };
        sync();
        refreshers_.push_back(sync);
    }
    // Takes up the spare height, so the sections stay together at the top.
    column_->addStretch(1);
}

QWidget* AudioFxEditor::compareSwitch() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, KvScale::ipx(4), 0, 0);
    auto* sw = new KvRowSwitch(L10n::of().afxCompare(), in_.bypass, [this](bool on) {
        if (in_.onBypass) in_.onBypass(on);
    });
    sw->setObjectName("afx-compare");
    col->addWidget(sw);
    // Shown or hidden in place: a first move of the equaliser fills an empty chain without
    // changing the shape, so no rebuild would bring the switch in.
    auto sync = [this, sw, box] {
        sw->setValue(in_.bypass);
        box->setVisible(!in_.effects.empty());
    };
    sync();
    refreshers_.push_back(sync);
    return box;
}

QWidget* AudioFxEditor::volumeSection() {
    const L10n& l = L10n::of();
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (in_.volume) {
        // Adding the host's widget here makes the new body its parent. After a rebuild this also
        // takes it out of the old section, whose deletion is still pending and would otherwise
        // take the widget with it.
        col->addWidget(in_.volume);
        // A change of parent hides a widget, so it has to be shown again.
        in_.volume->show();
        col->addWidget(spacer(8, body));
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(KvScale::ipx(12));
    // The flag in selects both the callback and the field to read back. The callback is looked up
    // at the time of the change, so one replaced through setInputs() is used at once. The range is
    // 0 to 3000 milliseconds.
    auto fade = [this, body](const QString& label, const char* key, int value, bool in) {
        KvSlider::Options o;
        o.value = value;
        o.min = 0;
        o.max = 3000;
        o.label = label;
        o.format = [](double v) { return std::optional<QString>(fadeSecondsText(static_cast<int>(std::lround(v)))); };
        o.onStart = [this] {
            if (in_.onDragStart) in_.onDragStart();
        };
        o.onChanged = [this, in](double v) {
            const int ms = fadeRounded(v);
            auto& cb = in ? in_.onFadeIn : in_.onFadeOut;
            if (cb) cb(ms, false);
        };
        auto* s = new KvSlider(o, body);
        s->setObjectName(key);
        refreshers_.push_back([this, s, in] { s->setValue(in ? in_.fadeInMs : in_.fadeOutMs); });
        return s;
    };
    row->addWidget(fade(l.audioFadeIn(), "afx-fade-in", in_.fadeInMs, true), 1);
    row->addWidget(fade(l.audioFadeOut(), "afx-fade-out", in_.fadeOutMs, false), 1);
    col->addLayout(row);
    col->addWidget(compareSwitch());
    return new KvSection(l.musicVolume(), body, nullptr, this);
}

QWidget* AudioFxEditor::eqSection() {
    const L10n& l = L10n::of();
    // Keeps l by reference and lives on inside the refresher below, so the object from L10n::of()
    // has to outlast this panel. A preset without a label here is shown under its own name.
    auto presetLabel = [&l](std::string_view name) -> QString {
        if (name == "flat") return l.afxEqFlat();
        if (name == "voice") return l.trackVoice();
        if (name == "music") return l.trackMusic();
        if (name == "podcast") return l.csPodcast();
        if (name == "bass") return l.afxEqBass();
        return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    };
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bands = new EqBands(
        AudioFxCatalog::eqGains(effect("eq")),
        [this](int i, double g) {
            // Starts from the gains in the current inputs, not from those at build time, so moving
            // one band keeps what was set on the other nine.
            auto next = AudioFxCatalog::eqGains(effect("eq"));
            next[static_cast<std::size_t>(i)] = g;
            setEqGains(next, false);
        },
        [this] {
            if (in_.onDragStart) in_.onDragStart();
        },
        body);
    col->addWidget(bands);
    col->addWidget(spacer(8, body));
    std::vector<AfxChips::Chip> chips;
    for (const EqPreset& p : AudioFxCatalog::eqPresets()) {
        const QString name = QString::fromUtf8(p.name.data(), static_cast<int>(p.name.size()));
        // The chip's value is the catalogue name and only its label is translated; the tap handler
        // needs the name to look up the gains.
        chips.push_back({name, presetLabel(p.name), "afx-eq-preset-" + name, {}});
    }
    auto* presetChips = new AfxChips(chips, [this](const QString& v) {
        Haptics::tap();
        setEqGains(AudioFxEdits::eqPresetGains(v.toStdString()), true);
    });
    presetChips->setObjectName("afx-eq-presets");
    col->addWidget(presetChips);
    auto* header = afxLabel({}, KvText::caption().withSize(10), this);
    header->setObjectName("afx-eq-preset-label");
    auto sync = [this, bands, presetChips, header, presetLabel] {
        const auto g = AudioFxCatalog::eqGains(effect("eq"));
        bands->setGains(g);
        // The preset is worked out from the gains and not remembered, so moving a band off a
        // preset changes the header to the custom text and clears the chip, and moving it back
        // restores both.
        const auto preset = AudioFxCatalog::eqPresetOf(g);
        presetChips->setSelected(preset ? std::optional<QString>(QString::fromStdString(*preset)) : std::nullopt);
        header->setText(preset ? presetLabel(*preset) : L10n::of().ncCustom());
    };
    sync();
    refreshers_.push_back(sync);
    return new KvSection(l.afxEq(), body, header, this);
}

QWidget* AudioFxEditor::pitchSection() {
    const L10n& l = L10n::of();
    auto* trailing = new QWidget(this);
    auto* tr = new QHBoxLayout(trailing);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(KvScale::ipx(10));
    auto* value = afxLabel({}, KvText::mono().withSize(11), trailing);
    value->setObjectName("afx-pitch-value");
    tr->addWidget(value);
    // Removes the effect from the chain instead of storing a pitch of 0, as one history step.
    auto* reset = yellowAction(l.edReset(), "afx-pitch-reset", [this] { send(AudioFxList::without(in_.effects, "pitch"), true); },
                               trailing);
    tr->addWidget(reset);
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(6));
    auto* hint = afxLabel(l.afxPitchHint(), KvText::caption(), body);
    hint->setWordWrap(true);
    col->addWidget(hint);
    KvSlider::Options o;
    o.min = -12;
    o.max = 12;
    // 24 divisions over the range from -12 to 12 give steps of 1.
    o.divisions = 24;
    o.value = AudioFxCatalog::pitchOf(effect("pitch"));
    o.onStart = [this] {
        if (in_.onDragStart) in_.onDragStart();
    };
    o.onChanged = [this](double v) {
        // pitchMoved() may give no chain, and then the host hears nothing.
        if (auto next = AudioFxEdits::pitchMoved(in_.effects, v)) send(*next, false);
    };
    auto* slider = new KvSlider(o, body);
    slider->setObjectName("afx-pitch");
    slider->setAccessibleName(l.afxPitch());  // the section's title says what it sets
    col->addWidget(slider);
    auto sync = [this, value, reset, slider] {
        const double x = AudioFxCatalog::pitchOf(effect("pitch"));
        value->setText(L10n::of().afxPitchValue(pitchNumber(x)));
        // At 0 there is nothing to reset, so the action is hidden.
        reset->setVisible(x != 0);
        slider->setValue(x);
    };
    sync();
    refreshers_.push_back(sync);
    return new KvSection(l.afxPitch(), body, trailing, this);
}

KvSlider* AudioFxEditor::intensitySlider(const std::string& id, bool keyed) {
    KvSlider::Options o;
    o.min = 0;
    o.max = 1;
    o.label = L10n::of().cgFilterIntensity();
    // An effect missing from the chain is shown at full intensity.
    o.value = effect(id) ? effect(id)->intensity : 1;
    o.format = [](double v) { return std::optional<QString>(percentText(v)); };
    o.onStart = [this] {
        if (in_.onDragStart) in_.onDragStart();
    };
    o.onChanged = [this, id](double v) {
        // Stored in hundredths: 0.437 becomes 43.7, rounds to 44 and is kept as 0.44. If the
        // effect has left the chain in the meantime, the change is dropped and does not add it
        // again.
        if (const AudioFx* fx = effect(id)) put(fx->copyWith({.intensity = std::round(v * 100) / 100}), false);
    };
    auto* s = new KvSlider(o, this);
    if (keyed) s->setObjectName(QString::fromStdString("afx-intensity-" + id));
    refreshers_.push_back([this, s, id] {
        if (const AudioFx* fx = effect(id)) s->setValue(fx->intensity);
    });
    return s;
}

// key is kept as a bare pointer in the handlers, so pass a string literal or something else that
// outlives the slider. fallback is what the slider shows while the effect or the parameter is
// missing; it is not written to the chain until the user moves the slider. text shapes the shown
// value and write the stored one.
KvSlider* AudioFxEditor::paramSlider(const std::string& id, const QString& label, const char* key, double min,
                                     double max, double fallback, std::function<QString(double)> text,
                                     std::function<Json(double)> write, std::optional<int> divisions) {
    // Used for the first value and by the refresher, so a stored number outside the range is
    // clamped the same way in both.
    auto read = [this, id, key, min, max, fallback] {
        const AudioFx* fx = effect(id);
        return std::clamp(fx ? fx->num(key, fallback) : fallback, min, max);
    };
    KvSlider::Options o;
    o.min = min;
    o.max = max;
    o.label = label;
    o.divisions = divisions;
    o.value = read();
    o.format = [text](double v) { return std::optional<QString>(text(v)); };
    o.onStart = [this] {
        if (in_.onDragStart) in_.onDragStart();
    };
    o.onChanged = [this, id, key, write](double v) {
        if (const AudioFx* fx = effect(id)) put(fx->withParam(key, write(v)), false);
    };
    auto* s = new KvSlider(o, this);
    refreshers_.push_back([s, read] { s->setValue(read()); });
    return s;
}

QWidget* AudioFxEditor::cleanSection() {
    const L10n& l = L10n::of();
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Adds the switch and tells the caller whether the effect is on, which decides if its controls
    // are built below. Switching changes the shape, so the controls come and go through a rebuild.
    auto toggleRow = [this, col](const QString& label, const char* key, const std::string& id) {
        auto* sw = new KvRowSwitch(label, effect(id) != nullptr, [this, id](bool on) {
            Haptics::tap();
            send(AudioFxEdits::toggled(in_.effects, id, on), true);
        });
        sw->setObjectName(key);
        col->addWidget(sw);
        return effect(id) != nullptr;
    };
    auto gap = [col, body](int pts) { col->addWidget(spacer(pts, body)); };
    // Stores a whole number, not a fraction that merely looks whole in the label: -13.6 is kept as
    // -14.
    auto integer = [](double v) { return Json(static_cast<long>(std::lround(v))); };

    if (toggleRow(l.audioDenoise(), "afx-denoise", "denoise")) {
        col->addWidget(intensitySlider("denoise", false));
        gap(4);
        auto* row = new QHBoxLayout;
        auto* profile = afxLabel(noiseProfileText(*effect("denoise"), l), KvText::caption().withSize(10), body);
        profile->setWordWrap(true);
        profile->setObjectName("afx-noise-profile");
        row->addWidget(profile, 1);
        row->addSpacing(KvScale::ipx(8));
        row->addWidget(yellowAction(l.afxNoiseProfileHere(), "afx-noise-here",
                                    [this] {
                                        Haptics::tap();
                                        const AudioFx* fx = effect("denoise");
                                        // Needs both the effect and a host that can tell the time
                                        // in the source; otherwise the tap changes nothing.
                                        if (!fx || !in_.sourceTimeMs) return;
                                        put(fx->withParam("profileAt", static_cast<long long>(in_.sourceTimeMs())), true);
                                    },
                                    body));
        col->addLayout(row);
        // Storing a new position keeps the shape, so the text is renewed here and not by a
        // rebuild.
        refreshers_.push_back([this, profile] {
            if (const AudioFx* fx = effect("denoise")) profile->setText(noiseProfileText(*fx, L10n::of()));
        });
        gap(8);
    }
    if (toggleRow(l.afxDeesser(), "afx-deesser", "deesser")) {
        col->addWidget(intensitySlider("deesser", false));
        gap(8);
    }
    if (toggleRow(l.afxNormalize(), "afx-normalize", "normalize")) {
        // 16 divisions over the range from -24 to -8 give steps of 1.
        col->addWidget(paramSlider("normalize", l.afxNormalizeTarget(), "lufs", -24, -8, -14, lufsText, integer, 16));
        gap(8);
    }
    if (toggleRow(l.afxCompressor(), "afx-compressor", "compressor")) {
        gap(8);
        std::vector<AfxChips::Chip> chips;
        for (const CompressorPreset& p : AudioFxCatalog::compressorPresets()) {
            const QString name = QString::fromUtf8(p.name.data(), static_cast<int>(p.name.size()));
            const QString label = p.name == "light"   ? l.afxCompLight()
                                  : p.name == "voice" ? l.trackVoice()
                                  : p.name == "podcast" ? l.csPodcast()
                                                        : l.afxCompStrong();
            chips.push_back({name, label, "afx-comp-preset-" + name, {}});
        }
        auto* presets = new AfxChips(chips, [this](const QString& v) {
            Haptics::tap();
            if (const AudioFx* fx = effect("compressor")) put(AudioFxEdits::withCompressorPreset(*fx, v.toStdString()), true);
        });
        presets->setObjectName("afx-comp-presets");
        // Compares the effect's current parameters with the presets, so dragging a slider below
        // away from a preset clears the chip.
        auto syncPreset = [this, presets] {
            const AudioFx* fx = effect("compressor");
            const auto p = fx ? AudioFxCatalog::compressorPresetOf(*fx) : std::nullopt;
            presets->setSelected(p ? std::optional<QString>(QString::fromStdString(*p)) : std::nullopt);
        };
        syncPreset();
        refreshers_.push_back(syncPreset);
        col->addWidget(presets);
        auto dbText = [](double v) { return QString::number(std::lround(v)) + " dB"; };
        auto msText = [](double v) { return QString::number(std::lround(v)) + " ms"; };
        auto ratioText = [](double v) { return fmtDecimal(v, 1) + " : 1"; };
        // Rounds to one decimal: 3.14 becomes 31.4, then 31, and is stored as 3.1.
        auto tenth = [](double v) { return Json(std::round(v * 10) / 10); };
        // Rounds to the nearest ten, with halves going up: 154 is stored as 150 and 155 as 160.
        auto tens = [](double v) { return Json(static_cast<long>(std::lround(v / 10) * 10)); };
        gap(6);
        col->addWidget(paramSlider("compressor", l.afxThreshold(), "th", -40, 0, -18, dbText, integer));
        gap(6);
        col->addWidget(paramSlider("compressor", l.afxRatio(), "ratio", 1, 10, 3, ratioText, tenth));
        gap(6);
        col->addWidget(paramSlider("compressor", l.afxAttack(), "att", 1, 50, 10, msText, integer));
        gap(6);
        col->addWidget(paramSlider("compressor", l.afxRelease(), "rel", 20, 500, 150, msText, tens));
        gap(8);
    }
    return new KvSection(l.afxClean(), body, nullptr, this);
}

QWidget* AudioFxEditor::creativeSection(bool alone) {
    const L10n& l = L10n::of();
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // "none" is a chip like the others, so creativeChosen() must accept it as a choice.
    std::vector<AfxChips::Chip> chips{{"none", l.bgNone(), "afx-creative-none", {}}};
    for (const AudioFxDef& def : AudioFxCatalog::creative()) {
        const QString id = QString::fromStdString(def.id);
        chips.push_back({id, audioFxLabel(def.id, l), "afx-creative-" + id, QString::fromStdString(def.icon)});
    }
    auto* row = new AfxChips(chips, [this](const QString& v) {
        Haptics::tap();
        send(AudioFxEdits::creativeChosen(in_.effects, v.toStdString()), true);
    });
    row->setObjectName("afx-creative");
    const AudioFx* current = AudioFxEdits::currentCreative(in_.effects);
    // Set once and without a refresher: the creative effect's id is part of the shape, so another
    // choice rebuilds this row.
    row->setSelected(QString::fromStdString(current ? current->id : "none"));
    col->addWidget(row);
    if (current) {
        // A copy of its own, since the slider handlers outlive this call and current points to
        // data that setInputs() replaces.
        const std::string id = current->id;
        col->addWidget(spacer(10, body));
        col->addWidget(intensitySlider(id, true));
        auto msText = [](double v) { return QString::number(std::lround(v)) + " ms"; };
        auto hundredth = [](double v) { return Json(std::round(v * 100) / 100); };
        // Echo, reverb and robot have parameters of their own here; another creative effect gets
        // the intensity slider alone.
        if (id == "echo") {
            col->addWidget(spacer(6, body));
            // The delay is stored in tens, so 324 becomes 320, while the feedback below keeps two
            // decimals and stops at 0.8.
            col->addWidget(paramSlider("echo", l.afxEchoDelay(), "ms", 80, 800, 320, msText,
                                       [](double v) { return Json(static_cast<long>(std::lround(v / 10) * 10)); }));
            col->addWidget(spacer(6, body));
            col->addWidget(paramSlider("echo", l.afxEchoFeedback(), "fb", 0, 0.8, 0.35, percentText, hundredth));
        } else if (id == "reverb") {
            col->addWidget(spacer(6, body));
            col->addWidget(paramSlider("reverb", l.afxReverbSize(), "size", 0, 1, 0.5, percentText, hundredth));
        } else if (id == "robot") {
            col->addWidget(spacer(6, body));
            col->addWidget(paramSlider(
                "robot", l.afxPitch(), "hz", 30, 300, 90, [](double v) { return QString::number(std::lround(v)) + " Hz"; },
                [](double v) { return Json(static_cast<long>(std::lround(v))); }));
        }
    }
    if (alone) {
        auto* compare = compareSwitch();
        // Replaces the switch's usual top margin of 4 with 12, to set it apart from the chips or
        // sliders above.
        compare->layout()->setContentsMargins(0, KvScale::ipx(12), 0, 0);
        col->addWidget(compare);
    }
    return new KvSection(alone ? l.afxSoundEffects() : l.afxCreative(), body, nullptr, this);
}

}  // namespace tessaro
