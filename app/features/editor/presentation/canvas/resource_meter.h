// The top bar's CPU and memory chip and its popover. The chip owns a
// ResourceMonitor while a desktop host exists and listens to it while shown,
// which is what starts and stops the polling.
#pragma once

#include "core/ui/kv_overlay.h"
#include "features/editor/application/resource_monitor.h"

#include <QWidget>

#include <map>
#include <memory>

namespace tessaro {

class ResourceDetail;

// The card's left edge: right edges aligned with the chip, kept 8 pixels
// inside the top-level window.
double resourceCardLeft(double anchorRight, double windowWidth);

class ResourceMeter : public QWidget {
public:
    static constexpr tk::Millis kTooltipDelay{450};
    static constexpr double kCardWidth = 272;

    // Without a host the chip is an empty box. `height` is that of the
    // neighbouring top-bar controls, logical units.
    ResourceMeter(DesktopHost* host, tk::Scheduler& scheduler, double height, QWidget* parent = nullptr);
    ~ResourceMeter() override;

    ResourceMonitor* monitor() const { return monitor_.get(); }
    QString cpuText() const;
    QString ramText() const;
    // Opens the popover over the top-level window; nothing without a monitor.
    ResourceDetail* open();
    ResourceDetail* detail() const { return detail_; }
    std::map<std::string, QRectF> keyedRects() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void refresh();

    tk::Scheduler& scheduler_;
    // What the chip last showed: a sample that changes none of it repaints nothing, and one that
    // keeps the chip's size repaints without laying the top bar out again.
    QString shownCpu_, shownRam_;
    int shownBar_ = -1;
    bool shownHot_ = false;
    QSize shownSize_;
    double height_;
    std::unique_ptr<ResourceMonitor> monitor_;
    tk::Subscription listening_;
    tk::TaskHandle tooltip_;
    bool pressed_ = false;
    ResourceDetail* detail_ = nullptr;
};

// The popover card over the whole window; a click outside closes it.
class ResourceDetail : public KvOverlay {
public:
    static constexpr tk::Millis kFade{160};

    ResourceDetail(QWidget* window, QRectF anchor, ResourceMonitor& monitor, tk::Scheduler& scheduler);
    ~ResourceDetail() override;

    QRectF card() const { return card_; }
    bool showsSpark() const;
    std::map<std::string, QRectF> keyedRects() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void relayout() override;

private:
    QRectF anchor_;
    ResourceMonitor& monitor_;
    tk::Subscription listening_;
    QRectF card_;
    tk::Scheduler& scheduler_;
    tk::Millis shownAt_;
    tk::TaskHandle fade_;
};

}  // namespace tessaro
