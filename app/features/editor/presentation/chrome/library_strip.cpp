/*
 * Shows a grid of selectable tiles, then a heading with a rule beside it, then one row of tool
 * buttons. build() makes one child widget per item and ends in apply(), which fills them from the
 * props and calls relayout(). setProps() goes through build() only when an item count changes,
 * since tiles_ and tools_ are matched to the props by index. Sizes are kept in unscaled units and
 * multiplied by the scale factor when placed or painted. Height follows from width, so relayout()
 * also runs on each resize and fixes the strip's height.
 */
#include "features/editor/presentation/chrome/library_strip.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tessaro {
namespace library_strip_impl {
namespace {

// Comes to 45. StripTile::paintEvent places the icon at 6 and the label at 6 + 17 + 3 = 26 with
// the same numbers, so change them together.
constexpr double kTileH = 6 + 17 + 3 + 13 + 6;  // padding, icon, gap, label line, padding
constexpr double kGap = 4, kRowGap = 2, kHeadingH = 24, kToolH = 30;

}  // namespace
}  // namespace library_strip_impl

using namespace library_strip_impl;

// One library tile: an icon over a label, with hover and selected looks. It holds a copy of its
// item and reports taps through the callback given to set(); it doesn't change its own selection,
// which comes back from the strip through set().
class StripTile : public QWidget {
public:
    explicit StripTile(QWidget* parent) : QWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        // The callback is copied before the call because a tap can lead back through the strip's
        // setProps() to set(), which replaces tap_.
        kvMakePressable(this, {.press = [this] {
                                   if (auto fn = tap_) fn();
                               },
                               .checked = [this] { return std::optional<bool>(selected_); },
                               .role = QAccessible::PageTab});
    }
    void set(const StripItem& item, bool selected, std::function<void()> tap) {
        item_ = item;
        selected_ = selected;
        tap_ = std::move(tap);
        setObjectName(QStringLiteral("lib-tab-") + QString::fromStdString(item.id));
        setAccessibleName(item.label);
        update();
    }
    bool selected() const { return selected_; }

protected:
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing outside the tile cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && tap_) tap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = KvScale::factor();
        QColor bg = KvColors::text();
        bg.setAlphaF(hover_ ? 0.10 : 0.05);
        // Selection wins over hover: the tile turns white and the text and icon go dark to stay
        // readable on it.
        if (selected_) bg = Qt::white;
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 8 * s, 8 * s);
        const QColor fg = selected_ ? QColor(0x11, 0x11, 0x14) : KvColors::text();
        const QRectF ir(width() / 2.0 - 8.5 * s, 6 * s, 17 * s, 17 * s);
        const QIcon icon = chromeIcon(item_.icon, item_.id == "ai");
        if (!icon.isNull()) {
            kvPaintIcon(p, icon, ir, fg);
        } else {
            p.setPen(fg);
            QFont f = p.font();
            // The first letter of the label stands in for a missing icon. Qt needs a pixel size
            // above zero, hence the lower bound of 1.
            f.setPixelSize(std::max(1, int(13 * s)));
            f.setBold(true);
            p.setFont(f);
            p.drawText(ir, Qt::AlignCenter, item_.label.left(1));
        }
        KvTextStyle st = KvText::caption();
        st.size = 10;
        st.height = 1.1;
        st.color = fg;
        const QRectF lr(6 * s, 26 * s, width() - 12 * s, 13 * s);
        const double w = kvTextWidth(st, item_.label);
        // Shrinks a label that is too wide instead of cutting it: 80 wide in a 60-wide line takes
        // the size from 10 to 7.5.
        if (w > lr.width() && w > 0) st.size *= lr.width() / w;
        kvDrawText(p, lr, st, item_.label, Qt::AlignCenter, false);
    }

private:
    StripItem item_;
    bool selected_ = false;
    bool hover_ = false;
    std::function<void()> tap_;
};

LibraryStrip::LibraryStrip(LibraryStripProps props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("library-strip"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    build();
}

void LibraryStrip::build() {
    // The tiles and buttons are deleted before the lists are cleared, and the lists refilled
    // before apply(), which indexes the props by position in them.
    for (auto* t : tiles_) delete t;
    for (auto* b : tools_) delete b;
    tiles_.clear();
    tools_.clear();
    for (std::size_t i = 0; i < props_.library.size(); ++i) tiles_.push_back(new StripTile(this));
    for (std::size_t i = 0; i < props_.project.size(); ++i) {
        ChromeButtonLook look;
        look.height = kToolH;
        look.radius = 7;
        look.iconSize = 16;
        look.marginX = 2;
        auto* b = new ChromeButton(look, this);
        b->setTooltipDelay(400);
        tools_.push_back(b);
    }
    apply();
}

void LibraryStrip::setProps(LibraryStripProps props) {
    // Must be worked out before props_ is overwritten. Only the counts matter: items with other
    // ids or labels reuse the existing widgets.
    const bool same = props.library.size() == props_.library.size() && props.project.size() == props_.project.size();
    props_ = std::move(props);
    if (same) {
        apply();
    } else {
        build();
    }
}

void LibraryStrip::apply() {
    auto tap = [this](const std::string& id) -> std::function<void()> {
        // The id is captured by value because the item it came from goes away when props_ is
        // replaced. onSelect is looked up at tap time, so the latest one is called.
        return [this, id] {
            if (props_.onSelect) props_.onSelect(id);
        };
    };
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const auto& item = props_.library[i];
        tiles_[i]->set(item, props_.selectedId == item.id, tap(item.id));
    }
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        const auto& item = props_.project[i];
        ChromeButton* b = tools_[i];
        b->setObjectName(QStringLiteral("lib-tool-") + QString::fromStdString(item.id));
        b->setIcon(chromeIcon(item.icon));
        b->setLabel(item.label, std::nullopt);
        b->setActive(props_.selectedId == item.id);
        b->setOnTap(tap(item.id));
    }
    relayout();
    update();
}

std::vector<int> LibraryStrip::rows() const {
    return stripRows(int(tiles_.size()), width() / KvScale::factor());
}

int LibraryStrip::heightForWidth(int w) const {
    const auto r = stripRows(int(tiles_.size()), w / KvScale::factor());
    const double n = double(r.size());
    // Two rows of tiles with tools give 2 * 45 + 2 + 24 + 30 = 146 before scaling. This must add
    // up to the same layout as relayout(), which uses the result as the strip's height.
    const double h = n * kTileH + std::max(0.0, n - 1) * kRowGap + kHeadingH + (tools_.empty() ? 0 : kToolH);
    return KvScale::ipx(h);
}

QSize LibraryStrip::sizeHint() const { return QSize(KvScale::ipx(240), heightForWidth(KvScale::ipx(240))); }

void LibraryStrip::relayout() {
    const double s = KvScale::factor();
    const double W = width() / s;
    const int per = stripPerRow(int(tiles_.size()), W);
    // With W = 240 and 4 tiles per row, each tile is (240 - 12) / 4 = 57 wide and the columns
    // start at 0, 61, 122 and 183.
    const double tileW = (W - (per - 1) * kGap) / per;
    double y = 0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int col = int(i) % per;
        // y moves down only when a new row starts, so after the loop it is still the top of the
        // last row; the line after the loop adds that row's height. Six tiles at four per row give
        // 47, then 92 for the heading.
        if (col == 0 && i > 0) y += kTileH + kRowGap;
        tiles_[i]->setGeometry(QRectF(col * (tileW + kGap) * s, y * s, tileW * s, kTileH * s).toAlignedRect());
    }
    if (!tiles_.empty()) y += kTileH;
    headingY_ = y;
    y += kHeadingH;
    const double toolW = tools_.empty() ? 0 : W / double(tools_.size());
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        ChromeButtonLook look = tools_[i]->look();
        // Leaves room for the margin on both sides: four tools in 240 get 60 each, and a margin of
        // 2 makes the button 56 wide.
        look.width = std::max(0.0, toolW - 2 * look.marginX);
        tools_[i]->setLook(look);
        // Each position is rounded from its own exact value, so rounding errors don't add up along
        // the row.
        tools_[i]->move(int(std::lround(i * toolW * s)), int(std::lround(y * s)));
    }
    // A changed height triggers another resize and so another relayout(). That settles at once,
    // because the layout depends on the width alone and the same height is set again.
    setFixedHeight(heightForWidth(width()));
}

void LibraryStrip::resizeEvent(QResizeEvent*) { relayout(); }

void LibraryStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double s = KvScale::factor();
    KvTextStyle st = KvText::caption();
    st.size = 9;
    st.letterSpacing = 0.8;
    st.color = KvColors::textFaint();
    const QString heading = L10n::of().sbProjectTools().toUpper();
    const QRectF hr(0, headingY_ * s, width(), kHeadingH * s);
    const double tw = kvTextWidth(st, heading);
    kvDrawText(p, hr, st, heading, Qt::AlignLeft | Qt::AlignVCenter, false);
    QColor line = KvColors::textFaint();
    line.setAlphaF(0.3);
    const double lx = tw + 8 * s;
    // The rule fills what the heading leaves free, and is left out when the heading reaches the
    // right edge. It is at least one pixel thick at small scales.
    if (lx < width()) p.fillRect(QRectF(lx, hr.center().y(), width() - lx, std::max(1.0, s)), line);
}

void LibraryStrip::changeEvent(QEvent* e) {
    // A repaint is enough here, as the heading is translated while painting. Tile and tool labels
    // come from the props, so the owner has to pass new ones.
    if (e->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(e);
}

}  // namespace tessaro
