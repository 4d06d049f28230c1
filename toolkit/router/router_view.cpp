/*
 * Keeps one child widget per page of a router's stack and shows the one on top, animating changes.
 * Each router notification runs a sync that builds missing pages, compares the old key list with
 * the new one and either settles at once or starts a transition. While one runs, the real pages
 * are hidden and an overlay paints two snapshots, with looks computed from the elapsed time on a
 * scheduler clock. Both paths end in the same finishing step, which alone discards pages that left
 * the stack and shows the top one.
 */
#include "toolkit/router/router_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace tk {

// Paints the two pages of a running transition from snapshots, above the real pages.
class RouterView::Layer : public QWidget {
public:
    explicit Layer(RouterView* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintShot(p, view_->underShot_, view_->underLook());
        paintShot(p, view_->topShot_, view_->topLook());
    }

private:
    // Scales about the centre by moving it to the origin and back: in a 200 wide layer at scale
    // 0.9, the edges land at 10 and 190. The snapshot is drawn into the layer's current rectangle,
    // so a resize in mid-transition stretches it.
    void paintShot(QPainter& p, const QPixmap& shot, PageLook look) {
        if (shot.isNull() || look.opacity <= 0.0) return;
        p.save();
        p.setOpacity(look.opacity);
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(look.scale, look.scale);
        p.translate(-c);
        p.drawPixmap(rect(), shot);
        p.restore();
    }
    RouterView* view_;
};

RouterView::RouterView(Router& router, PageTransition transition, QWidget* parent)
    : QWidget(parent), router_(router), transition_(std::move(transition)) {
    // Must exist before the first sync, because both starting and finishing a transition use the
    // layer.
    layer_ = new Layer(this);
    layer_->hide();
    routerSub_ = router_.addListener([this] { sync(); });
    sync();
}

RouterView::~RouterView() = default;

QWidget* RouterView::currentPage() const { return keys_.empty() ? nullptr : pageForKey(keys_.back()); }

// Null for an unknown key, and also when the widget was destroyed elsewhere, since the map holds
// QPointers; the next sync then builds a new widget for that key.
QWidget* RouterView::pageForKey(const std::string& key) const {
    auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second.data();
}

QWidget* RouterView::ensurePage(const PageEntry& entry) {
    routes_[entry.key] = entry.route;
    if (auto* existing = pageForKey(entry.key)) return existing;
    std::unique_ptr<QWidget> page;
    if (entry.route && entry.route->builder) page = entry.route->builder(entry.state);
    // A missing builder, or one that returns null, gives a blank page, so the key still has a
    // widget.
    if (!page) page = std::make_unique<QWidget>();
    QWidget* raw = page.release();
    raw->setParent(this);
    raw->setGeometry(rect());
    raw->hide();
    pages_[entry.key] = raw;
    return raw;
}

void RouterView::sync() {
    std::vector<std::string> next;
    for (const auto& e : router_.stack()) {
        ensurePage(e);
        next.push_back(e.key);
    }
    const TransitionPlan plan = planTransition(keys_, next);
    // Has to come before finishTransition, which keeps or deletes pages according to keys_.
    keys_ = std::move(next);
    // A transition still running is cut short: the pages take their final places first.
    if (animation_.isActive()) finishTransition();

    bool animated = false;
    if (plan.kind != TransitionPlan::Kind::none) {
        // Looked up in routes_ and not on the router's stack, because a page being left is already
        // off that stack. With no known route the change is animated.
        auto it = routes_.find(plan.top);
        animated = it == routes_.end() || it->second == nullptr || it->second->animated;
    }
    startTransition(plan, animated);
}

void RouterView::startTransition(const TransitionPlan& plan, bool animated) {
    const Millis duration = plan.kind == TransitionPlan::Kind::reverse ? transition_.reverse : transition_.forward;
    if (plan.kind == TransitionPlan::Kind::none || !animated || instant_ || duration.count() <= 0) {
        finishTransition();
        return;
    }
    plan_ = plan;
    auto shot = [this](const std::string& key) {
        QWidget* page = pageForKey(key);
        if (!page) return QPixmap();
        // Sized first so that the snapshot has the view's current size.
        page->setGeometry(rect());
        return page->grab();
    };
    topShot_ = shot(plan.top);
    underShot_ = plan.under.empty() ? QPixmap() : shot(plan.under);
    for (auto& [key, page] : pages_) {
        if (page) page->hide();
    }
    layer_->setGeometry(rect());
    layer_->raise();
    layer_->show();
    layer_->update();

    // The same scheduler serves the whole transition, so start time, progress and ticks share one
    // clock.
    clock_ = &Scheduler::current();
    started_ = clock_->now();
    duration_ = duration;
    scheduleTick();
}

void RouterView::setInstant(bool instant) {
    instant_ = instant;
    if (instant_ && animation_.isActive()) finishTransition();
}

void RouterView::scheduleTick() {
    // About one frame apart, and exactly at the end so the last frame is never late.
    const Millis left = started_ + duration_ - clock_->now();
    // With 300 ms in total and 290 gone, the next tick comes after 10 ms, not 16; an overdue end
    // gives 0.
    animation_ = clock_->timer(std::clamp(left, Millis{0}, Millis{16}), [this] { tick(); });
}

void RouterView::tick() {
    if (progress() >= 1.0) {
        finishTransition();
    } else {
        layer_->update();
        scheduleTick();
    }
}

double RouterView::progress() const {
    // Without a running transition progress counts as complete.
    if (!clock_ || duration_.count() <= 0) return 1.0;
    const double p = double((clock_->now() - started_).count()) / double(duration_.count());
    return std::clamp(p, 0.0, 1.0);
}

void RouterView::finishTransition() {
    animation_.cancel();
    plan_ = {};
    clock_ = nullptr;
    topShot_ = QPixmap();
    underShot_ = QPixmap();
    layer_->hide();
    for (auto it = pages_.begin(); it != pages_.end();) {
        const bool kept = std::find(keys_.begin(), keys_.end(), it->first) != keys_.end();
        if (!kept) {
            // Later: the page may be the one whose button asked to leave it.
            if (it->second) it->second->deleteLater();
            // Erased before the pages_ entry, whose key it still reads.
            routes_.erase(it->first);
            it = pages_.erase(it);
            continue;
        }
        if (QWidget* page = it->second) {
            page->setGeometry(rect());
            page->setVisible(!keys_.empty() && it->first == keys_.back());
        }
        ++it;
    }
}

PageLook RouterView::topLook() const {
    const double p = progress();
    switch (plan_.kind) {
        case TransitionPlan::Kind::forward: return pageLook(p, 0.0, transition_);
        // Going back plays the forward looks in reverse: a quarter of the way through, the top
        // page is at 0.75 and still heading for 0.
        case TransitionPlan::Kind::reverse: return pageLook(1.0 - p, 0.0, transition_);
        case TransitionPlan::Kind::none: break;
    }
    return {};
}

PageLook RouterView::underLook() const {
    const double p = progress();
    switch (plan_.kind) {
        case TransitionPlan::Kind::forward: return pageLook(1.0, p, transition_);
        case TransitionPlan::Kind::reverse: return pageLook(1.0, 1.0 - p, transition_);
        case TransitionPlan::Kind::none: break;
    }
    return {};
}

void RouterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layer_->setGeometry(rect());
    for (auto& [key, page] : pages_) {
        if (page) page->setGeometry(rect());
    }
}

}  // namespace tk
