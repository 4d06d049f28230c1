// The engine's preview player behind the page's player handle.
#pragma once

#include "core/app_log.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/application/native_preview_player.h"

namespace tessaro {

// Forwards the page's player calls straight to a NativePreviewPlayer held by reference, which must
// outlive this adapter.
class EditorNativePlayer final : public EditorPagePlayer {
public:
    explicit EditorNativePlayer(NativePreviewPlayer& player) : p_(player) {}
    Micros position() const override { return p_.position(); }
    Micros duration() const override { return p_.duration(); }
    bool playing() const override { return p_.playing(); }
    void play() override { p_.play(); }
    void pause() override { p_.pause(); }
    // The seek is started but not awaited, so position() read right after it may still give the
    // old time.
    void seek(Micros t) override { unawaited(p_.seek(t)); }
    tk::Subscription listen(std::function<void()> fn) override { return p_.addListener(std::move(fn)); }

private:
    NativePreviewPlayer& p_;
};

}  // namespace tessaro
