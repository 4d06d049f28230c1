#pragma once

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/page_transition.h"
#include "toolkit/router/router.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

namespace tk {

// Shows the router's page stack: one widget per page, built by the route's builder when the page
// first appears and kept (with its state) while other pages cover it. Entering and leaving pages
// animate through the current Scheduler, so fake time drives transitions in tests.
class RouterView : public QWidget {
public:
    explicit RouterView(Router& router, PageTransition transition = {}, QWidget* parent = nullptr);
    ~RouterView() override;

    // The widget of the top page.
    QWidget* currentPage() const;
    QWidget* pageForKey(const std::string& key) const;
    bool isAnimating() const { return animation_.isActive(); }
    // Pages then come and go at once (the user asked for reduced motion); a running
    // transition ends now.
    void setInstant(bool instant);
    bool isInstant() const { return instant_; }
    // Look of the top and the under page at this moment of the running transition.
    PageLook topLook() const;
    PageLook underLook() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Layer;

    void sync();
    QWidget* ensurePage(const PageEntry& entry);
    void startTransition(const TransitionPlan& plan, bool animated);
    void scheduleTick();
    void tick();
    void finishTransition();
    double progress() const;

    Router& router_;
    PageTransition transition_;
    Subscription routerSub_;
    std::vector<std::string> keys_;
    std::map<std::string, QPointer<QWidget>> pages_;
    std::map<std::string, const Route*> routes_;

    TransitionPlan plan_;
    Scheduler* clock_ = nullptr;
    Millis started_{0};
    Millis duration_{0};
    ScopedTask animation_;
    QPixmap topShot_;
    QPixmap underShot_;
    Layer* layer_ = nullptr;
    bool instant_ = false;
};

}  // namespace tk
