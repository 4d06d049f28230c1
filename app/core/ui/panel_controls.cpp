/*
 * Provides the building blocks of the editor's side panels: a tab bar, titled sections, a tile
 * grid, a search field, rows of action chips and a remove button. Geometry is worked out in
 * logical units or in scaled pixels, with KvScale converting between them. The widgets report taps
 * through callbacks; the tab bar does not select on its own but waits for setSelected(). The grid
 * and the wrapping chip row have no Qt layout: they place their children by hand on resize and
 * answer height-for-width questions with the same arithmetic.
 */
#include "core/ui/panel_controls.h"

#include "core/theme/kv_colors.h"
#include "core/ui/kv_label.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr double kSegPadH = 12, kSegPadHExpand = 6, kSegPadV = 6;
constexpr double kSegFont = 11.5;

KvTextStyle segStyle(bool selected) {
    return KvText::label().withSize(kSegFont).withWeight(selected ? 600 : 500);
}

// The largest of hint, minimum hint and set minimum, so a cell that reports an invalid hint of -1
// still gets a height of at least 0.
int cellHeight(const QWidget* c) {
    return std::max({c->sizeHint().height(), c->minimumSizeHint().height(), c->minimumHeight(), 0});
}

QLabel* styledLabel(const QString& text, const KvTextStyle& st, QWidget* parent) {
    return kvStyledLabel(text, st, parent);
}

}  // namespace

// The painted segments; in the scrolling form it sits inside the scroll area.
class KvTabsBar::Strip : public QWidget {
public:
    explicit Strip(KvTabsBar* bar) : QWidget(bar), bar_(bar) {}
    // One rectangle per label in the strip's own coordinates, filled by relayout() and used for
    // painting, hit testing, keyboard steps and accessibility.
    std::vector<QRectF> rects;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < int(rects.size()); ++i) {
            const bool sel = i == bar_->selected_;
            const QRectF r = rects[i];
            if (sel) {
                QPainterPath path;
                path.addRoundedRect(r, KvScale::px(6), KvScale::px(6));
                p.fillPath(path, Qt::white);
            }
            p.setFont(bar_->segmentFont(i));
            p.setPen(sel ? QColor(Qt::black) : KvColors::text());
            p.drawText(bar_->textRect(r), Qt::AlignCenter, bar_->labels_[i]);
            // The ring needs all three conditions, so focus gained in a way that should not show
            // it leaves the segment plain until a key moves the focus.
            if (i == bar_->focus_ && bar_->ringShown_ && bar_->hasFocus())
                kvPaintFocusRing(p, r, KvScale::px(6));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        for (int i = 0; i < int(rects.size()); ++i) {
            if (rects[i].contains(e->position())) {
                Haptics::tap();
                // Also when already selected.
                if (bar_->onIndex_) bar_->onIndex_(i);
                // Leaves the loop at once: the callback may set new labels, which rebuilds the
                // rectangles being walked here.
                return;
            }
        }
    }

private:
    KvTabsBar* bar_;
};

KvTabsBar::KvTabsBar(QStringList labels, int selected, std::function<void(int)> onIndex, bool expand, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), selected_(selected), onIndex_(std::move(onIndex)), expand_(expand) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_ = new Strip(this);
    // The scroll area reparents the strip to its viewport, which is why the strip keeps its own
    // pointer to the bar.
    scroll_->setWidget(strip_);
    // The bar paints its own box under the segments; a style sheet here would cost every bar a
    // style-sheet polish.
    scroll_->viewport()->setAutoFillBackground(false);
    strip_->setAutoFillBackground(false);
    scroll_->setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured with the heavier selected style plus 18 logical units of padding, so the height
    // does not change with the selection.
    setFixedHeight(int(std::ceil(KvScale::px(2 * 3 + 2 * kSegPadV) + segStyle(true).lineHeightPx())));
    setFocusPolicy(Qt::TabFocus);
    // The bar itself is the single tab stop and handles the keys, so the scroll area must not take
    // focus from it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    kvEnsureAccessibility();
    // Segments must exist before the selected one can be brought into view.
    relayout();
    ensureSelectedVisible();
}

// Items come in label order, so an index given back to accessActivateItem() names the same
// segment. The double bound keeps segmentRect() within the rectangles laid out.
std::vector<KvAccessItem> KvTabsBar::accessItems() const {
    std::vector<KvAccessItem> items;
    for (int i = 0; i < int(labels_.size()) && i < int(strip_->rects.size()); ++i)
        items.push_back(KvAccessItem{.name = labels_[i], .rect = QRectF(segmentRect(i)),
                                     .role = QAccessible::PageTab, .selected = i == selected_});
    return items;
}

void KvTabsBar::accessActivateItem(int index) {
    if (index < 0 || index >= int(labels_.size())) return;
    Haptics::tap();
    // Also when already selected, as a tap.
    if (onIndex_) onIndex_(index);
}

bool KvTabsBar::claimsKey(const QKeyEvent& e) const { return kvIsActivateKey(e) || kvIsMoveKey(e); }

// Movement keys shift only the focus ring; the activate key reports the focused segment through
// the same path as an accessibility action.
void KvTabsBar::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e) || labels_.isEmpty()) return QWidget::keyPressEvent(e);
    e->accept();
    // Until a segment has had focus, keys start from the selected one, or from the first if
    // nothing is selected.
    const int at = focus_ < 0 ? std::max(0, selected_) : focus_;
    if (kvIsActivateKey(*e)) {
        // A held key is consumed but does not fire the callback again.
        if (!e->isAutoRepeat()) accessActivateItem(at);
        return;
    }
    std::vector<QRectF> rects(strip_->rects.begin(), strip_->rects.end());
    const int next = kvStepItem(rects, at, e->key());
    // A negative result means there is nowhere to step; the focus stays, and the key is already
    // accepted.
    if (next < 0) return;
    focus_ = next;
    ringShown_ = true;
    if (!isExpanded()) {
        const QRectF r = strip_->rects[std::size_t(next)];
        // The margin is half the segment plus 4, so the whole segment comes into view and not just
        // its centre: 60 wide gives a margin of 34.
        scroll_->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2) + 4, 0);
    }
    strip_->update();
    kvAnnounceItemFocus(this, focus_);
}

void KvTabsBar::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    ringShown_ = kvFocusShown(e->reason());
    // Focus enters at the selected segment, wherever it was before. The inner max keeps the
    // clamp's upper bound at 0 when there are no labels.
    focus_ = std::clamp(selected_, 0, std::max(0, int(labels_.size()) - 1));
    strip_->update();
    kvAnnounceItemFocus(this, focus_);
}

void KvTabsBar::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The strip checks the bar's focus while painting, so a repaint is enough to remove the ring.
    strip_->update();
}

QSize KvTabsBar::sizeHint() const { return {KvScale::ipx(300), height()}; }

// The part of a segment its text may fill; the expanded form has narrower side padding, as its
// widths are shared and not measured.
QRectF KvTabsBar::textRect(const QRectF& segment) const {
    const double padH = KvScale::px(isExpanded() ? kSegPadHExpand : kSegPadH);
    return segment.adjusted(padH, 0, -padH, 0);
}

QFont KvTabsBar::segmentFont(int i) const {
    QFont f = segStyle(i == selected_).font();
    // An index without a rectangle gets the unscaled font, since there is no room to compare with.
    if (i < 0 || i >= int(strip_->rects.size())) return f;
    // Scaled down to fit, never cut. A segment measured for its own label fits it to within
    // rounding: that is no reason to draw it a pixel smaller than its neighbours.
    const double room = textRect(strip_->rects[std::size_t(i)]).width();
    const double need = QFontMetricsF(f).horizontalAdvance(labels_[i]);
    // With 100 needed and 99.6 of room the font stays as it is; with room for 80, a 12 pixel font
    // becomes 9, as 9.6 is truncated.
    if (room <= 0 || need <= room + 0.5) return f;
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * room / need)));
    else
        f.setPointSizeF(f.pointSizeF() * room / need);
    return f;
}

// Does not call the callback, so a caller may use it in answer to onIndex_ without a loop. Segment
// widths stay as laid out; segmentFont() fits the heavier text into its segment.
void KvTabsBar::setSelected(int index) {
    if (index == selected_) return;
    selected_ = index;
    strip_->update();
    ensureSelectedVisible();
}

void KvTabsBar::setLabels(QStringList labels) {
    if (labels == labels_) return;
    labels_ = std::move(labels);
    // The rectangles must match the new labels before painting, which reads both by the same
    // index.
    relayout();
    strip_->update();
    ensureSelectedVisible();
}

// Maps from strip to bar coordinates, so the result follows the scroll position. An index outside
// the rectangles throws.
QRect KvTabsBar::segmentRect(int i) const {
    const QRectF r = strip_->rects.at(static_cast<std::size_t>(i));
    return QRect(strip_->mapTo(this, r.topLeft().toPoint()), r.size().toSize());
}

void KvTabsBar::resizeEvent(QResizeEvent*) { relayout(); }

void KvTabsBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), KvScale::px(8), KvScale::px(8));
    p.fillPath(box, KvColors::surface());
}

// Places the scroll area inside the padding and rebuilds the segment rectangles, either as equal
// shares or at their natural widths. It runs on construction, resize and new labels.
void KvTabsBar::relayout() {
    const double pad = KvScale::px(kTabsPadding);
    scroll_->setGeometry(QRectF(pad, pad, std::max(0.0, width() - 2 * pad), std::max(0.0, height() - 2 * pad))
                             .toAlignedRect());
    // Logical units for the share rule.
    const auto share = expand_ ? tabsExpandedShare(width() / KvScale::factor(), int(labels_.size())) : std::nullopt;
    // Without a share the bar takes the scrolling form, even when expansion was asked for.
    expandedShare_ = share;
    strip_->rects.clear();
    const double h = height() - 2 * pad;
    if (share) {
        const double w = *share * KvScale::factor();
        for (int i = 0; i < int(labels_.size()); ++i) strip_->rects.emplace_back(i * w, 0, w, h);
        // Rounded up so that the last segment is not cut by a fraction of a pixel.
        strip_->setFixedSize(int(std::ceil(w * labels_.size())), int(h));
    } else {
        double x = 0;
        for (int i = 0; i < int(labels_.size()); ++i) {
            const double tw = QFontMetricsF(segStyle(i == selected_).font()).horizontalAdvance(labels_[i]);
            // At scale 1 a text 40 wide gives a segment of 64, and the next one starts at x = 64.
            const double w = tw + 2 * KvScale::px(kSegPadH);
            strip_->rects.emplace_back(x, 0, w, h);
            x += w;
        }
        strip_->setFixedSize(int(std::ceil(x)), int(h));
    }
    strip_->update();
    update();
}

void EnsureVisible::show(QScrollArea* scroll, std::function<std::optional<QRectF>()> target) {
    // Waits for the next frame and asks for the target only then, so the scroll range and the
    // rectangle are those of the finished layout, not of the moment of the call.
    pending_ = tk::Scheduler::current().afterNextFrame([scroll, target = std::move(target)] {
        const std::optional<QRectF> r = target();
        if (!r) return;
        auto* bar = scroll->horizontalScrollBar();
        // Centres the target: a centre at 300 in a viewport 200 wide scrolls to 200. The scroll
        // bar itself limits values beyond its range, so the end segments stop at the edge.
        bar->setValue(int(std::round(r->center().x() - scroll->viewport()->width() / 2.0)));
    });
}

void KvTabsBar::ensureSelectedVisible() {
    // Centre the selected segment of the scrolling form.
    ensureVisible_.show(scroll_, [this]() -> std::optional<QRectF> {
        // The expanded form has nothing to scroll, and a selection outside the segments has
        // nothing to show.
        if (isExpanded() || selected_ < 0 || selected_ >= int(strip_->rects.size())) return std::nullopt;
        return strip_->rects[static_cast<std::size_t>(selected_)];
    });
}

// ---- section ----

KvSection::KvSection(const QString& title, QWidget* child, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, KvScale::ipx(12), 0, 0);
    col->setSpacing(KvScale::ipx(6));
    auto* row = new QHBoxLayout;
    auto st = KvText::caption().withSize(10);
    st.letterSpacing = 0.8;
    auto* t = styledLabel(title.toUpper(), st, this);
    t->setObjectName("section-title");
    // The title takes the spare width, which pushes the trailing widget to the right edge.
    row->addWidget(t, 1);
    if (trailing) row->addWidget(trailing);
    col->addLayout(row);
    if (child) col->addWidget(child);
}

// ---- grid ----

KvGrid::KvGrid(int itemCount, Builder builder, double minTileWidth, double gap, int maxColumns, QWidget* parent)
    : QWidget(parent), itemCount_(itemCount), builder_(std::move(builder)), minTile_(minTileWidth), gap_(gap),
      maxColumns_(maxColumns) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // The cells are made on the first question about a real width, not for a guessed
    // one: building them here and again at the first resize made every cell twice.
}

// Every row is as tall as the tallest cell in the whole grid. With 3 rows of 40 and a gap of 8 at
// scale 1 the height is 3 * 40 + 2 * 8 = 136.
int KvGrid::heightForWidth(int w) const {
    const auto g = gridLayout(w / KvScale::factor(), itemCount_, minTile_, gap_, maxColumns_);
    // Cell heights can be known only from real cells, so the first question builds them, although
    // the method is const.
    if (cells_.empty() && itemCount_ > 0) const_cast<KvGrid*>(this)->rebuild(w);
    int rowH = 0;
    for (auto* c : cells_) rowH = std::max(rowH, cellHeight(c));
    return g.rows == 0 ? 0 : int(g.rows * rowH + (g.rows - 1) * KvScale::px(gap_));
}

QSize KvGrid::sizeHint() const {
    const int w = KvScale::ipx(3 * minTile_);
    // Before the cells exist the height waits for the layout's question at the real width.
    return {w, cells_.empty() ? 0 : heightForWidth(w)};
}

void KvGrid::resizeEvent(QResizeEvent*) {
    rebuild(width());
    // Cells made for a new tile width can be taller or shorter: the layout must ask again.
    if (heightForWidth(width()) != height()) updateGeometry();
}

// Recreates the cells only when the column count, tile width or item count has changed, then
// positions them all. Recreating deletes the old widgets, so any state kept in a cell is lost and
// pointers to it must not be held elsewhere.
void KvGrid::rebuild(double widthPx) {
    const double s = KvScale::factor();
    const auto g = gridLayout(widthPx / s, itemCount_, minTile_, gap_, maxColumns_);
    // The small tolerance keeps rounding noise in the computed tile width from discarding good
    // cells.
    const bool sameShape = g.columns == layout_.columns && std::abs(g.tileWidth - layout_.tileWidth) < 1e-6 &&
                           int(cells_.size()) == itemCount_;
    layout_ = g;
    if (!sameShape) {
        for (auto* c : cells_) delete c;
        cells_.clear();
        for (int i = 0; i < itemCount_; ++i) {
            QWidget* w = builder_ ? builder_(i, g.tileWidth) : nullptr;
            // An empty widget stands in when the builder gives nothing, so cells_ keeps one entry
            // per item and the indexing below holds.
            if (!w) w = new QWidget;
            w->setParent(this);
            // A widget added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            w->show();
            cells_.push_back(w);
        }
    }
    int rowH = 0;
    for (auto* c : cells_) rowH = std::max(rowH, cellHeight(c));
    for (int i = 0; i < itemCount_; ++i) {
        // With 4 columns item 6 lands in row 1, column 2. The division relies on at least one
        // column whenever there are items.
        const int r = i / g.columns, c = i % g.columns;
        const double x = c * (g.tileWidth + gap_) * s;
        // rowH is already in pixels while the gap is logical, so only the gap is scaled; in x both
        // tile width and gap are logical.
        const double y = r * (rowH + gap_ * s);
        // The cell keeps its own height at the top of its row instead of being stretched to the
        // row's.
        cells_[i]->setGeometry(QRectF(x, y, g.tileWidth * s, cellHeight(cells_[i])).toAlignedRect());
    }
}

// ---- search field ----

KvSearchField::KvSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QLineEdit(parent), onChanged_(std::move(onChanged)) {
    setPlaceholderText(hint);
    setFont(KvText::body().withSize(12.5).font());
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; }")
                      .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                           KvColors::stroke().name(QColor::HexArgb))
                      .arg(KvScale::ipx(6)));
    // Keeps the text clear of the magnifier on the left and the clear button on the right; 24 is
    // the button's 20 plus its inset of 4.
    setTextMargins(KvScale::ipx(26), 0, KvScale::ipx(24), 0);
    setInputMethodHints(Qt::ImhNoPredictiveText);
    // The text belongs to the caller: a setText of its own redraws the field
    // but is not reported back; the user's edits and the clear button are.
    connect(this, &QLineEdit::textChanged, this, [this] { update(); });
    // textEdited fires for typing but not for setText(), so a caller that sets the text from its
    // callback does not trigger itself.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (onChanged_) onChanged_(t);
    });
}

// In a field 200 wide at scale 1 the button spans x from 176 to 196, centred vertically. Painting
// and hit testing share this rectangle.
QRect KvSearchField::clearRect() const {
    const int s = KvScale::ipx(20);
    return {width() - s - KvScale::ipx(4), (height() - s) / 2, s, s};
}

void KvSearchField::paintEvent(QPaintEvent* e) {
    // The base class paints first, background included; the magnifier and cross go on top.
    QLineEdit::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double k = KvScale::px(1);
    p.setPen(QPen(KvColors::textMuted(), 1.6 * k, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(KvScale::px(14), height() / 2.0);
    // The lens is shifted up and left by 1.5 with a radius of 4.5, so its rim crosses the diagonal
    // near 1.7, just where the handle starts at 1.8.
    p.drawEllipse(c - QPointF(1.5 * k, 1.5 * k), 4.5 * k, 4.5 * k);
    p.drawLine(c + QPointF(1.8 * k, 1.8 * k), c + QPointF(5 * k, 5 * k));
    if (clearShown()) {
        const QPointF x = QRectF(clearRect()).center();
        p.drawLine(x + QPointF(-4 * k, -4 * k), x + QPointF(4 * k, 4 * k));
        p.drawLine(x + QPointF(-4 * k, 4 * k), x + QPointF(4 * k, -4 * k));
    }
}

void KvSearchField::mousePressEvent(QMouseEvent* e) {
    if (clearShown() && clearRect().contains(e->position().toPoint())) {
        clear();
        // clear() does not emit textEdited, so the change is reported by hand. Returning
        // afterwards keeps the click from also placing the cursor.
        if (onChanged_) onChanged_(QString());
        return;
    }
    QLineEdit::mousePressEvent(e);
}

// ---- action chips ----

namespace {

// The chip's Material icon, recoloured to the chip's text (red for deleting).
class ActionChipIcon : public QWidget {
public:
    ActionChipIcon(const QString& name, QColor color, QWidget* parent)
        : QWidget(parent), icon_(kvIcon(name)), color_(color) {
        setFixedSize(KvScale::ipx(14), KvScale::ipx(14));
        // Lets presses fall through to the pressable chip around the icon.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvPaintIcon(p, icon_, QRectF(rect()), color_);
    }

private:
    QIcon icon_;
    QColor color_;
};

// A chip's label in a row of equal shares: as wide as its text when there is room, cut with an
// ellipsis when there is not (the chip then carries the whole text as its tooltip), so a long
// language never widens the column it sits in.
class FitText : public QWidget {
public:
    FitText(QString text, KvTextStyle style, QWidget* parent) : QWidget(parent), text_(std::move(text)), style_(style) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(style_.font());
        // One spare pixel guards against the text being cut by rounding.
        return {int(std::ceil(fm.horizontalAdvance(text_))) + 1, int(std::ceil(fm.height()))};
    }
    QSize minimumSizeHint() const override {
        const QFontMetricsF fm(style_.font());
        // The chip may shrink to three letters and an ellipsis. A text shorter than that, such as
        // "OK", asks only for its own width.
        const double least = fm.horizontalAdvance(text_.left(3) + QChar(0x2026));
        return {int(std::ceil(std::min(least, fm.horizontalAdvance(text_)))) + 1, int(std::ceil(fm.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvDrawText(p, QRectF(rect()), style_, text_, Qt::AlignCenter);
    }

private:
    QString text_;
    KvTextStyle style_;
};

// Builds a chip in one of several styles: an equal share of a row, a free-standing chip, or a bare
// red entry of the danger row. The danger style has no box and no side padding, so its text lines
// up with the column.
QWidget* actionChip(const KvAction& a, bool expand, bool danger, QWidget* parent) {
    auto* press = new KvPressable(parent);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    const int padH = KvScale::ipx(danger ? 0 : (expand ? 6 : 10));
    const int padV = KvScale::ipx(danger ? 4 : 7);
    row->setContentsMargins(padH, padV, padH, padV);
    row->setSpacing(KvScale::ipx(5));
    // A delete action in an ordinary row gets a red icon only; its text keeps the normal colour.
    const bool red = danger || a.icon == "delete";
    auto st = danger ? KvText::label().withSize(11).withWeight(500) : KvText::label().withSize(kSegFont);
    QColor textColor = danger ? QColor::fromRgba(0xD9FF453A) : st.color;
    QWidget* label = nullptr;
    if (expand && !danger) {
        label = new FitText(a.label, st.withColor(textColor), body);
        press->setToolTip(a.label);
    } else {
        auto* plain = styledLabel(a.label, st.withColor(textColor), body);
        // Shows the label literally, so characters that look like markup are not interpreted.
        plain->setTextFormat(Qt::PlainText);
        // The danger row's long labels break between words rather than widen the column.
        if (danger) plain->setWordWrap(true);
        label = plain;
    }
    if (!a.icon.isEmpty()) {
        auto* glyph = new ActionChipIcon(a.icon, red ? QColor::fromRgba(0xFFFF453A) : st.color, body);
        glyph->setObjectName("glyph-" + a.icon);
        row->addWidget(glyph);
    }
    row->addWidget(label);
    if (expand) row->setAlignment(Qt::AlignCenter);
    if (!danger) {
        body->setObjectName("chip");
        body->setAttribute(Qt::WA_StyledBackground);
        // The name selector confines the box to the body; without it the border and background
        // would apply to the label and icon inside as well.
        body->setStyleSheet(QStringLiteral("#chip { background: %1; border: 1px solid %2; border-radius: %3px; }")
                                .arg(KvColors::surfaceHigh().name(QColor::HexArgb),
                                     KvColors::stroke().name(QColor::HexArgb))
                                .arg(KvScale::ipx(7)));
    }
    press->setChild(body);
    // Carries the whole label even where the visible text is cut.
    press->setSemanticLabel(a.label);
    if (a.onTap) press->setOnTap(a.onTap);
    press->setPressedScale(danger ? 0.97 : 0.94);
    press->setHoverScale(danger ? 1.0 : 1.02);
    return press;
}

}  // namespace

KvActionRow::KvActionRow(std::vector<KvAction> actions, bool expand, QWidget* parent)
    : QWidget(parent), expand_(expand) {
    if (expand) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(KvScale::ipx(6));
        // The equal stretch of 1 shares out the row's width between the chips.
        for (const auto& a : actions) row->addWidget(actionChip(a, expand, false, this), 1);
        return;
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The wrapping form grows taller as it gets narrower, so the parent layout must ask for the
    // height at each width.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    for (const auto& a : actions) chips_.push_back(actionChip(a, false, false, this));
}

// Walks the chips once, either to measure or, with place set, to position them too, so the
// reported height and the placement agree. Widths 90, 90 and 60 in 200 with a gap of 6: the second
// ends at 186, the third would end at 252 and wraps. With rows 30 tall the result is 66.
int KvActionRow::flow(int width, bool place) const {
    // A wrap, 6 apart both ways; a chip is at most the available width.
    const int gap = KvScale::ipx(6);
    int x = 0, y = 0, rowH = 0;
    for (auto* c : chips_) {
        const QSize h = c->sizeHint();
        const int w = std::min(h.width(), std::max(1, width));
        // The x > 0 test keeps the first chip of a row in place, so a chip as wide as the row does
        // not leave an empty row above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowH + gap;
            rowH = 0;
        }
        if (place) c->setGeometry(x, y, w, h.height());
        x += w + gap;
        rowH = std::max(rowH, h.height());
    }
    return chips_.empty() ? 0 : y + rowH;
}

int KvActionRow::heightForWidth(int w) const { return expand_ ? QWidget::heightForWidth(w) : flow(w, false); }

QSize KvActionRow::sizeHint() const {
    if (expand_) return QWidget::sizeHint();
    const int w = KvScale::ipx(400);
    // Only an estimate at a preferred width; the real height comes from heightForWidth().
    return {w, flow(w, false)};
}

void KvActionRow::resizeEvent(QResizeEvent*) {
    // The expanded form is placed by its own layout and has no entries in chips_.
    if (!expand_) flow(width(), true);
}

KvDangerRow::KvDangerRow(std::vector<KvAction> actions, QWidget* parent) : QWidget(parent) {
    setObjectName("danger-zone");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, KvScale::ipx(16), 0, 0);
    col->setSpacing(0);
    auto* sep = new QWidget(this);
    sep->setObjectName("danger-separator");
    sep->setFixedHeight(1);
    sep->setAttribute(Qt::WA_StyledBackground);
    sep->setStyleSheet(QStringLiteral("background: %1;").arg(KvColors::stroke().name(QColor::HexArgb)));
    col->addWidget(sep);
    col->addSpacing(KvScale::ipx(10));
    auto* row = new QHBoxLayout;
    row->setSpacing(KvScale::ipx(16));
    for (const auto& a : actions) row->addWidget(actionChip(a, false, true, this));
    // The stretch takes the spare width and keeps the chips at the left.
    row->addStretch(1);
    col->addLayout(row);
}

KvRemoveButton::KvRemoveButton(const QString& tooltip, std::function<void()> onTap, QWidget* parent)
    : KvPressable(parent) {
    class Cross : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath box;
            // The half-pixel inset keeps the one-pixel outline wholly inside the widget.
            box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), KvScale::px(7), KvScale::px(7));
            p.strokePath(box, QPen(KvColors::stroke(), 1));
            const double k = KvScale::px(1);
            const QPointF c = QRectF(rect()).center();
            p.setPen(QPen(KvColors::textMuted(), 1.6 * k, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(-4 * k, -4 * k), c + QPointF(4 * k, 4 * k));
            p.drawLine(c + QPointF(-4 * k, 4 * k), c + QPointF(4 * k, -4 * k));
        }
    };
    auto* cross = new Cross;
    cross->setFixedSize(KvScale::ipx(26), KvScale::ipx(26));
    setChild(cross);
    setSemanticLabel(tooltip);
    setToolTip(tooltip);
    setPressedScale(0.94);
    setHoverScale(1.0);
    // The pressable ticks the haptic before the action.
    if (onTap) setOnTap(std::move(onTap));
}

// Replaces the widget at a column position and updates the caller's pointer through the reference.
// build must return a widget, as the result is used without a null check.
void swapTabBody(QVBoxLayout* column, int index, QWidget*& body, const std::function<QWidget*()>& build,
                 const QString& objectName) {
    if (body) {
        // Deletion waits for the event loop, since the swap may be running inside a handler of the
        // old body. Hiding it first keeps both bodies from showing, and taking up room, until
        // then.
        body->hide();
        body->deleteLater();
    }
    body = build();
    body->setObjectName(objectName);
    // The old body may still be in the column; the new one goes in front of it at the same index
    // and keeps that place once the old one is gone.
    column->insertWidget(index, body);
}

}  // namespace tessaro
