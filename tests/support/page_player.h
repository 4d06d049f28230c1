// The editor page's player where the engine is not running: it keeps its own
// playhead and tells its listeners, so the page and its panels follow it.
#pragma once

#include <QTest>

#include <cstdint>
#include <functional>
#include <vector>

#include "features/editor/application/editor_page_model.h"
#include "toolkit/state/listenable.h"

namespace tessaro_test {

class LocalPlayer : public tessaro::EditorPagePlayer, public tk::ChangeNotifier {
public:
    // A still player (playable false) ignores play and pause, as a paused preview would.
    explicit LocalPlayer(std::int64_t durationMs = 5000, bool playable = true)
        : durationMs_(durationMs), playable_(playable) {}
    tessaro::Micros pos = 0;
    bool isPlaying = false;
    int toggles = 0;
    std::vector<tessaro::Micros> seeks;
    tessaro::Micros position() const override { return pos; }
    tessaro::Micros duration() const override { return tessaro::fromMs(durationMs_); }
    bool playing() const override { return isPlaying; }
    void play() override { setPlaying(true); }
    void pause() override { setPlaying(false); }
    void seek(tessaro::Micros t) override {
        seeks.push_back(t);
        pos = t;
        notifyListeners();
    }
    tk::Subscription listen(std::function<void()> fn) override { return addListener(std::move(fn)); }

private:
    void setPlaying(bool on) {
        if (!playable_) return;
        isPlaying = on;
        ++toggles;
        notifyListeners();
    }
    std::int64_t durationMs_;
    bool playable_;
};

// Spins the event loop until pred holds or ms pass; answers pred at the end.
template <typename Pred>
bool waitFor(Pred pred, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

}  // namespace tessaro_test
