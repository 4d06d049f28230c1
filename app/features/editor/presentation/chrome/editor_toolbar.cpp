/*
 * Lays out a one-line bar of action buttons, dividers, a play button, a timecode and zoom
 * controls, placed by hand without a Qt layout. build() makes the widgets, applyActions() pushes
 * labels, icons and taps from props_ into them, and relayout() asks fitToolbar what fits and sets
 * positions. The resulting fit_ holds indices into props_.left, and left_ and right_ run parallel
 * to the two lists, so these must stay in step. Left entries that don't fit move into a menu,
 * which openMore builds from the same fit_.
 */
#include "features/editor/presentation/chrome/editor_toolbar.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "features/editor/presentation/chrome/zoom_slider.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QPainter>

namespace tessaro {
namespace editor_toolbar_impl {
namespace {

// Used both to measure and to draw the timecode, so the reserved width matches the text.
KvTextStyle timecodeStyle() {
    KvTextStyle s = KvText::mono();
    s.size = 11;
    s.color = KvColors::textMuted();
    return s;
}

ChromeButtonLook playLook() {
    ChromeButtonLook l;
    l.width = 22;
    l.height = 22;
    l.marginX = 10;
    l.iconSize = 14;
    l.circle = true;
    return l;
}

}  // namespace
}  // namespace editor_toolbar_impl

using namespace editor_toolbar_impl;

void applyToolbarAction(ChromeButton* b, const ToolbarAction& a) {
    b->setIcon(chromeIcon(a.icon, a.active));
    b->setLabel(a.label, a.shortcut);
    b->setActive(a.active);
    b->setOnTap(a.onTap);
    // Buttons are reused for other actions, so a missing key must clear the name left by the
    // previous one.
    b->setObjectName(a.key ? QString::fromStdString(*a.key) : QString());
}

EditorToolbar::EditorToolbar(EditorToolbarProps props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("editor-toolbar"));
    build();
}

// Compares just the pattern of buttons and dividers, not their content: button, divider, button
// matches any other list of that pattern. applyActions casts widgets by position, so they can be
// reused only when this holds.
bool EditorToolbar::sameShape(const ToolbarList& a, const ToolbarList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
    }
    return true;
}

void EditorToolbar::build() {
    for (QWidget* w : left_) delete w;
    for (QWidget* w : right_) delete w;
    left_.clear();
    right_.clear();
    auto make = [this](const ToolbarList& list, std::vector<QWidget*>& out) {
        for (const auto& e : list) {
            if (e) {
                out.push_back(new ChromeButton(ChromeButtonLook{}, this));
            } else {
                out.push_back(new ChromeDivider(true, 14, 4, this));
            }
        }
    };
    make(props_.left, left_);
    make(props_.right, right_);
    // The fixed controls are made once and survive later rebuilds of the two lists.
    if (!more_) {
        const L10n& l10n = L10n::of();
        more_ = new ChromeButton(ChromeButtonLook{}, this);
        more_->setObjectName(QStringLiteral("tb-more"));
        more_->setIcon(chromeIcon("more_horiz"));
        more_->setLabel(l10n.tbMore(), std::nullopt);
        more_->setOnTap([this] { openMore(); });
        play_ = new ChromeButton(playLook(), this);
        play_->setObjectName(QStringLiteral("tb-play"));
        zoomDivider_ = new ChromeDivider(true, 14, 4, this);
        zoomOut_ = new ChromeButton(ChromeButtonLook{}, this);
        zoomOut_->setObjectName(QStringLiteral("tb-zoom-out"));
        zoomOut_->setIcon(chromeIcon("zoom_out"));
        zoomIn_ = new ChromeButton(ChromeButtonLook{}, this);
        zoomIn_->setObjectName(QStringLiteral("tb-zoom-in"));
        zoomIn_->setIcon(chromeIcon("zoom_in"));
        fitBtn_ = new ChromeButton(ChromeButtonLook{}, this);
        fitBtn_->setObjectName(QStringLiteral("tb-fit"));
        fitBtn_->setIcon(chromeIcon("fit_screen"));
        slider_ = new ZoomSlider(props_.zoom, this);
    }
    applyActions();
}

void EditorToolbar::applyActions() {
    const L10n& l10n = L10n::of();
    for (std::size_t i = 0; i < props_.left.size(); ++i) {
        if (props_.left[i]) applyToolbarAction(static_cast<ChromeButton*>(left_[i]), *props_.left[i]);
    }
    for (std::size_t i = 0; i < props_.right.size(); ++i) {
        if (props_.right[i]) applyToolbarAction(static_cast<ChromeButton*>(right_[i]), *props_.right[i]);
    }
    more_->setLabel(l10n.tbMore(), std::nullopt);
    play_->setIcon(chromeIcon(props_.playing ? "pause" : "play_arrow", true));
    play_->setLabel(l10n.pnPlayPause(), l10n.pnSpace());
    // A ChromeButton without a tap action is disabled, so a no-op stands in to keep play enabled.
    // The zoom buttons do the same when there is no controller.
    play_->setOnTap(props_.playPause ? props_.playPause : std::function<void()>([] {}));
    TimelineZoomController* z = props_.zoom;
    auto zoomAct = [z](void (TimelineZoomController::*fn)()) -> std::function<void()> {
        if (!z) return [] {};
        return [z, fn] { (z->*fn)(); };
    };
    zoomOut_->setLabel(l10n.tbZoomOut(), QString(QChar(0x2212)));
    zoomOut_->setOnTap(zoomAct(&TimelineZoomController::zoomOut));
    zoomIn_->setLabel(l10n.tbZoomIn(), QStringLiteral("+"));
    zoomIn_->setOnTap(zoomAct(&TimelineZoomController::zoomIn));
    fitBtn_->setLabel(l10n.tbFit(), toolbarHint("⇧Z"));
    fitBtn_->setOnTap(zoomAct(&TimelineZoomController::fit));
    slider_->setController(props_.zoom);
    relayout();
}

void EditorToolbar::setProps(EditorToolbarProps props) {
    // The comparison needs the old lists, so it must come before props_ is overwritten.
    const bool rebuild = !sameShape(props.left, props_.left) || !sameShape(props.right, props_.right);
    props_ = std::move(props);
    if (rebuild) {
        build();
    } else {
        applyActions();
    }
    update();
}

void EditorToolbar::setPlayer(const QString& timecode, bool playing) {
    const bool glyph = playing != props_.playing;
    // The timecode uses the mono style, so the character count stands for the width: 00:59 to
    // 01:00 keeps the layout, while 59:59 to 1:00:00 runs relayout().
    const bool widthChanged = timecode.size() != props_.timecode.size();
    props_.timecode = timecode;
    props_.playing = playing;
    if (glyph) play_->setIcon(chromeIcon(playing ? "pause" : "play_arrow", true));
    if (widthChanged) relayout();
    update(timeRect_.toAlignedRect());
}

QStringList EditorToolbar::overflowLabels() const {
    QStringList out;
    // Indices in overflow must refer to actions: a divider is an empty optional with no label to
    // read. openMore relies on the same rule.
    for (std::size_t i : fit_.overflow) out << props_.left[i]->label;
    return out;
}

void EditorToolbar::openMore() {
    std::vector<KvMenuItem> items;
    for (std::size_t i : fit_.overflow) {
        const ToolbarAction& a = *props_.left[i];
        KvMenuItem m;
        m.label = a.label;
        m.action = a.onTap;
        m.icon = chromeIcon(a.icon);
        m.shortcut = a.shortcut;
        m.enabled = a.enabled();
        items.push_back(std::move(m));
    }
    const QPoint at = more_->mapToGlobal(QPoint(KvScale::ipx(1), more_->height() + KvScale::ipx(2)));
    showKvContextMenu(this, at, std::move(items));
}

double EditorToolbar::timeTextW() const { return kvTextWidth(timecodeStyle(), props_.timecode) / KvScale::factor(); }

void EditorToolbar::relayout() {
    const double s = KvScale::factor();
    const double W = width() / s;
    fit_ = fitToolbar(props_.left, props_.right, W, timeTextW());
    const int h = height();
    // Takes x in logical units, scales it to pixels for the move, and returns the widget's right
    // edge in logical units, ready to be the next x.
    auto place = [&](QWidget* w, double x) {
        w->move(int(std::lround(x * s)), (h - w->height()) / 2);
        w->show();
        return x + w->width() / s;
    };
    // Hides the whole left group first; place() then shows the kept entries again, so overflowed
    // ones stay hidden.
    for (QWidget* w : left_) w->hide();
    double x = 6;
    for (std::size_t i : fit_.kept) x = place(left_[i], x);
    if (!fit_.overflow.empty()) {
        x = place(more_, x);
    } else {
        more_->hide();
    }
    // Right side, laid out from the right edge inwards.
    double r = W - 6;
    std::vector<QWidget*> tail;
    for (QWidget* w : right_) tail.push_back(w);
    tail.push_back(zoomDivider_);
    tail.push_back(zoomOut_);
    if (fit_.showZoom) tail.push_back(slider_);
    tail.push_back(zoomIn_);
    tail.push_back(fitBtn_);
    slider_->setVisible(fit_.showZoom);
    double tailW = 0;
    for (QWidget* w : tail) tailW += w->width() / s;
    double rx = r - tailW;
    for (QWidget* w : tail) rx = place(w, rx);
    // The 10 is the gap between timecode and tail. At scale 1 with W = 800, a tail of 200, a text
    // of 60 and a play button of 42, r is 794, the tail starts at 594, the timecode covers 524 to
    // 584 and play sits at 482.
    const double timeW = fit_.showTime ? timeTextW() + 10 : 0;
    const double playX = r - tailW - timeW - play_->width() / s;
    // In a tight bar, play stops at the end of the left group instead of sliding over it.
    place(play_, std::max(x, playX));
    timeRect_ = fit_.showTime ? QRectF((r - tailW - timeW) * s, 0, (timeW - 10) * s, h) : QRectF();
}

void EditorToolbar::resizeEvent(QResizeEvent*) { relayout(); }

void EditorToolbar::changeEvent(QEvent* e) {
    // Fixed controls take their new text from L10n here; list entries keep the labels stored in
    // props_ until setProps brings others.
    if (e->type() == QEvent::LanguageChange) applyActions();
    QWidget::changeEvent(e);
}

void EditorToolbar::paintEvent(QPaintEvent*) {
    if (timeRect_.isEmpty()) return;
    QPainter p(this);
    kvDrawText(p, timeRect_, timecodeStyle(), props_.timecode, Qt::AlignLeft | Qt::AlignVCenter, false);
}

}  // namespace tessaro
