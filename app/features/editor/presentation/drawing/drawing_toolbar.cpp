/*
 * Builds the drawing bar's controls once and afterwards shows, hides and updates them from the
 * list that drawingToolbarControls() returns for the tool, the brush settings and the draft
 * length. Sliders and the colour picker write to the brush settings notifier, and the bar's own
 * listener on that notifier calls refresh(), so a change comes back to the controls as a new
 * value. The colour card is different: it is made when opened and destroyed when closed. A change
 * in the shown controls or in the card ends in place(), which sizes and centres the bar.
 */
#include "features/editor/presentation/drawing/drawing_toolbar.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/drawing_tool.h"
#include "features/editor/application/drawing_toolbar_model.h"
#include "core/ui/color_picker.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro {
namespace drawing_toolbar_impl {
namespace {

// Lengths before scaling. They go through KvScale::ipx() or px() where they are used, except that
// makeIcon() hands kIconSide to KvIconButton as it is.
constexpr double kRowGap = 10;
constexpr double kSliderWidth = 104;
constexpr double kIconSide = 36;
constexpr double kDot = 22;
constexpr double kColorCardWidth = 260;
constexpr double kCardGap = 6;
constexpr double kScrollBar = 4;

// The colour dot: a disc in the brush colour inside a white ring.
class DrawColorDot : public KvPressable {
public:
    explicit DrawColorDot(QWidget* parent) : KvPressable(parent) {
        setFixedSize(KvScale::ipx(kIconSide), KvScale::ipx(kIconSide));
    }
    void setColor(Argb c) {
        // refresh() passes the colour on each run, so an unchanged one returns before a repaint is
        // requested.
        if (c == color_) return;
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = KvScale::px(kDot), ring = KvScale::px(2);
        const QRectF disc(QPointF(width() / 2.0 - d / 2, height() / 2.0 - d / 2), QSizeF(d, d));
        // A checker under a translucent colour shows its opacity.
        if (qAlpha(color_) < 255) {
            p.setPen(Qt::NoPen);
            // White is the base and grey goes on the cells where i + j is odd: 8 of the 16, each a
            // quarter of the diameter wide.
            p.setBrush(QColor(255, 255, 255));
            p.drawEllipse(disc);
            QPainterPath clip;
            clip.addEllipse(disc);
            // The cells are squares, so without the clip those at the corners would stick out of
            // the disc.
            p.setClipPath(clip);
            const double cell = d / 4;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if ((i + j) % 2) p.fillRect(QRectF(disc.x() + i * cell, disc.y() + j * cell, cell, cell), QColor(200, 200, 200));
            p.setClipping(false);
        }
        p.setPen(QPen(Qt::white, ring));
        p.setBrush(QColor::fromRgba(color_));
        // A pen is centred on its path, so the ellipse is pulled in by half the ring to keep the
        // stroke inside the disc. At a scale of 1 the 22 px dot gets a 20 px path, and the 2 px
        // ring covers the diameters from 18 to 22.
        p.drawEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }

private:
    // Fully transparent until the toolbar's first refresh() sets the brush colour.
    Argb color_ = 0;
};

// Reads the language current at the call, and the controls are given the resulting string when
// they are built. A key not listed here gives an empty string.
QString labelOf(const std::string& key) {
    const L10n& l = L10n::of();
    if (key == "drawSize") return l.drawSize();
    if (key == "drawOpacity") return l.drawOpacity();
    if (key == "drawSmoothing") return l.drawSmoothing();
    if (key == "penMenuClose") return l.penMenuClose();
    if (key == "drawCancel") return l.drawCancel();
    if (key == "drawFinish") return l.drawFinish();
    if (key == "textColor") return l.textColor();
    return {};
}

// The key serves as the object name and also tells drawingSliderText() and drawingSliderWrite()
// which setting is meant. The slider starts at lo; refresh() puts the real value in.
KvSlider* makeSlider(const std::string& key, const std::string& labelKey, double lo, double hi) {
    auto* s = new KvSlider({
        .value = lo,
        .min = lo,
        .max = hi,
        .label = labelOf(labelKey),
        .format = [key](double v) -> std::optional<QString> {
            return drawingSliderText(key, v, L10n::of().drawPixelUnit());
        },
        // The settings change at once, without an undo step.
        .onChanged =
            [key](double v) {
                BrushSettingsNotifier& n = brushSettingsNotifier();
                // Tool and settings are read when the slider moves, not when it is made, so the
                // write starts from the current settings.
                n.setValue(drawingSliderWrite(key, canvasToolNotifier().value(), v, n.value()));
            },
        .onStart = {},
        .divisions = std::nullopt,
    });
    s->setObjectName(QString::fromStdString(key));
    s->setFixedWidth(KvScale::ipx(kSliderWidth));
    return s;
}

// Takes a plain function pointer, so the action cannot capture the toolbar; static functions such
// as DrawingTools::closePath fit.
KvIconButton* makeIcon(const std::string& key, const char* icon, const std::string& labelKey, void (*run)()) {
    auto* b = new KvIconButton(kvIcon(icon), [run] { run(); }, kIconSide, false, labelOf(labelKey));
    b->setObjectName(QString::fromStdString(key));
    b->setToolTip(labelOf(labelKey));
    return b;
}

// The zoom readout; a tap brings the view back to 1x.
class ZoomLabel : public KvPressable {
public:
    ZoomLabel(std::function<void()> onTap, QWidget* parent = nullptr) : KvPressable(parent) {
        text_ = kvStyledLabel({}, KvText::label());
        setChild(text_);
        setOnTap(std::move(onTap));
    }
    // refresh() passes the readout each time it runs; comparing first leaves the label alone while
    // the zoom stays the same.
    void setText(const QString& t) {
        if (text_->text() != t) text_->setText(t);
    }
    QString text() const { return text_->text(); }

private:
    QLabel* text_;
};

}  // namespace
}  // namespace drawing_toolbar_impl

using namespace drawing_toolbar_impl;

// build() has to come first, because refresh() dereferences the controls it makes. The listeners
// capture this and are held in subs_, a member, so they belong to the bar's lifetime.
DrawingToolbar::DrawingToolbar(CanvasTool tool, std::vector<Argb> palette, QWidget* parent)
    : QWidget(parent), tool_(tool), palette_(std::move(palette)) {
    setObjectName("drawing-toolbar");
    build();
    subs_.push_back(brushSettingsNotifier().addListener([this] { refresh(); }));
    subs_.push_back(drawingDraftLength().addListener([this] { refresh(); }));
    refresh();
}

DrawingToolbar::~DrawingToolbar() = default;

// Nests the controls in row_, row_ in the scroll area and that in the glass card. The card is the
// first item of the column, and toggleColors() adds the colour card to the same column below it.
void DrawingToolbar::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(KvScale::ipx(kCardGap));

    rowCard_ = new Glass(this);
    rowCard_->setObjectName("draw-row");
    rowCard_->setPadding(10, 6, 10, 6);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the scroll area stretch the row to the viewport but not squeeze it below its minimum
    // size, which is when the bar scrolls.
    scroll_->setWidgetResizable(true);
    // A thin bar under the row, only when the row is wider than the viewport.
    const int bar = KvScale::ipx(kScrollBar);
    scroll_->horizontalScrollBar()->setStyleSheet(
        QString("QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; border: none; }"
                "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 90); border-radius: %2px;"
                " min-width: 24px; }"
                "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; height: 0; }"
                "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
            .arg(bar)
            .arg(bar / 2));
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(KvScale::ipx(drawing_toolbar_impl::kRowGap));
    scroll_->setWidget(row_);
    // Only the glass shows behind the controls, whatever the palette says.
    for (QWidget* w : {static_cast<QWidget*>(scroll_), scroll_->viewport(), row_}) {
        QPalette pal = w->palette();
        for (auto role : {QPalette::Window, QPalette::Base}) pal.setColor(role, Qt::transparent);
        w->setPalette(pal);
        w->setAutoFillBackground(false);
        w->setAttribute(Qt::WA_TranslucentBackground);
    }
    rowCard_->setChild(scroll_);
    column->addWidget(rowCard_, 0, Qt::AlignHCenter);

    // Made once in row order; refresh() only shows, hides and sets values.
    penSize_ = makeSlider("draw-size", "drawSize", 1, 60);
    brushSize_ = makeSlider("draw-size", "drawSize", 1, 160);
    auto* dot = new DrawColorDot(nullptr);
    dot->setObjectName("draw-color");
    dot->setSemanticLabel(labelOf("textColor"));
    dot->setToolTip(labelOf("textColor"));
    dot->setOnTap([this] { toggleColors(); });
    auto* finish = new KvButton(L10n::of().drawFinish(), [] { DrawingTools::finishPath(); });
    finish->setObjectName("draw-finish");
    finish->setIcon(kvIcon("check"));
    finish->setCompact(true);
    // The bar listens to the settings and the draft length but not to the view, so after a reset
    // it refreshes its own readout and then tells the owner.
    auto* zoom = new ZoomLabel([this] {
        DrawingTools::resetView();
        refresh();
        if (onViewChanged) onViewChanged();
    });
    zoom->setObjectName("draw-zoom");
    controls_ = {
        {"draw-color", dot},
        {"draw-opacity", makeSlider("draw-opacity", "drawOpacity", 0.05, 1)},
        {"draw-smoothing", makeSlider("draw-smoothing", "drawSmoothing", 0, 1)},
        {"draw-close", makeIcon("draw-close", "change_history", "penMenuClose", &DrawingTools::closePath)},
        {"draw-cancel", makeIcon("draw-cancel", "delete_outline", "drawCancel", &DrawingTools::cancelPath)},
        {"draw-finish", finish},
        {"draw-zoom", zoom},
    };
    // The map iterates by key, where "draw-cancel" comes before "draw-close", so the row order is
    // spelled out here. A new control needs an entry in both the map and this list, as operator[]
    // would insert a null for a missing key.
    for (QWidget* w : {static_cast<QWidget*>(penSize_), static_cast<QWidget*>(brushSize_), controls_["draw-color"],
                       controls_["draw-opacity"], controls_["draw-smoothing"], controls_["draw-close"],
                       controls_["draw-cancel"], controls_["draw-finish"], controls_["draw-zoom"]}) {
        rowLayout_->addWidget(w, 0, Qt::AlignVCenter);
        w->hide();
    }
}

QWidget* DrawingToolbar::widgetFor(const std::string& key) const {
    // The brush gets its own slider, any other tool the pen's.
    if (key == "draw-size") return tool_ == CanvasTool::brush ? brushSize_ : penSize_;
    auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

void DrawingToolbar::refresh() {
    const BrushSettings& brush = brushSettingsNotifier().value();
    const auto model = drawingToolbarControls(tool_, brush, drawingDraftLength().value(), DrawingTools::view);
    std::vector<std::string> keys;
    for (const DrawingControl& c : model) {
        keys.push_back(c.key);
        QWidget* w = widgetFor(c.key);
        // A key without a widget stays in the key list but has nothing to update or show.
        if (!w) continue;
        if (auto* s = dynamic_cast<KvSlider*>(w)) {
            // A drag comes back here through the notifier; the slider is left alone when it
            // already holds the value.
            if (s->value() != c.value) s->setValue(c.value);
        } else if (auto* z = dynamic_cast<ZoomLabel*>(w)) {
            z->setText(c.text);
        }
    }
    // The cast relies on build() having stored a DrawColorDot under this key. The dot is updated
    // even while hidden, so it is right when shown.
    static_cast<DrawColorDot*>(controls_["draw-color"])->setColor(brush.color);
    if (picker_) picker_->setValue(brush.color);
    // Visibility and size are touched only when the list of keys differs, so a mere change of
    // value moves nothing.
    if (keys != shown_) {
        shown_ = keys;
        // Both size sliders are hidden first, so a switch of tool cannot leave the other tool's
        // slider in the row.
        for (QWidget* w : {penSize_, brushSize_}) w->setVisible(false);
        for (auto& [k, w] : controls_) w->setVisible(false);
        for (const std::string& k : shown_)
            if (QWidget* w = widgetFor(k)) w->setVisible(true);
        place();
    }
}

void DrawingToolbar::setTool(CanvasTool tool) {
    if (tool == tool_) return;
    tool_ = tool;
    // Pen and brush can both list "draw-size" while it stands for different sliders. With shown_
    // emptied, a non-empty list counts as changed and refresh() swaps the visible one.
    shown_.clear();
    refresh();
}

void DrawingToolbar::setPalette(std::vector<Argb> palette) {
    if (palette == palette_) return;
    // With the card closed, storing is enough: toggleColors() hands palette_ to the picker it
    // makes next.
    palette_ = std::move(palette);
    if (showColors_) {
        // The picker takes its swatches when made.
        toggleColors();
        toggleColors();
    }
}

void DrawingToolbar::toggleColors() {
    showColors_ = !showColors_;
    if (showColors_) {
        colorCard_ = new Glass(this);
        colorCard_->setObjectName("draw-colors");
        colorCard_->setPadding(10, 10, 10, 10);
        colorCard_->setFixedWidth(KvScale::ipx(kColorCardWidth));
        picker_ = new KvColorPicker({
            .value = brushSettingsNotifier().value().color,
            .onChanged =
                [](Argb c) {
                    BrushSettingsNotifier& n = brushSettingsNotifier();
                    // copyWith() replaces the colour in the current settings, and the listener's
                    // refresh() then carries it to the dot and the picker.
                    n.setValue(n.value().copyWith({.color = c}));
                },
            .swatches = palette_,
            .showAlpha = true,
        });
        colorCard_->setChild(picker_);
        static_cast<QVBoxLayout*>(layout())->addWidget(colorCard_, 0, Qt::AlignHCenter);
        // Shown now, not at the layout's next pass, so the bar is sized with it.
        colorCard_->show();
    } else if (colorCard_) {
        layout()->removeWidget(colorCard_);
        // Deleted from the event loop, so the card outlives the current call. Taking it out of the
        // layout first lets place() measure the bar without it.
        colorCard_->deleteLater();
        colorCard_ = nullptr;
        // Cleared at once, because refresh() tests picker_ and the object itself goes away later.
        picker_ = nullptr;
    }
    place();
}

QWidget* DrawingToolbar::control(const std::string& key) const {
    if (std::find(shown_.begin(), shown_.end(), key) == shown_.end()) return nullptr;
    return widgetFor(key);
}

std::vector<std::string> DrawingToolbar::shownKeys() const { return shown_; }

void DrawingToolbar::place() {
    row_->adjustSize();
    const int rowW = row_->sizeHint().width();
    // 16 is the 8 px margin on both sides, and the 20 taken off below is the glass card's left and
    // right padding. At a scale of 1, a 400 px parent leaves 384 for the card and 364 for the row:
    // a 500 px row is cut to 364 and scrolls, a 300 px row keeps its width. Without a parent the
    // row always fits.
    const int avail = parentWidget() ? std::max(0, parentWidget()->width() - KvScale::ipx(16)) : rowW + KvScale::ipx(20);
    scroll_->setFixedWidth(std::min(rowW, std::max(0, avail - KvScale::ipx(20))));
    const bool scrolls = rowW > avail - KvScale::ipx(20);
    // A scrolling row gets extra height for the bar and a 2 px gap, so the scroll bar does not
    // cover the controls.
    scroll_->setFixedHeight(row_->sizeHint().height() + (scrolls ? KvScale::ipx(kScrollBar) + KvScale::ipx(2) : 0));
    // Applies the pending layout changes now, so adjustSize() works with the new fixed sizes.
    layout()->activate();
    adjustSize();
    // Centred at the top of the viewport, 8 px in from its edges.
    if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, KvScale::ipx(8));
}

QSize DrawingToolbar::sizeHint() const { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }

}  // namespace tessaro
