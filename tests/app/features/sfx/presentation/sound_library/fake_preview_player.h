// A preview player that records what the panel asks of it; opening can be held
// open or made to fail.
#pragma once

#include "features/sfx/application/sound_preview_player.h"
#include "toolkit/async/future.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sound_library_test {

struct FakePreviewPlayer : tessaro::SoundPreviewPlayer {
    std::optional<tessaro::PreviewSource> opened;
    bool started = false;
    bool released = false;
    bool failOpen = false;
    bool failStart = false;
    std::optional<tk::Completer<bool>> hold;  // open waits for it

    QCoro::Task<> open(tessaro::PreviewSource source) override {
        opened = source;
        if (hold) {
            const auto gate = hold->future();
            co_await gate;
        }
        if (failOpen) throw std::runtime_error("no audio output device");
    }
    QCoro::Task<> start() override {
        if (failStart) throw std::runtime_error("cannot start");
        started = true;
        co_return;
    }
    QCoro::Task<> release() override {
        released = true;
        co_return;
    }
    bool playing() const { return started && !released; }
};

// Hands out players and keeps them for the test to inspect.
struct FakePlayers {
    std::vector<std::shared_ptr<FakePreviewPlayer>> made;
    bool failOpen = false;
    bool holdOpen = false;

    tessaro::SoundPreviewPlayerFactory factory() {
        return [this] {
            auto p = std::make_shared<FakePreviewPlayer>();
            p->failOpen = failOpen;
            if (holdOpen) p->hold.emplace();
            made.push_back(p);
            return p;
        };
    }
    FakePreviewPlayer& last() { return *made.back(); }
};

}  // namespace sound_library_test
