// The resource monitor against a scripted host on a fake clock: when it asks,
// what it keeps, and the meter's number formats.
#include "features/editor/application/resource_monitor.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"
#include "toolkit/async/stream.h"

#include <gtest/gtest.h>

#include <deque>

namespace tessaro {
namespace {

// Stands in for the desktop shell: a test sets what metrics() answers through next, or sets hold
// to park each call until the test completes it by hand. The other overrides do nothing beyond
// satisfying the interface, except visible(), which lets a test hide and show the window.
class ScriptedHost : public DesktopHost {
public:
    QCoro::Task<> status(tk::EncodableMap) override { co_return; }
    QCoro::Task<> window(std::string) override { co_return; }
    QCoro::Task<std::optional<SysMetrics>> metrics() override {
        // Counted before the hold check, so parked calls count as well as answered ones.
        ++requests;
        if (!hold) co_return next;
        tk::Completer<std::optional<SysMetrics>> c;
        // The queued copy and the local completer share one result: the test completes the copy,
        // and that resumes the coroutine waiting on the local one's future.
        waiting.push_back(c);
        tk::Future<std::optional<SysMetrics>> f = c.future();
        co_return co_await f;
    }
    QCoro::Task<> quitNow() override { co_return; }
    tk::Stream<DesktopAction> actions() const override { return actions_.stream(); }
    tk::Notifier<bool>& visible() override { return visible_; }

    int requests = 0;
    bool hold = false;
    // These defaults are the figures the meter tests expect to read as "12 %" and "300 MB".
    std::optional<SysMetrics> next = SysMetrics{.appCpu = 12, .appMem = 300'000'000};
    std::deque<tk::Completer<std::optional<SysMetrics>>> waiting;
    tk::StreamController<DesktopAction> actions_ = tk::StreamController<DesktopAction>::broadcast();
    tk::Notifier<bool> visible_{true};
};

// Member order matters: the monitor is built from host and clock, so both must be declared before
// it and are destroyed after it.
struct Rig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride current{clock};
    ScriptedHost host;
    ResourceMonitor monitor{host, clock};
    int notes = 0;

    // The callback captures this, so the rig must outlive the subscription; tests declare the rig
    // first. Cancelling the result is how a listener leaves.
    tk::Subscription listen() {
        return monitor.addListener([this] { ++notes; });
    }
    // A step of 0 moves no time and only runs work already due, which separates an immediate
    // request from the next 2 s tick.
    void run(int ms) { clock.advance(tk::Millis{ms}); }
};

TEST(ResourceMonitor, PollsOnlyWhileWatchedVisibleAndActive) {
    Rig r;
    r.run(5000);
    EXPECT_EQ(r.host.requests, 0) << "nobody listens";
    tk::Subscription chip = r.listen();
    r.run(0);
    EXPECT_EQ(r.host.requests, 1) << "the first listener samples at once";
    tk::Subscription popover = r.listen();
    r.run(2000);
    EXPECT_EQ(r.host.requests, 2) << "a second listener starts nothing new";
    popover.cancel();
    r.run(2000);
    EXPECT_EQ(r.host.requests, 3);

    // Hidden window: no request; its return asks at once, then every 2 s.
    r.host.visible_.setState(false);
    // Three polling periods pass here, so a timer left running would show up as extra requests.
    r.run(6000);
    EXPECT_EQ(r.host.requests, 3);
    r.host.visible_.setState(true);
    r.run(0);
    EXPECT_EQ(r.host.requests, 4);
    r.run(2000);
    EXPECT_EQ(r.host.requests, 5);

    // Hidden or paused app: the same; inactive still counts as active.
    for (AppLifecycle off : {AppLifecycle::hidden, AppLifecycle::paused}) {
        r.monitor.didChangeAppLifecycleState(off);
        const int before = r.host.requests;
        r.run(4000);
        EXPECT_EQ(r.host.requests, before);
        // Returning through inactive rather than a fully resumed state shows that it is enough to
        // poll. It also leaves the monitor active for the next round.
        r.monitor.didChangeAppLifecycleState(AppLifecycle::inactive);
        r.run(0);
        EXPECT_EQ(r.host.requests, before + 1);
    }

    chip.cancel();
    // The window is visible and the app active at this point, so only the missing listener can
    // have stopped the polling.
    EXPECT_FALSE(r.monitor.polling());
    EXPECT_FALSE(r.monitor.listening());
    const int before = r.host.requests;
    r.run(10000);
    EXPECT_EQ(r.host.requests, before);
}

TEST(ResourceMonitor, KeepsTheLastFortyClampedSamples) {
    Rig r;
    tk::Subscription s = r.listen();
    r.run(0);
    // The first listener already took a sample of 12, so these 40 make 41. The 12 drops out and
    // leaves 1 at the front, while the last value, 250, is stored as 100.
    for (int i = 1; i <= 40; ++i) {
        r.host.next = SysMetrics{.appCpu = i == 40 ? 250.0 : double(i)};
        r.run(2000);
    }
    ASSERT_EQ(r.monitor.cpuHistory().size(), 40u);
    EXPECT_EQ(r.monitor.cpuHistory().front(), 1) << "the first of 41 samples is gone";
    EXPECT_EQ(r.monitor.cpuHistory().back(), 100);
    r.host.next = SysMetrics{.appCpu = -3};
    r.run(2000);
    EXPECT_EQ(r.monitor.cpuHistory().back(), 0);

    // Without appCpu: latest and a notification, nothing added. A failed call changes nothing.
    const int notes = r.notes;
    r.host.next = SysMetrics{.appMem = 5};
    r.run(2000);
    EXPECT_EQ(r.notes, notes + 1);
    EXPECT_EQ(r.monitor.latest()->appMem, 5);
    EXPECT_EQ(r.monitor.cpuHistory().back(), 0);
    // An empty optional is how the host reports a failed call: no notification goes out, and the
    // previous latest stays.
    r.host.next.reset();
    r.run(2000);
    EXPECT_EQ(r.notes, notes + 1);
    EXPECT_EQ(r.monitor.latest()->appMem, 5);
}

TEST(ResourceMonitor, ASlowHostGetsOneRequestAtATime) {
    Rig r;
    r.host.hold = true;
    tk::Subscription s = r.listen();
    r.run(0);
    // Ticks fall due at 2, 4 and 6 s, all while the first answer is still parked.
    r.run(6000);
    EXPECT_EQ(r.host.requests, 1) << "ticks while an answer is awaited are skipped";
    r.host.waiting.front().complete(SysMetrics{.appCpu = 50});
    r.host.waiting.pop_front();
    r.run(0);
    EXPECT_EQ(r.monitor.latest()->appCpu, 50);
    // hold is still set, so this second request parks too. It is the one answered below, after the
    // listener has left.
    r.run(2000);
    EXPECT_EQ(r.host.requests, 2);

    // An answer arriving after the last listener left is dropped.
    s.cancel();
    r.host.waiting.front().complete(SysMetrics{.appCpu = 70});
    r.run(0);
    EXPECT_EQ(r.monitor.latest()->appCpu, 50);
}

TEST(ResourceMeterFormat, PercentAndBytes) {
    struct Pct {
        std::optional<double> in;
        QString out;
    };
    // Values are clamped to 0–100 and rounded to whole percents, so 42.6 gives 43; a missing value
    // shows a dash.
    for (const Pct& p : {Pct{250.0, "100 %"}, Pct{-3.0, "0 %"}, Pct{42.6, "43 %"}, Pct{std::nullopt, "–"}})
        EXPECT_EQ(meterPct(p.in), p.out);
    struct Bytes {
        std::optional<std::int64_t> in;
        QString out;
    };
    // The unit follows the unrounded value: one byte under 1 GB still reads in MB and rounds up to
    // 1000 MB. Likewise 99.99 GB keeps its decimal and reads 100.0, while 150 GB has none. GB is
    // the largest unit, hence 1500 GB.
    for (const Bytes& b : {Bytes{999'999'999, "1000 MB"}, Bytes{1'000'000'000, "1.0 GB"},
                           Bytes{150'000'000'000, "150 GB"}, Bytes{99'990'000'000, "100.0 GB"},
                           Bytes{1'500'000'000'000, "1500 GB"}, Bytes{std::nullopt, "–"}})
        EXPECT_EQ(formatBytes(b.in), b.out);
}

}  // namespace
}  // namespace tessaro

#include "features/editor/presentation/canvas/resource_meter.h"
#include "core/theme/kv_scale.h"

namespace tessaro {
namespace {

TEST(ResourceMeter, EmptyWithoutHostCardPlacementAndSpark) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride current(clock);
    ResourceMeter none(nullptr, clock, 36);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_EQ(none.open(), nullptr);

    // Right edges aligned; kept 8 px inside the window on both sides (window, not screen, width).
    const double w = KvScale::px(ResourceMeter::kCardWidth), m = KvScale::px(8);
    EXPECT_DOUBLE_EQ(resourceCardLeft(700, 1000), 700 - w);
    EXPECT_DOUBLE_EQ(resourceCardLeft(50, 1000), m);
    EXPECT_DOUBLE_EQ(resourceCardLeft(1000, 800), 800 - w - m);
    // The card does not fit between both margins here, and the left margin wins.
    EXPECT_DOUBLE_EQ(resourceCardLeft(100, 100), m);

    ScriptedHost host;
    QWidget window;
    window.resize(600, 400);
    // The window owns the meter and deletes it, so the host is declared before the window to
    // outlive both.
    auto* meter = new ResourceMeter(&host, clock, 36, &window);
    window.show();
    clock.advance(tk::Millis{0});
    EXPECT_EQ(host.requests, 1) << "a shown chip listens, which starts the polling";
    ResourceDetail* detail = meter->open();
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->showsSpark()) << "one sample";
    const double oneSample = detail->card().height();
    clock.advance(tk::Millis{2000});
    EXPECT_TRUE(detail->showsSpark());
    EXPECT_GT(detail->card().height(), oneSample);
    EXPECT_EQ(meter->cpuText(), "12 %");
    EXPECT_EQ(meter->ramText(), "300 MB");
    // Hiding the widget leaves the host's visible() at true, so polling now depends on listeners
    // alone. The count is 1 at the start, 1 after 2 s and 5 over the next 10 s, which makes 7.
    window.hide();
    clock.advance(tk::Millis{10000});
    EXPECT_EQ(host.requests, 7) << "the open card alone keeps listening";
    delete detail;
    clock.advance(tk::Millis{10000});
    EXPECT_EQ(host.requests, 7) << "nobody listens any more";
}


// The chip lays the top bar out again only when its figures change its size, and repaints only
// when what it shows changes: a steady sample every 2 s at rest costs nothing.
TEST(ResourceMeter, SteadySamplesNeitherRelayoutNorRepaint) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride current(clock);
    ScriptedHost host;
    QWidget window;
    window.resize(600, 400);
    auto* meter = new ResourceMeter(&host, clock, 36, &window);
    // Counts events of one type and returns false, so each event still reaches its target.
    struct Counter : QObject {
        QEvent::Type type;
        int seen = 0;
        explicit Counter(QEvent::Type t) : type(t) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == type) ++seen;
            return false;
        }
    } layouts(QEvent::LayoutRequest), paints(QEvent::Paint);
    // Qt posts a LayoutRequest to the parent when a child's size hint changes, so layouts are
    // counted on the window and paints on the meter itself.
    window.installEventFilter(&layouts);
    meter->installEventFilter(&paints);
    window.show();
    clock.advance(tk::Millis{0});
    QCoreApplication::processEvents();
    // The second pass picks up events posted while the first was being handled.
    QCoreApplication::processEvents();
    const int layoutsAtStart = layouts.seen, paintsAtStart = paints.seen;

    struct Step {
        SysMetrics shown;
        bool relayout, repaint;
    };
    // Each step is compared with the one before it, so their order matters. For example, 12.2
    // still reads "12 %" after 12, and 300.1 MB still reads "300 MB".
    const Step steps[] = {
        {{.appCpu = 12, .appMem = 300'000'000}, false, false},    // the same figures
        {{.appCpu = 12.2, .appMem = 300'100'000}, false, false},  // changes too small to show
        {{.appCpu = 13, .appMem = 300'000'000}, false, true},     // same width, new digits
        {{.appCpu = 13, .appMem = 999'999'999}, true, true},      // a wider figure: 1000 MB
    };
    for (const Step& s : steps) {
        const int l0 = layouts.seen, p0 = paints.seen;
        host.next = s.shown;
        clock.advance(tk::Millis{2000});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Only whether an event arrived is compared, not how many, since one change may cause
        // several.
        EXPECT_EQ(layouts.seen > l0, s.relayout) << meter->cpuText().toStdString() << " " << meter->ramText().toStdString();
        EXPECT_EQ(paints.seen > p0, s.repaint) << meter->cpuText().toStdString() << " " << meter->ramText().toStdString();
    }
    EXPECT_GE(layouts.seen, layoutsAtStart);
    EXPECT_GE(paints.seen, paintsAtStart);
}

}  // namespace
}  // namespace tessaro
