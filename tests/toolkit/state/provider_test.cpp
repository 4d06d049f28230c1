/*
 * Covers the state layer from the bottom up: notifiers and their subscriptions first, then
 * providers resolved through a ProviderContainer. A provider object only describes how to build a
 * value; each container builds its own on first read, remembers what the factory watched through
 * its Ref, and rebuilds dependents when a watched value changes. Unused auto-dispose members go
 * when microtasks are flushed, so those tests install a FakeScheduler. The global counters and
 * logs keep their contents from one test to the next.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Doc {
    std::string title;
};

class CounterNotifier : public tk::Notifier<int> {
public:
    explicit CounterNotifier(int start = 0) : Notifier(start) {}
    // Goes through setState, so listeners hear of it like any other change.
    void increment() { setState(state() + 1); }
};

// Holds its state through a shared pointer to const, so a change means storing another object.
class DocNotifier : public tk::Notifier<std::shared_ptr<const Doc>> {
public:
    DocNotifier() : Notifier(std::make_shared<const Doc>(Doc{"a"})) {}
};

TEST(NotifierTest, TellsListenersOnlyWhenTheStateChanged) {
    CounterNotifier n;
    std::vector<std::pair<int, int>> changes;
    int plain = 0;
    // The subscription has to be kept in a variable, because it ends as soon as its owner is
    // destroyed.
    auto sub = n.listen([&](int prev, int next) { changes.push_back({prev, next}); });
    auto plainSub = n.addListener([&] { ++plain; });
    // Two of these four calls change something: 0 to 0 and 1 to 1 are dropped, which leaves 0 to 1
    // and 1 to 5.
    n.setState(0);
    n.increment();
    n.setState(1);
    n.setState(5);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 5}}));
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(n.state(), 5);
}

TEST(NotifierTest, SharedStatesCompareByIdentity) {
    DocNotifier n;
    int calls = 0;
    auto sub = n.listen([&](const auto&, const auto&) { ++calls; });
    n.setState(n.state());
    EXPECT_EQ(calls, 0);
    n.setState(std::make_shared<const Doc>(Doc{"a"}));  // equal content, another object
    EXPECT_EQ(calls, 1);
}

TEST(NotifierTest, SubscriptionEndsWithItsOwnerAndToleratesRemovalDuringNotification) {
    CounterNotifier n;
    int a = 0, b = 0;
    // Declared before subA because A's callback cancels it, but filled in later so that A is
    // subscribed, and therefore called, first.
    tk::Subscription subB;
    auto subA = n.listen([&](int, int) {
        ++a;
        subB.cancel();  // b must not hear of this change any more
    });
    subB = n.listen([&](int, int) { ++b; });
    {
        auto scoped = n.addListener([&] { ADD_FAILURE() << "ended subscription still called"; });
    }
    n.increment();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(n.hasListeners());  // listen() subscribers are separate from addListener ones

    // A subscription that outlives its notifier ends quietly.
    auto orphan = std::make_unique<CounterNotifier>();
    auto late = orphan->listen([](int, int) {});
    orphan.reset();
    late.cancel();
}

// Descriptors are global, as in the program.
int g_settingsBuilds = 0;
const tk::Provider<std::string> settingsProvider{[](tk::Ref&) {
    ++g_settingsBuilds;
    return std::string("dark");
}};
const tk::NotifierProvider<CounterNotifier> counterProvider{
    [](tk::Ref&) { return std::make_shared<CounterNotifier>(); }};
// The settings are only read, so a change there would not rebuild the label; the watched counter
// does. With the counter at 1 the value is "dark:1".
const tk::Provider<std::string> labelProvider{[](tk::Ref& ref) {
    return ref.read(settingsProvider) + ":" + std::to_string(ref.watch(counterProvider));
}};
// Many counter values give the same result, which lets a test see a rebuild that changes nothing.
const tk::Provider<int> parityProvider{[](tk::Ref& ref) { return ref.watch(counterProvider) % 2; }};

TEST(ProviderContainerTest, CreatesEachProviderOnceOnFirstRead) {
    g_settingsBuilds = 0;
    tk::ProviderContainer c;
    // Asking whether a value exists must not build it.
    EXPECT_FALSE(c.exists(settingsProvider));
    EXPECT_EQ(g_settingsBuilds, 0);
    EXPECT_EQ(c.read(settingsProvider), "dark");
    EXPECT_EQ(c.read(settingsProvider), "dark");
    // Building the label reads the settings value that is already there, so the build count stays
    // at 1.
    EXPECT_EQ(c.read(labelProvider), "dark:0");
    EXPECT_EQ(g_settingsBuilds, 1);
    // Equal addresses show that read() returns a reference to the stored value, not a copy for
    // each call.
    EXPECT_EQ(&c.read(settingsProvider), &c.read(settingsProvider));

    tk::ProviderContainer other;
    other.read(settingsProvider);
    EXPECT_EQ(g_settingsBuilds, 2);  // values live per container
}

TEST(ProviderContainerTest, WatchingProvidersRebuildAndNotifyOnlyOnRealChanges) {
    tk::ProviderContainer c;
    std::vector<std::string> labels;
    std::vector<int> parities;
    // watch() reports the current value at once and listen() only later changes. That is why
    // labels begins with "dark:0" while parities has no leading 0.
    auto labelSub = c.watch(labelProvider, [&](const std::string& v) { labels.push_back(v); });
    auto paritySub = c.listen(parityProvider, [&](int, int next) { parities.push_back(next); });

    auto& counter = c.notifier(counterProvider);
    counter.increment();
    counter.increment();
    // The counter goes through 1, 2 and 4, so the parity goes 1, 0, 0 and the last rebuild stays
    // silent.
    counter.setState(4);  // parity stays 0: no notification for it
    EXPECT_EQ(labels, (std::vector<std::string>{"dark:0", "dark:1", "dark:2", "dark:4"}));
    EXPECT_EQ(parities, (std::vector<int>{1, 0}));
    EXPECT_EQ(c.read(counterProvider), 4);
}

TEST(ProviderContainerTest, InvalidateBuildsAFreshValue) {
    tk::ProviderContainer c;
    c.notifier(counterProvider).increment();
    // Starts at a value the counter never takes here, so a missed call cannot pass for the
    // expected 0.
    int heard = -1;
    auto sub = c.listen(counterProvider, [&](int, int next) { heard = next; });
    // Drops the notifier that had reached 1; its successor starts at 0, and the existing listener
    // hears of it without subscribing again.
    c.invalidate(counterProvider);
    EXPECT_EQ(c.read(counterProvider), 0);
    EXPECT_EQ(heard, 0);
}

// The serial tells two builds for the same id apart.
struct Thumb {
    std::string id;
    int serial;
};
int g_thumbSerial = 0;
std::vector<std::string> g_disposed;
const tk::ProviderFamily<std::shared_ptr<const Thumb>, std::string> thumbProvider{
    [](tk::Ref& ref, const std::string& id) {
        // The id is captured by copy, because the callback runs long after the factory's parameter
        // is gone.
        ref.onDispose([id] { g_disposed.push_back(id); });
        return std::make_shared<const Thumb>(Thumb{id, ++g_thumbSerial});
    },
    {.autoDispose = true}};
const tk::NotifierProviderFamily<CounterNotifier, int> countersById{
    [](tk::Ref&, int id) { return std::make_shared<CounterNotifier>(id * 100); }};

TEST(ProviderFamilyTest, MembersAreKeyedById) {
    tk::ProviderContainer c;
    EXPECT_EQ(c.read(countersById(1)), 100);
    EXPECT_EQ(c.read(countersById(2)), 200);
    c.notifier(countersById(1)).increment();
    EXPECT_EQ(c.read(countersById(1)), 101);
    EXPECT_EQ(c.read(countersById(2)), 200);
    // Two calls with the same id name the same member, so both reach one notifier.
    EXPECT_EQ(&c.notifier(countersById(2)), &c.notifier(countersById(2)));
}

TEST(ProviderFamilyTest, AutoDisposeMembersGoOnceUnwatched) {
    tk::FakeScheduler s;
    // The removal of unwatched members is queued on this scheduler, so the test decides when it
    // happens.
    tk::SchedulerOverride o(s);
    g_disposed.clear();
    tk::ProviderContainer c;
    auto subA = c.watch(thumbProvider("a"), [](const auto&) {});
    auto subB = c.watch(thumbProvider("b"), [](const auto&) {});
    const int serialA = c.read(thumbProvider("a"))->serial;

    subA.cancel();
    // A listener arriving in the same turn keeps the value alive.
    auto again = c.watch(thumbProvider("a"), [](const auto&) {});
    // The queued check finds a listener again and leaves the value alone: same serial, nothing
    // disposed.
    s.flushMicrotasks();
    EXPECT_EQ(c.read(thumbProvider("a"))->serial, serialA);
    EXPECT_TRUE(g_disposed.empty());

    // This time nobody takes over before the flush, so "a" is disposed while the watched "b"
    // stays.
    again.cancel();
    s.flushMicrotasks();
    EXPECT_FALSE(c.exists(thumbProvider("a")));
    EXPECT_TRUE(c.exists(thumbProvider("b")));
    EXPECT_EQ(g_disposed, (std::vector<std::string>{"a"}));
    EXPECT_NE(c.read(thumbProvider("a"))->serial, serialA);  // built afresh

    // Read without any listener: gone after the turn.
    s.flushMicrotasks();
    EXPECT_FALSE(c.exists(thumbProvider("a")));
    EXPECT_EQ(g_disposed, (std::vector<std::string>{"a", "a"}));
}

TEST(ProviderFamilyTest, AutoDisposeMemberWatchedByAnotherProviderStays) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    g_disposed.clear();
    // Not auto-disposed itself, so once built it keeps its watch on the thumb, although nothing
    // listens to the title.
    const tk::Provider<std::string> titleProvider{
        [](tk::Ref& ref) { return ref.watch(thumbProvider("x"))->id; }};
    tk::ProviderContainer c;
    EXPECT_EQ(c.read(titleProvider), "x");
    s.flushMicrotasks();
    EXPECT_TRUE(c.exists(thumbProvider("x")));
    EXPECT_TRUE(g_disposed.empty());
}

TEST(ProviderContainerTest, OverridesReplaceFactoriesForOneContainer) {
    // Three kinds of override: a fixed value, another factory for one provider, and another
    // factory for a whole family, which still receives the id.
    tk::ProviderContainer c({
        settingsProvider.overrideWithValue("light"),
        counterProvider.overrideWith([](tk::Ref&) { return std::make_shared<CounterNotifier>(41); }),
        countersById.overrideWith([](tk::Ref&, int id) { return std::make_shared<CounterNotifier>(-id); }),
    });
    EXPECT_EQ(c.read(labelProvider), "light:41");  // dependents see the overridden values
    EXPECT_EQ(c.read(countersById(3)), -3);
    // A container without overrides still uses the original factories.
    tk::ProviderContainer plain;
    EXPECT_EQ(plain.read(labelProvider), "dark:0");
    EXPECT_EQ(plain.read(countersById(3)), 300);

    // Overrides a single family member; id 4 still comes from the family's own factory and gives
    // 400.
    tk::ProviderContainer one({countersById(3).overrideWith(
        [](tk::Ref&) { return std::make_shared<CounterNotifier>(7); })});
    EXPECT_EQ(one.read(countersById(3)), 7);
    EXPECT_EQ(one.read(countersById(4)), 400);
}

// Each factory names the other provider, so one has to be declared ahead. Without extern this line
// would be a definition. The cycle is met only on a read, when the factories run.
extern const tk::Provider<int> pongProvider;
const tk::Provider<int> pingProvider{[](tk::Ref& ref) { return ref.watch(pongProvider) + 1; }};
const tk::Provider<int> pongProvider{[](tk::Ref& ref) { return ref.watch(pingProvider); }};
int g_flakyAttempts = 0;
// Throws on its first run and succeeds afterwards.
const tk::Provider<int> flakyProvider{[](tk::Ref&) {
    if (++g_flakyAttempts == 1) throw std::runtime_error("not yet");
    return 9;
}};

TEST(ProviderContainerTest, CyclesAndFailingFactoriesThrowWithoutLeavingAValue) {
    tk::ProviderContainer c;
    EXPECT_THROW(c.read(flakyProvider), std::runtime_error);
    // The failed build leaves no entry behind, so the next read runs the factory again and gets 9.
    EXPECT_FALSE(c.exists(flakyProvider));
    EXPECT_EQ(c.read(flakyProvider), 9);
    // Building ping asks for pong, which asks for the unfinished ping; the container reports this
    // as a logic_error instead of recursing without end.
    EXPECT_THROW(c.read(pingProvider), std::logic_error);
    EXPECT_FALSE(c.exists(pingProvider));
}

TEST(ProviderContainerTest, DisposesNewestFirstWhenDestroyed) {
    std::vector<std::string> order;
    const tk::Provider<int> base{[&](tk::Ref& ref) {
        ref.onDispose([&] { order.push_back("base"); });
        return 1;
    }};
    // Registers its callback before base is even built, yet must be disposed before it: a
    // dependent goes before the value it was built from.
    const tk::Provider<int> derived{[&](tk::Ref& ref) {
        ref.onDispose([&] { order.push_back("derived"); });
        return ref.watch(base) + 1;
    }};
    {
        tk::ProviderContainer c;
        EXPECT_EQ(c.read(derived), 2);
        auto sub = c.listen(derived, [](int, int) {});
    }
    EXPECT_EQ(order, (std::vector<std::string>{"derived", "base"}));
}

}  // namespace

namespace {

struct Panel {
    std::string title;
    int zoom = 0;
};
// The state is const and compared by pointer, so each setter stores a new Panel and copies the
// other field over. Listeners of the whole state therefore wake for either field.
class PanelNotifier : public tk::Notifier<std::shared_ptr<const Panel>> {
public:
    PanelNotifier() : Notifier(std::make_shared<const Panel>()) {}
    void setZoom(int z) { setState(std::make_shared<const Panel>(Panel{state()->title, z})); }
    void setTitle(std::string t) { setState(std::make_shared<const Panel>(Panel{std::move(t), state()->zoom})); }
};
const tk::NotifierProvider<PanelNotifier> panelProvider{[](tk::Ref&) { return std::make_shared<PanelNotifier>(); }};

TEST(ProviderContainerTest, SelectWakesOnlyForTheChosenPart) {
    tk::ProviderContainer c;
    std::vector<std::string> titles;
    // Reports the chosen part at once, here the empty title, then only when that part differs.
    // Both zoom changes replace the Panel but keep the title, so they stay silent.
    auto sub = c.select(
        panelProvider, [](const std::shared_ptr<const Panel>& p) { return p->title; },
        [&](const std::string& t) { titles.push_back(t); });
    c.notifier(panelProvider).setZoom(2);
    c.notifier(panelProvider).setTitle("Clip");
    c.notifier(panelProvider).setZoom(3);
    EXPECT_EQ(titles, (std::vector<std::string>{"", "Clip"}));
}

// A notifier that keeps its Ref to read other providers later, as controllers do.
class GreeterNotifier : public tk::Notifier<std::string> {
public:
    explicit GreeterNotifier(tk::Ref& ref) : Notifier(""), ref_(ref) {}
    void greet() { setState("hello " + ref_.read(settingsProvider)); }
    // Fails after construction, because dependencies can be added only while the factory is
    // running.
    void watchLate() { ref_.watch(settingsProvider); }

private:
    // Used after the factory has returned, so the Ref has to live as long as this notifier.
    tk::Ref& ref_;
};
const tk::NotifierProvider<GreeterNotifier> greeterProvider{
    [](tk::Ref& ref) { return std::make_shared<GreeterNotifier>(ref); }};

TEST(ProviderContainerTest, RefKeptByANotifierReadsLaterButCannotWatchLate) {
    tk::ProviderContainer c;
    c.notifier(greeterProvider).greet();
    EXPECT_EQ(c.read(greeterProvider), "hello dark");
    EXPECT_THROW(c.notifier(greeterProvider).watchLate(), std::logic_error);
}

// How many of the coming builds are to fail.
int g_fragileFailNext = 0;
const tk::Provider<int> fragileProvider{[](tk::Ref& ref) {
    // Watched ahead of the possible throw, so the failing build has already asked for the counter.
    const int n = ref.watch(counterProvider);
    if (g_fragileFailNext > 0) {
        --g_fragileFailNext;
        throw std::runtime_error("bad");
    }
    return n * 10;
}};

TEST(ProviderContainerTest, FailingRebuildDoesNotBreakTheNotifierThatChanged) {
    tk::ProviderContainer c;
    EXPECT_EQ(c.read(fragileProvider), 0);
    g_fragileFailNext = 1;
    // The rebuild runs and throws inside this call, using up the one planned failure, but the
    // error does not reach the caller and the counter keeps its new value 1.
    EXPECT_NO_THROW(c.notifier(counterProvider).increment());
    EXPECT_EQ(c.read(counterProvider), 1);
    EXPECT_EQ(c.read(fragileProvider), 10);  // built again on the next read
}

}  // namespace
