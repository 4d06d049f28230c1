/*
 * Shows one channel's levels as a painted canvas and turns drags, double-clicks and accessibility
 * steps into edits. LevelsEdit holds the channel and the geometry; mouse events reach it through
 * CanvasGesture, and its change callback repaints and then tells the owner. Painting, keyed
 * rectangles and accessible items all take handle positions from that one geometry, so they agree
 * with each other. syncGeometry has to run before positions are used, hence the calls at
 * construction, on resize and on each left press.
 */
#include "features/effects/presentation/levels_editor.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_press_proxy.h"
#include "l10n/l10n.h"
#include "core/ui/kv_paint.h"
#include "features/effects/application/curves_edit.h"
#include "features/effects/presentation/grade_histogram.h"
#include "toolkit/input/gesture_constants.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace tessaro {
namespace levels_editor_impl {
namespace {

// The order matters: accessible items are built in this order, and setValue turns an item's index
// back into a handle through the same table. The names become the "handle-" keys.
constexpr std::array<std::pair<LevelsHandle, const char*>, 5> kLevelsHandleNames{
    {{LevelsHandle::inBlack, "in-black"},
     {LevelsHandle::gamma, "gamma"},
     {LevelsHandle::inWhite, "in-white"},
     {LevelsHandle::outBlack, "out-black"},
     {LevelsHandle::outWhite, "out-white"}}};

double levelOf(const LevelsChannel& c, LevelsHandle h) {
    switch (h) {
        case LevelsHandle::inBlack: return c.inBlack;
        case LevelsHandle::gamma: return c.gamma;
        case LevelsHandle::inWhite: return c.inWhite;
        case LevelsHandle::outBlack: return c.outBlack;
        case LevelsHandle::outWhite: return c.outWhite;
    }
    // Reached only for a value outside the five enumerators.
    return 0;
}

// Draws a triangle pointing up, 12 units wide and high, with its tip at apexY. That coordinate
// arrives already scaled, unlike the top of levelsBar.
void levelsHandle(QPainter& p, double x, double apexY, double s, const QColor& fill) {
    QPolygonF tri;
    tri << QPointF(x, apexY) << QPointF(x - 6 * s, apexY + 12 * s) << QPointF(x + 6 * s, apexY + 12 * s);
    p.setBrush(fill);
    p.setPen(QPen(kvWithAlpha(Qt::black, 0.4), 1));
    p.drawPolygon(tri);
}

void levelsBar(QPainter& p, double width, double top, double s, const QColor& line) {
    // top is in unscaled units and is multiplied here. The bar at 70 is 12 high and so ends at 82,
    // where the tips of its handles sit.
    const QRectF bar(0, top * s, width, 12 * s);
    QLinearGradient grad(bar.topLeft(), bar.topRight());
    grad.setColorAt(0, Qt::black);
    grad.setColorAt(1, Qt::white);
    p.setBrush(grad);
    // Width 0 is Qt's cosmetic pen, one pixel wide at any transform.
    p.setPen(QPen(line, 0));
    p.drawRoundedRect(bar, 3 * s, 3 * s);
}

}  // namespace
}  // namespace levels_editor_impl

using namespace levels_editor_impl;

// Stacks everything in unscaled units: the histogram at 0 to 64, the input bar at 70 to 82 with
// handles down to 94, and the output bar at 104 to 116 with handles down to 128. Moving one of
// these means keeping the geometry's anchors in line with it.
void LevelsPainter::paint(QPainter& p, const LevelsGeometry& g) const {
    if (!g.usable()) return;
    const double s = g.scale, w = g.width;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF hist(0, 0, w, 64 * s);
    QPainterPath area;
    area.addRoundedRect(hist, 8 * s, 8 * s);
    p.fillPath(area, background);
    p.save();
    // Keeps the histogram and shading inside the rounded corners. The inner save and restore pair
    // lifts the clip again; without it the bars, which lie below this area, would not show.
    p.setClipPath(area);
    if (bins) {
        paintHistogram(p, hist.adjusted(2, 2, -2, -2), *bins, kvWithAlpha(channelColour, 0.55));
    } else {
        // Without bins a plain base line stands in for the histogram.
        p.setPen(QPen(line, 1));
        p.drawLine(QPointF(6 * s, 58 * s), QPointF(w - 6 * s, 58 * s));
    }
    const QColor shade = kvWithAlpha(Qt::black, 0.4);
    // Darkens the tones outside the input range, left of inBlack and right of inWhite. At the full
    // range, 0 to 255, neither side is shaded.
    if (channel.inBlack > 0) p.fillRect(QRectF(0, 0, g.xOf(channel.inBlack), hist.height()), shade);
    if (channel.inWhite < 255) {
        const double x = g.xOf(channel.inWhite);
        p.fillRect(QRectF(x, 0, w - x, hist.height()), shade);
    }
    p.restore();

    levelsBar(p, w, 70, s, line);
    levelsHandle(p, g.handleX(channel, LevelsHandle::inBlack), 82 * s, s, QColor(0x1A, 0x1A, 0x1A));
    levelsHandle(p, g.handleX(channel, LevelsHandle::gamma), 82 * s, s, QColor(0x8E, 0x8E, 0x93));
    levelsHandle(p, g.handleX(channel, LevelsHandle::inWhite), 82 * s, s, Qt::white);
    levelsBar(p, w, 104, s, line);
    levelsHandle(p, g.handleX(channel, LevelsHandle::outBlack), 116 * s, s, QColor(0x1A, 0x1A, 0x1A));
    levelsHandle(p, g.handleX(channel, LevelsHandle::outWhite), 116 * s, s, Qt::white);
    p.restore();
}

LevelsEditor::LevelsEditor(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The repaint is requested before the owner is told. The owner may answer with setProps, whose
    // own refresh does no harm because Qt merges pending updates.
    edit_ = std::make_unique<LevelsEdit>(LevelsEdit::Callbacks{
        [this](const LevelsChannel& c, bool h) {
            refresh();
            if (props_.onChanged) props_.onChanged(c, h);
        },
        [this] {
            if (props_.onCheckpoint) props_.onCheckpoint();
        }});
    edit_->setChannel(props_.channel);
    CanvasGesture::Handlers h{[this](QPointF p) { edit_->dragStart(p); },
                              [this](QPointF p) { edit_->dragUpdate(p); },
                              [this] { edit_->dragEnd(); },
                              {},
                              [this](QPointF) { edit_->doubleTap(); }};
    gesture_ = std::make_unique<CanvasGesture>(std::move(h), false, tk::input::kPreciseSlop);
    // Each handle is a slider of its level, as its number field under the canvas: Left and
    // Right step it, Up and Down go between the input and output bars.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               const LevelsGeometry& g = edit_->geometry();
                               const LevelsChannel& c = edit_->channel();
                               const L10n& l = L10n::of();
                               for (const auto& [h, key] : kLevelsHandleNames) {
                                   const bool input = h == LevelsHandle::inBlack || h == LevelsHandle::gamma ||
                                                      h == LevelsHandle::inWhite;
                                   const QString what = h == LevelsHandle::gamma ? l.cgGamma()
                                                        : (h == LevelsHandle::inBlack || h == LevelsHandle::outBlack)
                                                            ? l.cgBlack()
                                                            : l.cgWhite();
                                   // The four levels run from 0 to 255 in whole steps. Gamma
                                   // replaces this with its own finer range and is read out with
                                   // two decimals, so 1 is spoken as "1.00".
                                   KvAccessValue v{.value = levelOf(c, h), .min = 0, .max = 255, .step = 1};
                                   if (h == LevelsHandle::gamma) v = {.value = c.gamma, .min = 0.1, .max = 9.99, .step = 0.05};
                                   const double x = g.handleX(c, h), y = g.anchorY(h);
                                   out.push_back({.name = l.a11yNamed(input ? l.cgInput() : l.cgOutput(), what),
                                                  .rect = QRectF(x - 6 * g.scale, y, 12 * g.scale, 12 * g.scale),
                                                  .role = QAccessible::Slider,
                                                  .value = v,
                                                  .valueText = h == LevelsHandle::gamma
                                                                   ? QString::number(v.value, 'f', 2)
                                                                   : QString::number(std::lround(v.value))});
                               }
                               return out;
                           },
                       .name = [this] { return props_.channelName.toUpper(); },
                       .ringRadius = 3,
                       .setValue =
                           [this](int i, double v) {
                               // Takes the same start and submit calls as a number field, in that
                               // order, so both ways of entering a value are handled alike.
                               edit_->fieldStart();
                               edit_->fieldSubmit(kLevelsHandleNames[std::size_t(i)].first, v);
                           },
                       .valueArrows = Qt::Horizontal});
    // Comes after edit_ exists, and gives the handles valid positions before the first resize
    // event.
    syncGeometry();
}

LevelsEditor::~LevelsEditor() = default;

void LevelsEditor::setProps(Props props) {
    props_ = std::move(props);
    edit_->setChannel(props_.channel);
    refresh();
}

// Gathers everything the picture depends on apart from the geometry. Anything new that affects the
// painting has to be added here, or refresh() will not notice it change.
LevelsPainter LevelsEditor::painterState() const {
    const QColor fg = props_.dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
    return LevelsPainter{edit_->channel(), props_.bins, gradeChannelColor(props_.channelName.toStdString(), props_.dark),
                         kvWithAlpha(fg, 0.05), kvWithAlpha(fg, 0.2)};
}

void LevelsEditor::refresh() {
    // Skips the repaint when the last painted state is the same. Before the first paint painted_
    // is empty, so an update is requested. Size is not compared, since Qt repaints a resized
    // widget by itself.
    if (painted_ && *painted_ == painterState()) return;
    update();
}

std::map<QString, QRect> LevelsEditor::keyedRects() const {
    std::map<QString, QRect> out;
    const LevelsGeometry& g = edit_->geometry();
    for (const auto& [h, name] : kLevelsHandleNames) {
        // The triangle's bounding box: a handle at x 100 and scale 1 spans 94 to 106 and hangs 12
        // below its anchor.
        const double x = g.handleX(edit_->channel(), h), y = g.anchorY(h);
        out.emplace(QStringLiteral("handle-") + QLatin1String(name),
                    QRectF(x - 6 * g.scale, y, 12 * g.scale, 12 * g.scale).toRect());
    }
    return out;
}

std::vector<KvPiece> LevelsEditor::actingPieces() const { return kvPiecesOf(keyedRects()); }

QSize LevelsEditor::sizeHint() const { return {KvScale::ipx(280), KvScale::ipx(LevelsGeometry::kHeight)}; }

void LevelsEditor::syncGeometry() {
    edit_->setGeometry({static_cast<double>(width()), KvScale::factor()});
    // Rounded up so that a fractional scale does not cut off the bottom row. The height depends on
    // the scale and not on the width, so setting it from resizeEvent settles at once.
    setFixedHeight(static_cast<int>(std::ceil(LevelsGeometry::kHeight * KvScale::factor())));
}

void LevelsEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Recorded here and not in refresh(), so it describes what is really on screen.
    painted_ = painterState();
    painted_->paint(p, edit_->geometry());
}

void LevelsEditor::resizeEvent(QResizeEvent*) { syncGeometry(); }

void LevelsEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The scale factor may have changed without a resize, and the press must be tested against
    // current handle positions.
    syncGeometry();
    gesture_->press(e->position());
}

// Qt sends the second press of a double-click as this event in place of a normal press. Without
// forwarding it, CanvasGesture would miss that press.
void LevelsEditor::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void LevelsEditor::mouseMoveEvent(QMouseEvent* e) {
    // Move events report no single button, so the held ones are tested.
    if (e->buttons() & Qt::LeftButton) gesture_->move(e->position());
}

void LevelsEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) gesture_->release(e->position());
}

}  // namespace tessaro
