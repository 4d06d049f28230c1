// A page model over a real controller, a fake player and a preference store in a temp folder.
#pragma once

#include <QTemporaryDir>
#include <QCoreApplication>
#include <fstream>

#include "core/app_log.h"

#include "app/features/editor/application/editor_fixture.h"
#include "core/commands.h"
#include "features/editor/application/editor_page_model.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"

namespace tessaro::test {

// A player without a clock: its position changes when a test calls at() or writes pos, or when
// something seeks. Writing pos directly tells no listener, while at() does, so tests use at()
// where the page must react.
class FakePlayer : public EditorPagePlayer, public tk::ChangeNotifier {
public:
    Micros pos = 0, dur = fromMs(10000);
    bool isPlaying = false;
    std::vector<Micros> seeks;
    Micros position() const override { return pos; }
    Micros duration() const override { return dur; }
    bool playing() const override { return isPlaying; }
    void play() override {
        isPlaying = true;
        notifyListeners();
    }
    void pause() override {
        isPlaying = false;
        notifyListeners();
    }
    void seek(Micros t) override {
        // The requested time is stored before clamping, so tests can see seeks that went out of
        // range.
        seeks.push_back(t);
        pos = std::clamp<Micros>(t, 0, dur);
        notifyListeners();
    }
    tk::Subscription listen(std::function<void()> fn) override { return addListener(std::move(fn)); }
    // The engine reporting a new position.
    void at(std::int64_t ms) {
        pos = fromMs(ms);
        notifyListeners();
    }
};

class PageFixture : public EditorFixture {
protected:
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> prefsStore =
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    // The page's preferences and the tests share prefsStore through this override.
    tk::ProviderContainer container{
        {prefsProvider.overrideWith([s = prefsStore](tk::Ref&) { return std::make_shared<PrefsController>(s); })}};
    FakePlayer player;
    std::vector<QString> toasts;
    bool typing = false;
    int bodyFocus = 0;
    std::unique_ptr<EditorPageModel> page;

    void TearDown() override {
        // The page goes first, while the controller and player it was built on still exist.
        // Clearing the global commands keeps them out of the next test.
        page.reset();
        AppCommands::instance().resetForTest();
    }

    // The returned reference is valid until the next openPage or TearDown. open comes first
    // because the page is built on *ctl.
    EditorPageModel& openPage(ProjectPtr p, double w = 1360, double h = 860) {
        open(std::move(p));
        EditorPageHost host;
        host.toast = [this](const QString& t, const std::string&) { toasts.push_back(t); };
        host.isTypingInField = [this] { return typing; };
        host.focusBody = [this] { ++bodyFocus; };
        page = std::make_unique<EditorPageModel>(container, *ctl, player, host);
        clock.flushMicrotasks();
        page->setSize(w, h);
        // Tests that change the selection or the single-key preference call this again before
        // sending keys.
        page->shortcuts();
        return *page;
    }
    // Runs a task on the fake clock: microtasks first, then time in small steps.
    template <typename T>
    void drive(QCoro::Task<T> task) {
        // Shared, because a task that outlasts the loop may still write to both after drive has
        // returned.
        auto done = std::make_shared<bool>(false);
        auto error = std::make_shared<std::exception_ptr>();
        // Everything is passed as a parameter and not captured: parameters live in the coroutine
        // frame, while captures would die with the temporary lambda at the first suspension.
        unawaited([](QCoro::Task<T> t, std::shared_ptr<bool> d, std::shared_ptr<std::exception_ptr> e) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                *e = std::current_exception();
            }
            *d = true;
        }(std::move(task), done, error));
        // Gives up after 500 steps of 10 ms, which is 5 s of fake time.
        for (int i = 0; i < 500 && !*done; ++i) {
            clock.flushMicrotasks();
            // A task that finishes on microtasks alone leaves the clock where it was.
            if (*done) break;
            QCoreApplication::processEvents();
            clock.advance(tk::Millis(10));
        }
        if (*error) std::rethrow_exception(*error);
        ASSERT_TRUE(*done) << "the task did not finish";
    }

    EditorPageModel& openPage(ProjectSpec s = {}, double w = 1360, double h = 860) {
        return openPage(makeProject(std::move(s)), w, h);
    }
};

inline MediaSourcePtr imageSource(const std::string& id) {
    return std::make_shared<const MediaSource>(
        MediaSource{.id = id, .path = "/tmp/" + id + ".png", .kind = "image", .hasAudio = false});
}

}  // namespace tessaro::test
