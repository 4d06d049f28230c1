/*
 * Lets the user pick a colour from a scrolling strip of swatches, an eyedropper, or an unfolding
 * panel with sliders and a hex field. Edits do not change the picker's own value: they are
 * reported through onChanged, and the value moves when setValue() is called, which then refreshes
 * the strip, the sliders and the hex field together. The strip and the sliders are painted by
 * hand, so they also describe their parts to accessibility through kvMakeItems(). Where onStart is
 * set, it is called before the first change of an edit made by swatch, slider or hex field.
 */
#include "core/ui/color_picker.h"

#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_access.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/color_picker_model.h"
#include "l10n/l10n.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

namespace {

constexpr double kSwatch = 30;
constexpr double kSwatchGap = 8;
// The 30-unit swatch plus a margin of 2 above and below.
constexpr double kStripHeight = 34;

// The painted strip: swatches, then the eyedropper and unfold buttons.
class SwatchStrip : public QWidget, public KvPaintedPieces {
public:
    explicit SwatchStrip(KvColorPicker* picker) : QWidget(picker), picker_(picker) {
        setFixedHeight(KvScale::ipx(kStripHeight));
        kvMakeItems(this, {.items = [this] { return accessItems(); },
                           .activate = [this](int i) { press(i); },
                           .ringRadius = kSwatch / 2,
                           .reveal =
                               [this](int i) {
                                   const QRect r = slot(i);
                                   // The strip sits inside a scroll area, so a piece may be out of
                                   // sight. This climbs to the nearest one and scrolls with a
                                   // swatch's width as margin, which brings part of the neighbour
                                   // into view too.
                                   for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                                       if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                                           scroll->ensureVisible(r.center().x(), r.center().y(), r.width(), 0);
                                           break;
                                       }
                               }});
    }
    // Swatches by their colour as hex, then the eyedropper and the unfold toggle.
    std::vector<KvAccessItem> accessItems() const {
        std::vector<KvAccessItem> out;
        const L10n& l = L10n::of();
        const auto& list = picker_->shownSwatches();
        // valueOf_ is assigned after the constructor has registered this callback, so the items
        // must also work without it.
        const Argb value = valueOf_ ? valueOf_() : 0;
        // Both bounds are needed because setValue() replaces the list before relayout() updates
        // count_.
        for (int i = 0; i < count_ && i < int(list.size()); ++i) {
            const Argb c = list[std::size_t(i)];
            const QString name = (c >> 24) == 0 ? l.a11yTransparent() : QString::fromStdString(hexColor(c));
            out.push_back({.name = name, .rect = slot(i), .selected = (c & 0xFFFFFF) == (value & 0xFFFFFF)});
        }
        int i = count_;
        if (eyedropper_) out.push_back({.name = l.edEyedropper(), .rect = slot(i++), .role = QAccessible::Button});
        out.push_back({.name = l.a11yColorEdit(), .rect = slot(i), .role = QAccessible::Button,
                       .checked = picker_->isOpen()});
        return out;
    }
    // Decodes the index order that accessItems() builds. With 12 swatches and an eyedropper, 0 to
    // 11 are swatches, 12 is the eyedropper and 13 the unfold button; without the eyedropper, 12
    // unfolds. Keep the two methods in step.
    void press(int i) {
        if (i < count_) {
            const auto& list = picker_->shownSwatches();
            if (i >= 0 && i < int(list.size())) picker_->choose(withAlphaOf(list[std::size_t(i)], valueOf_()));
        } else if (eyedropper_ && i == count_) {
            picker_->pickFromEyedropper();
        } else {
            picker_->toggleOpen();
        }
    }
    void relayout(int count, bool eyedropper) {
        count_ = count;
        eyedropper_ = eyedropper;
        const int n = count_ + (eyedropper_ ? 1 : 0) + 1;
        // The extra 4 is a margin of 2 at both ends. For 12 swatches and an eyedropper n is 14, so
        // the width is 420 + 104 + 4 = 528 logical units; the last slot starts at 496 and ends at
        // 526. Rounding up keeps its edge from being cut.
        setFixedWidth(int(std::ceil(KvScale::px(n * kSwatch + (n - 1) * kSwatchGap + 4))));
        update();
    }
    // The one source of geometry for painting, hit testing, focus and accessibility. At scale 1,
    // slot 3 starts at x = 2 + 3 * 38 = 116. toAlignedRect() rounds outwards, so a fractional
    // scale does not shrink the target.
    QRect slot(int i) const {
        const double x = KvScale::px(2 + i * (kSwatch + kSwatchGap));
        const double y = (height() - KvScale::px(kSwatch)) / 2;
        return QRectF(x, y, KvScale::px(kSwatch), KvScale::px(kSwatch)).toAlignedRect();
    }
    // The keys are a contract with mouseReleaseEvent(), which tells the pieces apart by them. QMap
    // sorts by text, so swatch-10 comes before swatch-2 and iteration does not follow the order on
    // screen.
    QMap<QString, QRect> keyed() const {
        QMap<QString, QRect> out;
        for (int i = 0; i < count_; ++i) out.insert(QString("swatch-%1").arg(i), slot(i));
        int i = count_;
        if (eyedropper_) out.insert("eyedropper", slot(i++));
        out.insert("unfold", slot(i));
        return out;
    }
    std::vector<KvPiece> actingPieces() const override { return kvPiecesOf(keyed()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& list = picker_->shownSwatches();
        const Argb value = valueOf_();
        for (int i = 0; i < count_; ++i) {
            // The inset makes room for the outline, half of which falls outside the ellipse: 1.25
            // pixels for the chosen swatch's 2.5 pen at scale 1.
            const QRectF r = QRectF(slot(i)).adjusted(1.5, 1.5, -1.5, -1.5);
            p.setBrush(QColor::fromRgba(list[i]));
            if (sameColor(list[i], value)) {
                p.setPen(QPen(Qt::white, KvScale::px(2.5)));
            } else {
                p.setPen(QPen(KvColors::stroke(), 1));
            }
            p.drawEllipse(r);
        }
        int i = count_;
        if (eyedropper_) {
            const QRectF r = QRectF(slot(i++)).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setBrush(KvColors::surfaceHigh());
            p.setPen(QPen(KvColors::stroke(), 1));
            p.drawEllipse(r);
            // A pipette: a slanted stem with a bulb.
            const QPointF c = r.center();
            const double k = KvScale::px(1);
            p.setPen(QPen(KvColors::text(), 1.6 * k, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(-5 * k, 5 * k), c + QPointF(2 * k, -2 * k));
            p.setBrush(KvColors::text());
            p.drawEllipse(c + QPointF(3.5 * k, -3.5 * k), 2.5 * k, 2.5 * k);
        }
        const QRectF u = QRectF(slot(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        QConicalGradient sweep(u.center(), 0);
        // Red stands at both ends so that the wheel closes without a seam. Yellow, at index 1,
        // lands at 1 - 1/6 = 0.83, a sixth of a turn clockwise from the start.
        const QRgb stops[] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
        // QConicalGradient runs counter-clockwise; the sweep goes clockwise.
        for (int s = 0; s < 7; ++s) sweep.setColorAt(1.0 - s / 6.0, QColor::fromRgba(stops[s]));
        p.setBrush(sweep);
        p.setPen(Qt::NoPen);
        p.drawEllipse(u);
        const QPointF c = u.center();
        const double k = KvScale::px(1);
        p.setPen(QPen(Qt::white, 2 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (picker_->isOpen()) {
            p.drawPolyline(QPolygonF({c + QPointF(-5 * k, 3 * k), c + QPointF(0, -2 * k), c + QPointF(5 * k, 3 * k)}));
        } else {
            p.drawLine(c + QPointF(-6 * k, 0), c + QPointF(6 * k, 0));
            p.drawLine(c + QPointF(0, -6 * k), c + QPointF(0, 6 * k));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A local copy, since the actions below can lead to a relayout of the strip while this
        // loop is still in its body. The return after the first hit then ends the search.
        const auto keyed = this->keyed();
        for (auto it = keyed.begin(); it != keyed.end(); ++it) {
            if (!it.value().contains(e->position().toPoint())) continue;
            if (it.key() == "unfold") {
                picker_->toggleOpen();
            } else if (it.key() == "eyedropper") {
                picker_->pickFromEyedropper();
            } else {
                // mid(7) cuts off the "swatch-" prefix and leaves the index. It is valid for the
                // list because relayout() receives the list's own size as count.
                picker_->choose(withAlphaOf(picker_->shownSwatches()[it.key().mid(7).toInt()], valueOf_()));
            }
            return;
        }
    }

public:
    // Gives the picker's current colour. Painting and pressing a swatch call it without a check,
    // so it must be set before the strip is shown.
    std::function<Argb()> valueOf_;

private:
    KvColorPicker* picker_;
    int count_ = 0;
    bool eyedropper_ = false;
};

// A free function taking its arguments by value, so that the coroutine frame owns them. That
// matters for source: it can be a coroutine lambda whose captures live in the function object,
// which must outlast the wait. The picker may be destroyed meanwhile, hence the QPointer test
// before it is used.
QCoro::Task<void> runEyedropper(QPointer<KvColorPicker> picker, KvColorPicker::Eyedropper source) {
    auto task = source();
    const std::optional<Argb> c = co_await std::move(task);
    if (!picker || !c) co_return;
    picker->choose(*c);
}

}  // namespace

// ---- gradient slider ----

GradientSlider::GradientSlider(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setFixedHeight(KvScale::ipx(26));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One item, the slider: Left and Right step it as a drag would.
    kvMakeItems(this, {.items =
                           [this] {
                               return std::vector<KvAccessItem>{
                                   {.name = o_.name ? o_.name() : QString(),
                                    .rect = QRectF(rect()),
                                    .role = QAccessible::Slider,
                                    .value = KvAccessValue{.value = o_.value, .min = 0, .max = 1, .step = 0.01},
                                    .valueText = o_.valueText ? o_.valueText() : QString()}};
                           },
                       .name = [this] { return o_.name ? o_.name() : QString(); },
                       .role = QAccessible::Grouping,
                       .ringRadius = 13,
                       .setValue =
                           [this](int, double v) {
                               // A step made by keyboard or assistive technology counts as an edit
                               // of its own, so it reports the start first, as a mouse press does.
                               if (o_.onStart) o_.onStart();
                               if (o_.onChanged) o_.onChanged(v);
                           },
                       .valueArrows = Qt::Horizontal});
}

// Changes what is shown without calling onChanged, so refreshPanel() can push values in without
// starting another round of edits.
void GradientSlider::setModel(double value, std::vector<Argb> colors) {
    o_.value = value;
    o_.colors = std::move(colors);
    update();
}

QSize GradientSlider::sizeHint() const { return {KvScale::ipx(200), KvScale::ipx(26)}; }

void GradientSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const double w = width();
    const QRectF track(0, (height() - 12 * s) / 2, w, 12 * s);
    QLinearGradient g(0, 0, w, 0);
    const auto n = o_.colors.size();
    // Spreads the colours evenly: three of them land at 0, 0.5 and 1. A single colour goes to 0,
    // which avoids dividing by n - 1 = 0.
    for (std::size_t i = 0; i < n; ++i) g.setColorAt(n == 1 ? 0 : double(i) / (n - 1), QColor::fromRgba(o_.colors[i]));
    QPainterPath tp;
    tp.addRoundedRect(track, 6 * s, 6 * s);
    p.fillPath(tp, g);
    p.strokePath(tp, QPen(KvColors::stroke(), 1));
    // Logical maths, painted at scale.
    const double left = sliderThumbLeft(o_.value, w / s) * s;
    const QRectF thumb(left, (height() - 22 * s) / 2, 22 * s, 22 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(thumb.translated(0, 1 * s));
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}

void GradientSlider::mousePressEvent(QMouseEvent* e) {
    // onStart belongs to the press alone. The moves that follow send just onChanged, so a whole
    // drag has one start, and a plain click already sets the value under the pointer.
    if (o_.onStart) o_.onStart();
    if (o_.onChanged) o_.onChanged(sliderValueAt(e->position().x(), width()));
}

void GradientSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    if (o_.onChanged) o_.onChanged(sliderValueAt(e->position().x(), width()));
}

// ---- hex field ----

HexField::HexField(Argb value, std::function<void(Argb)> onSubmit, QWidget* parent)
    : QLineEdit(parent), value_(value), onSubmit_(std::move(onSubmit)) {
    setText(QString::fromStdString(hexColor(value)));
    setFont(KvText::mono().withSize(11).font());
    setObjectName("hex");
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                                 " padding: 0 %5px; }")
                      .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                           KvColors::stroke().name(QColor::HexArgb))
                      .arg(KvScale::ipx(7))
                      .arg(KvScale::ipx(6)));
    setPlaceholderText(QStringLiteral("HEX"));
    // textEdited fires for the user's typing but not for setText(), so a colour arriving through
    // setValue() is not submitted again. Text that hexAppliesLive() turns down waits for Return.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (hexAppliesLive(t.toStdString())) submitText();
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { submitText(); });
}

void HexField::submitText() {
    // Text that does not parse is ignored and stays in the field for the user to finish.
    if (auto c = parseHexColor(text().trimmed().toStdString())) onSubmit_(*c);
}

void HexField::setValue(Argb value) {
    if (value == value_) return;
    value_ = value;
    // While the user is typing, the text is left alone, otherwise a live update would rewrite it
    // under the cursor. value_ has been recorded all the same.
    if (!hasFocus()) setText(QString::fromStdString(hexColor(value)));
}

// ---- picker ----

namespace color_picker_strip {
namespace {

// The strip scrolls sideways under a plain mouse wheel; no scroll bar covers the swatches.
class SidewaysWheel : public QObject {
public:
    SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Wheel) return false;
        auto* w = static_cast<QWheelEvent*>(e);
        // Touchpads may give exact pixels, which are used as they are. A mouse wheel gives angles:
        // one common notch of 120 becomes a step of 60 pixels.
        const QPoint d = w->pixelDelta().isNull() ? w->angleDelta() / 2 : w->pixelDelta();
        // A sideways movement wins; without one, the vertical movement drives the strip.
        const int step = d.x() != 0 ? d.x() : d.y();
        auto* bar = area_->horizontalScrollBar();
        bar->setValue(bar->value() - step);
        // Consumes the event, so that a page around the picker does not scroll at the same time,
        // even when the strip is already at its end.
        return true;
    }

private:
    QScrollArea* area_;
};

}  // namespace
}  // namespace color_picker_strip

KvColorPicker::KvColorPicker(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sits on the viewport, where wheel events over the strip arrive. The scroll area
    // is its parent and deletes it.
    scroll->viewport()->installEventFilter(new color_picker_strip::SidewaysWheel(scroll));
    scroll->setFixedHeight(KvScale::ipx(kStripHeight));
    scroll->setStyleSheet("background: transparent;");
    auto* strip = new SwatchStrip(this);
    strip->valueOf_ = [this] { return o_.value; };
    strip_ = strip;
    // Makes the strip a child of the scroll area's viewport, so from here on it reaches the picker
    // through picker_ and not through its parent.
    scroll->setWidget(strip);
    col->addWidget(scroll);

    panel_ = new QWidget(this);
    auto* pl = new QVBoxLayout(panel_);
    pl->setContentsMargins(0, KvScale::ipx(10), 0, 0);
    pl->setSpacing(KvScale::ipx(8));
    // Builds the options the sliders share. A move applies fn to the picker's value at that moment
    // and the slider's position t from 0 to 1, then reports the result; the slider's thumb follows
    // once setValue() brings the new colour back.
    auto slide = [this](std::function<Argb(Argb, double)> fn, std::function<QString()> name) {
        return GradientSlider::Options{.onChanged = [this, fn](double t) {
                                           if (o_.onChanged) o_.onChanged(fn(o_.value, t));
                                       },
                                       .onStart = o_.onStart,
                                       .name = std::move(name),
                                       .valueText = [this] { return QString::fromStdString(hexColor(o_.value)); }};
    };
    hue_ = new GradientSlider(slide(hueChanged, [] { return L10n::of().edHue(); }), panel_);
    sat_ = new GradientSlider(slide(saturationChanged, [] { return L10n::of().edSaturation(); }), panel_);
    light_ = new GradientSlider(slide(lightnessChanged, [] { return L10n::of().a11yLightness(); }), panel_);
    hue_->setObjectName("hue");
    sat_->setObjectName("saturation");
    light_->setObjectName("lightness");
    pl->addWidget(hue_);
    pl->addWidget(sat_);
    pl->addWidget(light_);
    if (o_.showAlpha) {
        alpha_ = new GradientSlider(slide(opacityChanged, [] { return L10n::of().layerOpacity(); }), panel_);
        alpha_->setObjectName("opacity");
        pl->addWidget(alpha_);
    }
    hex_ = new HexField(o_.value, [this](Argb c) {
        // Without an opacity slider the user has no view of the alpha, so a typed colour takes
        // over the current one.
        choose(o_.showAlpha ? c : withAlphaOf(c, o_.value));
    }, panel_);
    pl->addWidget(hex_);
    col->addWidget(panel_);
    panel_->setVisible(false);
    // Must come last: it works on the strip, the sliders and the hex field created above.
    setValue(o_.value);
}

// Takes in a new value from outside and reports nothing back, so it can be called from an
// onChanged handler without a loop.
void KvColorPicker::setValue(Argb value) {
    o_.value = value;
    // The last sample is read at each rebuild, not listened to.
    list_ = swatchStrip(pickedColorNotifier().state(), o_.swatches);
    // Follows the new list_ directly, because the strip indexes that list up to the count given
    // here.
    static_cast<SwatchStrip*>(strip_)->relayout(int(list_.size()), bool(o_.onEyedropper));
    refreshPanel();
    hex_->setValue(value);
}

void KvColorPicker::refreshPanel() {
    // The HSL sliders describe the colour without its alpha, so it is made opaque first. The
    // sliders run from 0 to 1: a hue of 120 becomes 0.33, and an alpha of 0x80 becomes 128 / 255 =
    // 0.50.
    const auto hsl = toHsl(o_.value | 0xFF000000u);
    hue_->setModel(hsl.h / 360, hueTrack());
    sat_->setModel(hsl.s, saturationTrack(o_.value));
    light_->setModel(hsl.l, lightnessTrack(o_.value));
    if (alpha_) alpha_->setModel((o_.value >> 24) / 255.0, opacityTrack(o_.value));
}

QMap<QString, QRect> KvColorPicker::keyedRects() const {
    QMap<QString, QRect> out;
    const auto keyed = static_cast<SwatchStrip*>(strip_)->keyed();
    for (auto it = keyed.begin(); it != keyed.end(); ++it) {
        // Maps from the strip to the picker, so the results include the current scroll offset and
        // change as the strip scrolls.
        out.insert(it.key(), QRect(strip_->mapTo(this, it.value().topLeft()), it.value().size()));
    }
    return out;
}

void KvColorPicker::choose(Argb c) {
    // An empty result means there is nothing to report, and then onStart is skipped as well, so no
    // edit begins without a change.
    const auto change = colorChange(c, o_.value);
    if (!change) return;
    if (o_.onStart) o_.onStart();
    if (o_.onChanged) o_.onChanged(*change);
}

void KvColorPicker::toggleOpen() {
    open_ = !open_;
    panel_->setVisible(open_);
    strip_->update();
    // The panel's visibility changes the height the picker needs, so the layout around it has to
    // ask again.
    updateGeometry();
}

void KvColorPicker::pickFromEyedropper() {
    if (!o_.onEyedropper) return;
    // Keeps the picker's alpha: the eyedropper gives an opaque sample.
    Eyedropper source = [src = o_.onEyedropper, this, guard = QPointer<KvColorPicker>(this)]()
        -> QCoro::Task<std::optional<Argb>> {
        auto task = src();
        const std::optional<Argb> c = co_await std::move(task);
        // Tests the guard before o_ is read, as the picker can be destroyed during the wait. The
        // alpha is taken after the wait, so it is that of the value at that moment. A cancelled
        // pick ends here too, and runEyedropper() then does nothing.
        if (!c || !guard) co_return std::nullopt;
        co_return withAlphaOf(*c, o_.value);
    };
    runEyedropper(QPointer<KvColorPicker>(this), std::move(source));
}

}  // namespace tessaro
