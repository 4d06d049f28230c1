/*
 * Draws a sideways-scrolling strip of tool tabs and reports which one the user taps.
 * CompactToolBar is the scroll area, and CompactToolRow is its one child, which paints and
 * hit-tests the tabs itself as 64-unit-wide cells. Painting, taps, rectOf and the accessibility
 * items share that width and the order of allEditorTools(), so they must change together. A tap
 * just calls onSelect; the highlight moves when the owner answers with setActive, which the bar
 * passes on to the row.
 */
#include "features/editor/presentation/chrome/compact_tool_bar.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_paint.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "l10n/l10n.h"
#include "features/editor/application/editor_chrome_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace tessaro {

class CompactToolRow : public QWidget {
public:
    CompactToolRow(std::optional<EditorTool> active, std::function<void(EditorTool)> onSelect, QWidget* parent)
        : QWidget(parent), active_(active), onSelect_(std::move(onSelect)) {
        setObjectName(QStringLiteral("compact-tool-row"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(KvScale::ipx(64 * allEditorTools().size()), KvScale::ipx(62));
        // The tabs are painted, not child widgets, so accessibility clients get one item per tool
        // from these callbacks. Both follow allEditorTools(), so item i is the tool that activate
        // selects.
        kvMakeItems(this, {.items =
                               [this] {
                                   std::vector<KvAccessItem> out;
                                   for (EditorTool t : allEditorTools())
                                       out.push_back({.name = editorToolLabel(t, L10n::of()),
                                                      .rect = QRectF(rectOf(t)),
                                                      .role = QAccessible::PageTab,
                                                      .selected = active_ == t});
                                   return out;
                               },
                           .activate =
                               [this](int i) {
                                   if (onSelect_) onSelect_(allEditorTools()[std::size_t(i)]);
                               },
                           .role = QAccessible::PageTabList});
    }
    void setActive(std::optional<EditorTool> t) {
        if (t == active_) return;
        active_ = t;
        update();
    }
    QRect rectOf(EditorTool tool) const {
        for (std::size_t i = 0; i < allEditorTools().size(); ++i) {
            if (allEditorTools()[i] == tool) return QRect(KvScale::ipx(64 * double(i)), 0, KvScale::ipx(64), height());
        }
        return {};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        // Dividing by the scaled cell width gives the index: with cells 64 pixels wide, a release
        // at x = 130 is 2.03, cut to 2, the third tool. The check below drops releases past the
        // last cell.
        const int i = int(e->position().x() / KvScale::px(64));
        if (i < 0 || i >= int(allEditorTools().size()) || !onSelect_) return;
        onSelect_(allEditorTools()[std::size_t(i)]);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = KvScale::factor();
        const L10n& l10n = L10n::of();
        KvTextStyle label = KvText::caption();
        label.size = 10.5;
        for (std::size_t i = 0; i < allEditorTools().size(); ++i) {
            const EditorTool t = allEditorTools()[i];
            const bool on = active_ == t;
            const double x0 = 64 * s * double(i);
            const QRectF box(x0 + 10 * s, 4 * s, 44 * s, 34 * s);
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRoundedRect(box, 12 * s, 12 * s);
            }
            const QColor fg = on ? QColor(0x11, 0x11, 0x14) : KvColors::text();
            const QIcon icon = chromeIcon(editorToolIcon(t), t == EditorTool::ai);
            const QRectF ir(box.center().x() - 10.5 * s, box.center().y() - 10.5 * s, 21 * s, 21 * s);
            if (!icon.isNull()) {
                kvPaintIcon(p, icon, ir, fg);
            } else {
                // A null icon falls back to the first letter of the tool's label. The size is held
                // at 1 or more because Qt rejects a pixel size of zero.
                p.setPen(fg);
                QFont f = p.font();
                f.setPixelSize(std::max(1, int(15 * s)));
                f.setBold(true);
                p.setFont(f);
                p.drawText(ir, Qt::AlignCenter, editorToolLabel(t, l10n).left(1));
            }
            label.color = on ? KvColors::text() : KvColors::textMuted();
            kvDrawText(p, QRectF(x0 + 2 * s, 40 * s, 60 * s, 18 * s), label, editorToolLabel(t, l10n), Qt::AlignCenter,
                       true);
        }
    }

private:
    // May be empty, and then no tab is highlighted.
    std::optional<EditorTool> active_;
    std::function<void(EditorTool)> onSelect_;
};

CompactToolBar::CompactToolBar(std::optional<EditorTool> active, std::function<void(EditorTool)> onSelect,
                               QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("compact-tool-bar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own fixed width, so it can be wider than the viewport and leave something
    // to scroll. The scroll bars are hidden but still hold the position.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    row_ = new CompactToolRow(active, std::move(onSelect), this);
    setWidget(row_);
    setFixedHeight(KvScale::ipx(62));
}

void CompactToolBar::setActive(std::optional<EditorTool> active) { row_->setActive(active); }
QRect CompactToolBar::rectOf(EditorTool tool) const { return row_->rectOf(tool); }
QWidget* CompactToolBar::row() const { return row_; }

void CompactToolBar::wheelEvent(QWheelEvent* e) {
    // Wheels without pixel data usually report 120 per notch, which becomes 30 pixels. Vertical
    // movement wins over horizontal. The delta is subtracted, so a downward notch of -30 raises
    // the value by 30 and brings later tools into view; setValue clamps at both ends.
    const QPoint d = e->pixelDelta().isNull() ? e->angleDelta() / 4 : e->pixelDelta();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (d.y() != 0 ? d.y() : d.x()));
    e->accept();
}

void CompactToolBar::changeEvent(QEvent* e) {
    // Labels are looked up during painting, so a repaint is enough to show the new language.
    if (e->type() == QEvent::LanguageChange) row_->update();
    QScrollArea::changeEvent(e);
}

}  // namespace tessaro
