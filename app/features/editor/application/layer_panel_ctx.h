// What a layer panel works against: the project's controller, its current
// state and the playhead, where a new layer goes, the layer preview and the
// media import. Hosts make a fresh one on every build; it holds no state and
// reading through it never subscribes.
#pragma once

#include "features/editor/application/editor_controller.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tessaro {

class LayerPanelCtx {
public:
    // The preview player's moves a panel may ask for.
    struct Player {
        std::function<void(Micros)> seek;  // not awaited
        std::function<void()> play;
    };
    // Copies a file into the project's media folder and gives the copy's path.
    using Importer = std::function<QCoro::Task<std::string>(std::string projectId, std::string path)>;

    struct Slot {
        std::int64_t start = 0, end = 0;
        bool operator==(const Slot&) const = default;
    };

    // `positionUs` reports the preview player's position in microseconds.
    LayerPanelCtx(EditorController* ctl, std::function<std::int64_t()> positionUs, Player player = {},
                  Importer importer = {})
        : ctl_(ctl), positionUs_(std::move(positionUs)), player_(std::move(player)), importer_(std::move(importer)) {}

    EditorController& ctl() const { return *ctl_; }
    const std::string& projectId() const { return ctl_->projectId(); }
    // Null while the project has no editor state.
    EditorStatePtr st() const { return ctl_->state(); }
    // The project; without an editor state this is a programming error and throws.
    const Project& p() const;
    // Whole milliseconds, truncated; 0 until the player reports.
    std::int64_t pos() const { return positionUs_ ? positionUs_() / 1000 : 0; }
    // The main track's length in ms, at least 1.
    std::int64_t total() const;
    // Where a new layer of `len` ms goes: at the playhead, moved back to end
    // inside the main track, never longer than it.
    Slot slot(std::int64_t len) const;
    // Moves the playhead without waiting; nothing without a player.
    void seek(Micros t) const {
        if (player_.seek) player_.seek(t);
    }
    // Seeks to the layer's start without waiting, then plays.
    void preview(const Layer& layer) const;
    // Seeks to `ms` without waiting, then plays.
    void playFrom(std::int64_t ms) const;
    // Fails when the copy fails or no importer was given.
    QCoro::Task<std::string> importFile(std::string path) const;

private:
    EditorController* ctl_;
    std::function<std::int64_t()> positionUs_;
    Player player_;
    Importer importer_;
};

// The slot rule on its own: (min(len, total), start clamped to [0, total - length]).
LayerPanelCtx::Slot layerSlot(std::int64_t len, std::int64_t total, std::int64_t pos);

}  // namespace tessaro
